// text.cpp
//
// UTF-8 text operations with character (code point) positions, blank-only
// trimming, simple Unicode case mapping and the XML-safe rewrite.
#include "runtime/text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace oxitems::text {

namespace {

// Carries one decoding step. Since length is at least 1 even for a bad byte, loops that advance by
// it finish, and valid tells callers whether cp may be case-mapped or is only a raw byte value.
struct Decoded {
  char32_t cp;    // the code point, or the byte's value when invalid
  size_t length;  // bytes consumed (at least 1)
  bool valid;
};

// decode reads one character at `i`; a byte that does not start a valid,
// shortest-form UTF-8 sequence is one invalid character.
Decoded decode(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need = 0;
  char32_t cp = 0;
  // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong two-byte forms.
  // Continuation bytes and 0xF5 upward match no branch and end as single invalid characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return {b0, 1, false};
  }
  // The index i + need is the last byte of the sequence, so a sequence cut off by the end of the
  // text is rejected before s[i + k] is read. Only the lead byte is consumed, and the bytes after
  // it are decoded afresh.
  if (i + need >= s.size()) return {b0, 1, false};
  for (size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {b0, 1, false};
    // Each continuation byte adds six bits: for C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29
    // = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone cannot exclude these: E0 80 80 passes the continuation test but yields 0,
  // which is below 0x800.
  const bool overlong = (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF) return {b0, 1, false};
  return {cp, need + 1, true};
}

// Inverse of decode for valid code points; it checks nothing itself. A raw byte value from 0x80
// on, passed as cp, comes out as a two-byte sequence, which the sort key relies on.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The C.UTF-8 locale carries the Unicode simple case mappings; it is read
// through the *_l functions, never installed as the process locale.
locale_t unicode_locale() {
  // Opened once, on first use, and kept for the life of the process; the initialisation of a
  // function-local static is thread-safe. A null result is kept too, so callers must test for it.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t map_case(char32_t cp, bool upper) {
  locale_t loc = unicode_locale();
  // Without the locale the character passes through unchanged, so non-ASCII case mapping degrades
  // to identity instead of failing.
  if (loc == static_cast<locale_t>(0)) return cp;
  const wint_t mapped = upper ? towupper_l(static_cast<wint_t>(cp), loc)
                              : towlower_l(static_cast<wint_t>(cp), loc);
  return static_cast<char32_t>(mapped);
}

// Works in two phases: an in-place ASCII pass over a copy, then, from the first byte at or above
// 0x80, a rebuild from the source, because a mapped character may take a different number of
// bytes.
std::string convert_case(std::string_view s, bool upper) {
  std::string out(s);
  // Fast path: ASCII text is mapped in place, byte by byte.
  size_t i = 0;
  for (; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b >= 0x80) break;
    if (upper && b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 32);
    if (!upper && b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
  }
  if (i == out.size()) return out;
  // Keeps the ASCII prefix already mapped and drops the rest; i now indexes s, from which the
  // remaining text is read.
  out.resize(i);
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      char c = static_cast<char>(b);
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      out.push_back(c);
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (d.valid) {
      encode(map_case(d.cp, upper), out);
    } else {
      // An invalid byte is copied raw rather than encoded, which would turn it into a valid
      // two-byte character.
      out.push_back(s[i]);
    }
    i += d.length;
  }
  return out;
}

// Surrogates need no test here, because decode already reports them as invalid.
bool is_xml_char(char32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  if (cp == 0xFFFE || cp == 0xFFFF) return false;
  return true;
}

}  // namespace

std::string lower_case(std::string_view s) { return convert_case(s, false); }
std::string upper_case(std::string_view s) { return convert_case(s, true); }
bool equals_no_case(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  return lower_case(a) == lower_case(b);
}

size_t char_length(std::string_view s, size_t i) { return i < s.size() ? decode(s, i).length : 1; }

int32_t char_count(std::string_view s) {
  int32_t n = 0;
  for (size_t i = 0; i < s.size(); i += decode(s, i).length) ++n;
  return n;
}

// Walks pos - 1 characters from the start, so the cost grows with the position; a pos of 1 or less
// gives 0.
size_t byte_offset(std::string_view s, int32_t pos) {
  size_t i = 0;
  for (int32_t n = 1; n < pos && i < s.size(); ++n) i += decode(s, i).length;
  return i;
}

// offset_after returns the byte offset just past the first `count` characters
// (s.size() when the text is shorter); any count up to the largest is valid.
static size_t offset_after(std::string_view s, int32_t count) {
  // Counts from 0 rather than calling byte_offset with count + 1, which would overflow for the
  // largest int32_t.
  size_t i = 0;
  for (int32_t n = 0; n < count && i < s.size(); ++n) i += decode(s, i).length;
  return i;
}

std::string left(std::string_view s, int32_t count) {
  if (count <= 0) return {};
  return std::string(s.substr(0, offset_after(s, count)));
}

std::string right(std::string_view s, int32_t count) {
  if (count <= 0) return {};
  const int32_t total = char_count(s);
  if (count >= total) return std::string(s);
  // The first kept character is at total - count + 1: with 5 characters and a count of 2, position
  // 4.
  return std::string(s.substr(byte_offset(s, total - count + 1)));
}

std::string mid(std::string_view s, int32_t start, int32_t count) {
  if (start < 1) start = 1;
  const size_t from = byte_offset(s, start);
  if (from >= s.size() || count == 0) return {};
  std::string_view rest = s.substr(from);
  if (count < 0) return std::string(rest);
  return std::string(rest.substr(0, offset_after(rest, count)));
}

int32_t in_str(int32_t start, std::string_view s, std::string_view find) {
  if (start < 1) start = 1;
  const int32_t total = char_count(s);
  // One past the last character is still a legal start, so that an empty find can match at the end
  // of the text.
  if (start > total + 1) return 0;
  if (find.empty()) return start;
  const size_t from = byte_offset(s, start);
  // The search runs on bytes; a valid UTF-8 find cannot match inside a character, because lead and
  // continuation bytes never coincide. The byte distance is then turned back into characters.
  const size_t at = s.find(find, from);
  if (at == std::string_view::npos) return 0;
  return start + char_count(s.substr(from, at - from));
}

int32_t in_str(std::string_view s, std::string_view find) { return in_str(1, s, find); }

int32_t in_str_rev(std::string_view s, std::string_view find) {
  // An empty find gives the position of the last character, hence 0 for an empty text.
  if (find.empty()) return char_count(s);
  const size_t at = s.rfind(find);
  if (at == std::string_view::npos) return 0;
  return char_count(s.substr(0, at)) + 1;
}

std::string ltrim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string rtrim(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s) { return ltrim(rtrim(s)); }

std::string replace(std::string_view s, std::string_view find, std::string_view with) {
  if (find.empty()) return std::string(s);
  std::string out;
  size_t i = 0;
  while (true) {
    const size_t at = s.find(find, i);
    if (at == std::string_view::npos) break;
    out.append(s.substr(i, at - i));
    out.append(with);
    // Resumes after the match in the source, so inserted text is never searched again.
    i = at + find.size();
  }
  out.append(s.substr(i));
  return out;
}

std::string replace_no_case(std::string_view s, std::string_view find, std::string_view with) {
  if (find.empty()) return std::string(s);
  // Match character by character on lower-cased characters, so byte lengths
  // that change under case mapping cannot shift the positions.
  const std::string needle = lower_case(find);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Try to match the needle starting at i.
    size_t j = i;
    size_t k = 0;
    while (k < needle.size() && j < s.size()) {
      const Decoded d = decode(s, j);
      std::string lowered = lower_case(s.substr(j, d.length));
      // compare clamps its range to the end of the needle, so a lowered character longer than what
      // remains is a mismatch and k never passes needle.size().
      if (needle.compare(k, lowered.size(), lowered) != 0) break;
      // k counts lowered bytes and j source bytes, and they can drift apart: the Kelvin sign
      // (U+212A) takes three bytes in the source but lowers to the one-byte "k".
      k += lowered.size();
      j += d.length;
    }
    if (k == needle.size()) {
      out.append(with);
      i = j;
    } else {
      // No match here: one whole character is copied with its original case, and the search
      // restarts at the next one.
      const size_t len = decode(s, i).length;
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

int compare_name_order(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  // Two ASCII characters compare by their ASCII upper case, which is what
  // the Unicode mapping gives them; without that mapping nothing is mapped.
  const bool ascii_fast = unicode_locale() != static_cast<locale_t>(0);
  while (i < a.size() && j < b.size()) {
    const auto ba = static_cast<unsigned char>(a[i]);
    const auto bb = static_cast<unsigned char>(b[j]);
    if (ascii_fast && ba < 0x80 && bb < 0x80) {
      const unsigned ua = ba >= 'a' && ba <= 'z' ? ba - 32u : ba;
      const unsigned ub = bb >= 'a' && bb <= 'z' ? bb - 32u : bb;
      if (ua != ub) return ua < ub ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    // Reached when either side is non-ASCII, or when no mapping is available. An invalid byte
    // competes by its unmapped value, so it can tie with a real character of that code point.
    const Decoded da = decode(a, i);
    const Decoded db = decode(b, j);
    const char32_t ca = da.valid ? map_case(da.cp, true) : da.cp;
    const char32_t cb = db.valid ? map_case(db.cp, true) : db.cp;
    if (ca != cb) return ca < cb ? -1 : 1;
    i += da.length;
    j += db.length;
  }
  // One name ran out first, and the shorter one sorts before the longer.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Names equal after mapping fall back to their bytes, so 0 means identical: "a" against "A"
  // gives 1.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Must map exactly as compare_name_order does, or sorting by keys would disagree with direct
// comparison. The name must not view into out, whose buffer may move while name is still being
// read.
void append_name_order_key(std::string_view name, std::string& out) {
  // Without the Unicode mapping nothing is mapped, as in compare_name_order.
  const bool mapped = unicode_locale() != static_cast<locale_t>(0);
  // Fast path: an ASCII start is mapped in place, byte by byte.
  const size_t start = out.size();
  out.append(name);
  // Taken after the append, which may reallocate; it stays valid through the loop because out does
  // not change size there.
  char* const ascii = out.data() + start;
  size_t i = 0;
  for (; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(ascii[i]);
    if (b >= 0x80) break;
    if (mapped && b >= 'a' && b <= 'z') ascii[i] = static_cast<char>(b - 32);
  }
  if (i == name.size()) return;
  out.resize(start + i);
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(mapped && b >= 'a' && b <= 'z' ? b - 32 : b));
      ++i;
      continue;
    }
    const Decoded d = decode(name, i);
    // Unlike convert_case, an invalid byte is encoded here: 0xFF becomes C3 BF. This keeps the key
    // well-formed, so its byte order equals code point order.
    encode(d.valid ? map_case(d.cp, true) : d.cp, out);
    i += d.length;
  }
}

std::string name_order_key(std::string_view name) {
  std::string key;
  append_name_order_key(name, key);
  return key;
}

bool is_xml_safe(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Printable ASCII, and 0x7F with it, skips decoding; control characters go on to is_xml_char.
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (!d.valid || !is_xml_char(d.cp)) return false;
    i += d.length;
  }
  return true;
}

std::string to_xml_safe(std::string_view s) {
  if (is_xml_safe(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode(s, i);
    if (d.valid && is_xml_char(d.cp)) {
      out.append(s.substr(i, d.length));
    } else {
      // The UTF-8 form of U+FFFD. Invalid input is replaced byte by byte, so an encoded surrogate
      // such as ED A0 80 becomes three of them.
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

}  // namespace oxitems::text
