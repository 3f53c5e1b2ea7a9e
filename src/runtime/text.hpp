// text.hpp
//
// Text operations on UTF-8 std::string with the classic runtime's meanings.
// A "character" is one Unicode code point; a byte that is not part of valid
// UTF-8 counts as one character of its own. Positions are 1-based like the
// runtime's Left/Mid/InStr. trim removes blanks (U+0020) only.
//
// Case mapping is Unicode simple per-character mapping with an ASCII fast
// path; invalid bytes are kept as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxitems::text {

std::string lower_case(std::string_view s);
std::string upper_case(std::string_view s);
// equals_no_case compares the lower-cased forms.
bool equals_no_case(std::string_view a, std::string_view b);

// char_count returns the number of characters of `s`.
int32_t char_count(std::string_view s);
// char_length returns the byte length of the character that starts at byte
// `i` of `s`: that of a valid, shortest-form UTF-8 sequence, else 1 (also
// when `i` is at or past the end). Every splitting of text into characters
// goes through it, so all of them count alike.
size_t char_length(std::string_view s, size_t i);
// byte_offset returns the byte offset of the character at 1-based position
// `pos` (s.size() when pos is past the end).
size_t byte_offset(std::string_view s, int32_t pos);

std::string left(std::string_view s, int32_t count);
std::string right(std::string_view s, int32_t count);
// mid returns up to `count` characters from position `start` (1-based);
// count < 0 means to the end. A start past the end gives "".
std::string mid(std::string_view s, int32_t start, int32_t count = -1);
// in_str returns the 1-based character position of `find` in `s` at or after
// `start`, or 0. An empty `find` gives `start` (when start <= length + 1).
int32_t in_str(int32_t start, std::string_view s, std::string_view find);
int32_t in_str(std::string_view s, std::string_view find);
// in_str_rev returns the position of the last `find` in `s`, or 0.
int32_t in_str_rev(std::string_view s, std::string_view find);

std::string trim(std::string_view s);
std::string ltrim(std::string_view s);
std::string rtrim(std::string_view s);

// replace replaces every occurrence of `find` (exact case), scanning left to
// right without overlap; an empty `find` leaves `s` unchanged.
std::string replace(std::string_view s, std::string_view find, std::string_view with);
// replace_no_case is replace with a case-insensitive search.
std::string replace_no_case(std::string_view s, std::string_view find, std::string_view with);

// compare_name_order orders names as the listing order of folders: by simple
// upper-casing, code point by code point (an invalid byte by its own value),
// ties broken by the exact bytes. Returns <0, 0 or >0.
int compare_name_order(std::string_view a, std::string_view b);

// to_xml_safe returns `s` with every byte that is not valid UTF-8, and every code
// point XML 1.0 cannot carry (C0 controls but TAB, LF, CR; U+FFFE, U+FFFF;
// surrogates), replaced by U+FFFD.
std::string to_xml_safe(std::string_view s);
// is_xml_safe tells whether to_xml_safe would leave `s` unchanged.
bool is_xml_safe(std::string_view s);

}  // namespace oxitems::text
