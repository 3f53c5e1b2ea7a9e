// fmt_str_scan.hpp
//
// The entry scanner of tagged value strings, on views: it finds where each
// entry's tag and value lie in a text without copying anything. CFmtStr
// builds its lists from it, and its pretty printer walks nested values with
// it without making a container per level.
//
// Not for use outside CFmtStr. The spans point into the scanned text, which
// must outlive them. No state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace oxitems::fmt_str_scan {

// One entry: the tag is text[tag_begin, tag_end), the value
// text[value_begin, value_end). Offsets are in bytes.
struct EntrySpan {
  size_t tag_begin;
  size_t tag_end;
  size_t value_begin;
  size_t value_end;
};

// first_char and last_char return the first and the last character of `s`
// ("" when `s` is empty); a byte that is not valid UTF-8 is a character of its own.
std::string_view first_char(std::string_view s);
std::string_view last_char(std::string_view s);

// scan_entries returns the entries of `text` under the pair (open, close),
// each a single character, at most `max_entries` of them.
//
// The scan of one entry starts after its first character and counts nesting
// levels: an open character before the next close one goes a level down, a
// close character goes a level up, and the entry ends where the count comes
// back to zero; a close character met at level zero is passed over, so it
// ends up in the next entry's tag. The end of the text acts as one more close
// character, so an entry open one level deep at the end is closed there. The
// tag runs to the entry's first open character, the value from there to the
// entry's closing character. An entry that never closes ends the scan.
// An empty or equal pair gives no entries.
//
// Linear in the length of the text: each character is looked at a bounded
// number of times, whatever the nesting.
std::vector<EntrySpan> scan_entries(std::string_view text, std::string_view open,
                                    std::string_view close, size_t max_entries);

}  // namespace oxitems::fmt_str_scan
