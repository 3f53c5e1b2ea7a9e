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

#include <array>
#include <cstdint>
#include <cstring>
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
// name_order_key returns the sort key of `name` for that order: its
// upper-cased code points (an invalid byte as the code point of its value)
// written as UTF-8, whose bytes compare as the code points do. So
// compare_name_order(a, b) < 0 exactly when key(a) < key(b), or the keys are
// equal and a < b by bytes: a listing computes each name's key once. No
// key holds a zero byte.
std::string name_order_key(std::string_view name);
// append_name_order_key appends the key of `name` to `out`.
void append_name_order_key(std::string_view name, std::string& out);

// to_xml_safe returns `s` with every byte that is not valid UTF-8, and every code
// point XML 1.0 cannot carry (C0 controls but TAB, LF, CR; U+FFFE, U+FFFF;
// surrogates), replaced by U+FFFD.
std::string to_xml_safe(std::string_view s);
// is_xml_safe tells whether to_xml_safe would leave `s` unchanged.
bool is_xml_safe(std::string_view s);

// append_xml_escaped appends `value` to `out` as XML character data: first
// the U+FFFD rule of to_xml_safe, then "&", "<", ">" and CR written as "&amp;",
// "&lt;", "&gt;", "&#13;"; inside an attribute value (`attribute`) also '"',
// TAB and LF as "&quot;", "&#9;", "&#10;", so that a reader's normalisation
// gives the value back unchanged. Every writer of markup text goes through
// it. `out` is anything with append(std::string_view): a string or a sink.
template <class Out>
void append_xml_escaped(std::string_view value, bool attribute, Out& out);

// ---- implementation of append_xml_escaped ----------------------------------

namespace xml_escape_detail {

// Byte classes: plain bytes are copied in runs; the few that may need a
// reference are looked at one by one; a control character or a byte of a
// multi-byte sequence sends the rest of the text through the U+FFFD check
// once (a run of ASCII before it ends on a character boundary, so checking
// the rest gives the same result as checking the whole).
enum ByteClass : uint8_t { kPlain, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr, kCareful };

inline constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c >= 0x80 ? kCareful : kPlain;
  t['&'] = kAmp;
  t['<'] = kLt;
  t['>'] = kGt;
  t['"'] = kQuot;
  t['\t'] = kTab;
  t['\n'] = kLf;
  t['\r'] = kCr;
  return t;
}();

// Eight bytes at a time: a word of plain bytes is passed over with a few
// operations. Each test below is exact for "some byte of the word": a borrow
// can only run on from a byte that the same test catches.
inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;

inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// some_control_or_high: a byte below 0x20 or from 0x80 on, in a word of
// four or eight bytes.
template <class Word>
bool some_control_or_high(Word w) {
  constexpr Word ones = static_cast<Word>(kOnes);
  return ((w | ((w - 0x20 * ones) & ~w)) & static_cast<Word>(kHighs)) != 0;
}
// some_zero: a zero byte.
inline bool some_zero(uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; }
// word_is_plain: no byte of the word may need a reference or the U+FFFD
// rule: none below 0x20 or from 0x80 on, no '"', '&', '<' or '>' (the quote
// and TAB and LF, plain in text, send their word to the byte loop, which
// copies them).
inline bool word_is_plain(uint64_t w) {
  const uint64_t quote_amp = (w ^ (0x22 * kOnes)) & ~(0x04 * kOnes);  // 0 for '"' (0x22) and '&' (0x26)
  const uint64_t lt_gt = (w ^ (0x3C * kOnes)) & ~(0x02 * kOnes);     // 0 for '<' (0x3C) and '>' (0x3E)
  return !some_control_or_high(w) && !some_zero(quote_amp) && !some_zero(lt_gt);
}

}  // namespace xml_escape_detail

template <class Out>
void append_xml_escaped(std::string_view value, bool attribute, Out& out) {
  using namespace xml_escape_detail;
  std::string safe_copy;
  std::string_view s = value;
  bool checked = false;  // the rest of `s` is known to pass the U+FFFD rule
  size_t run = 0;        // the first byte not yet written
  size_t i = 0;
  while (true) {
    // Pass over plain bytes, whole words first.
    while (i + 8 <= s.size() && word_is_plain(load_word(s.data() + i))) i += 8;
    uint8_t k = kPlain;
    for (; i < s.size(); ++i) {
      k = kByteClass[static_cast<unsigned char>(s[i])];
      if (k != kPlain && !(k == kCareful && checked)) break;
    }
    if (i == s.size()) break;
    if (k == kCareful) {
      checked = true;
      const std::string_view rest = s.substr(i);
      if (!is_xml_safe(rest)) {
        out.append(s.substr(run, i - run));
        safe_copy = to_xml_safe(rest);
        s = safe_copy;
        run = 0;
        i = 0;  // go on at the start of the copy
      }
      continue;
    }
    std::string_view ref;
    switch (k) {
      case kAmp: ref = "&amp;"; break;
      case kLt: ref = "&lt;"; break;
      case kGt: ref = "&gt;"; break;
      case kQuot: ref = attribute ? "&quot;" : ""; break;
      case kTab: ref = attribute ? "&#9;" : ""; break;
      case kLf: ref = attribute ? "&#10;" : ""; break;
      default: ref = "&#13;"; break;
    }
    if (!ref.empty()) {
      out.append(s.substr(run, i - run));
      out.append(ref);
      run = i + 1;
    }
    ++i;
  }
  out.append(s.substr(run));
}

}  // namespace oxitems::text
