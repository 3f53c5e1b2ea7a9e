// fmt_str_scan.cpp
//
// The entry scanner of tagged value strings. Each search for the next open
// and close character keeps its last answer, so a text is searched once from
// left to right however the entries nest.
#include "util/fmt_str_scan.hpp"

#include "runtime/text.hpp"

namespace oxitems::fmt_str_scan {

namespace {

using text::char_length;

constexpr size_t kNone = std::string_view::npos;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Finds one bracket character in a text. Queries must come with positions
// that never decrease and that lie on character boundaries; the last answer
// is kept, so the text is searched at most once from left to right.
//
// A bracket that is ASCII or a whole UTF-8 sequence can be searched bytewise:
// such a match always starts a character. A lone byte that is not valid UTF-8
// on its own may also occur inside a valid sequence, so the text is then
// walked character by character.
class CharFinder {
 public:
  CharFinder(std::string_view text, std::string_view ch)
      : text_(text), ch_(ch), walk_(ch.size() == 1 && static_cast<unsigned char>(ch[0]) >= 0x80) {}

  size_t find(size_t from) {
    if (found_ != kNone && found_ >= from) return found_;
    if (exhausted_) return kNone;
    found_ = walk_ ? walk_from(from) : (from > text_.size() ? kNone : text_.find(ch_, from));
    if (found_ == kNone) exhausted_ = true;
    return found_;
  }

  // is_at tells whether the character at `i` (a boundary) is the bracket.
  bool is_at(size_t i) const {
    if (i >= text_.size() || text_.compare(i, ch_.size(), ch_) != 0) return false;
    return !walk_ || char_length(text_, i) == 1;
  }

 private:
  size_t walk_from(size_t i) const {
    while (i < text_.size()) {
      const size_t len = char_length(text_, i);
      if (len == 1 && text_[i] == ch_[0]) return i;
      i += len;
    }
    return kNone;
  }

  std::string_view text_;
  std::string_view ch_;
  bool walk_;
  size_t found_ = kNone;
  bool exhausted_ = false;
};

}  // namespace

std::string_view first_char(std::string_view s) {
  return s.empty() ? s : s.substr(0, char_length(s, 0));
}

std::string_view last_char(std::string_view s) {
  if (s.empty()) return s;
  // The last character starts at the last boundary: walk back over at most
  // three continuation bytes and check that the sequence found is whole.
  size_t i = s.size() - 1;
  for (size_t back = 0; back < 3 && i > 0 && is_continuation(static_cast<unsigned char>(s[i])); ++back) --i;
  if (char_length(s, i) == s.size() - i) return s.substr(i);
  return s.substr(s.size() - 1);
}

std::vector<EntrySpan> scan_entries(std::string_view text, std::string_view open,
                                    std::string_view close, size_t max_entries) {
  std::vector<EntrySpan> entries;
  if (open.empty() || close.empty() || open == close) return entries;
  const size_t n = text.size();
  CharFinder opens(text, open);
  CharFinder closes(text, close);
  // The end of the text stands for one more close character at offset n.
  auto find_close = [&](size_t from) {
    const size_t c = closes.find(from);
    return c == kNone && from <= n ? n : c;
  };

  size_t pos = 0;
  while (entries.size() < max_entries) {
    int64_t depth = 0;
    // The entry's first character is never looked at by the level count.
    size_t start = pos + char_length(text, pos);
    size_t first_open = kNone;
    size_t o = kNone;
    size_t c = kNone;
    bool first_step = true;
    do {
      o = opens.find(start);
      c = find_close(start);
      if (first_step) {
        first_open = o;
        first_step = false;
      }
      if (o != kNone && c != kNone && c > o) {
        ++depth;
        start = o + open.size();
      } else {
        --depth;
        if (c != kNone) start = c + close.size();
      }
    } while (depth != 0 && c != kNone);
    if (c == kNone) break;
    // The tag runs to the entry's first open character, which may be its
    // first character; the level count guarantees one before c.
    const size_t k = opens.is_at(pos) ? pos : first_open;
    entries.push_back({pos, k, k + open.size(), c});
    pos = c + close.size();
  }
  return entries;
}

}  // namespace oxitems::fmt_str_scan
