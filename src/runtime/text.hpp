// text.hpp
//
// Text operations on UTF-8 std::string with the classic runtime's meanings.
// A "character" is one Unicode code point; a byte that is not part of valid
// UTF-8 counts as one character of its own. Positions are 1-based like the
// runtime's Left/Mid/InStr. Trim removes blanks (U+0020) only.
//
// Case mapping is Unicode simple per-character mapping with an ASCII fast
// path; invalid bytes are kept as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxitems::text {

std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
// EqualsNoCase compares the lower-cased forms.
bool EqualsNoCase(std::string_view a, std::string_view b);

// CharCount returns the number of characters of `s`.
int32_t CharCount(std::string_view s);
// ByteOffset returns the byte offset of the character at 1-based position
// `pos` (s.size() when pos is past the end).
size_t ByteOffset(std::string_view s, int32_t pos);

std::string Left(std::string_view s, int32_t count);
std::string Right(std::string_view s, int32_t count);
// Mid returns up to `count` characters from position `start` (1-based);
// count < 0 means to the end. A start past the end gives "".
std::string Mid(std::string_view s, int32_t start, int32_t count = -1);
// InStr returns the 1-based character position of `find` in `s` at or after
// `start`, or 0. An empty `find` gives `start` (when start <= length + 1).
int32_t InStr(int32_t start, std::string_view s, std::string_view find);
int32_t InStr(std::string_view s, std::string_view find);
// InStrRev returns the position of the last `find` in `s`, or 0.
int32_t InStrRev(std::string_view s, std::string_view find);

std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);

// Replace replaces every occurrence of `find` (exact case), scanning left to
// right without overlap; an empty `find` leaves `s` unchanged.
std::string Replace(std::string_view s, std::string_view find, std::string_view with);
// ReplaceNoCase is Replace with a case-insensitive search.
std::string ReplaceNoCase(std::string_view s, std::string_view find, std::string_view with);

// CompareNameOrder orders names as the listing order of folders: by simple
// upper-casing, code point by code point (an invalid byte by its own value),
// ties broken by the exact bytes. Returns <0, 0 or >0.
int CompareNameOrder(std::string_view a, std::string_view b);

// ToXmlSafe returns `s` with every byte that is not valid UTF-8, and every code
// point XML 1.0 cannot carry (C0 controls but TAB, LF, CR; U+FFFE, U+FFFF;
// surrogates), replaced by U+FFFD.
std::string ToXmlSafe(std::string_view s);
// IsXmlSafe tells whether ToXmlSafe would leave `s` unchanged.
bool IsXmlSafe(std::string_view s);

}  // namespace oxitems::text
