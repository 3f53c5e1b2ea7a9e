// fmt_str_edit.cpp
//
// CFmtStr: the operations that change the text (Append, ReplaceS, Delete,
// Modify) and the pretty printer FormatS.
//
// sBuf is the master copy: every change rewrites it and parses it again. Where
// one operation adds many entries (rewriting the text from its entries, the
// entries of one "add" instruction), the pieces are joined first and the text
// is parsed once, which gives the lists the same contents as parsing after
// each piece.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/text.hpp"
#include "util/fmt_str.hpp"
#include "util/fmt_str_scan.hpp"

namespace oxitems {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool holds_open_bracket(std::string_view value) { return value.find('[') != std::string_view::npos; }

// append_spaces writes `count` blanks; a negative count is an invalid argument.
void append_spaces(std::string& out, int64_t count) {
  if (count < 0) raise_error(err::kInvalidArgument);
  out.append(static_cast<size_t>(count), ' ');
}

}  // namespace

std::string CFmtStr::convert_value(std::string_view val, bool noConv) {
  if (noConv) return std::string(val);
  std::string v(val);
  for (char& ch : v) {
    if (ch == '[') ch = '(';
    else if (ch == ']') ch = ')';
  }
  return DelEOS(v);
}

void CFmtStr::append_piece(std::string& out, std::string_view trimmed_tag, std::string_view value) const {
  if (trimmed_tag.empty()) {
    out.append(value);
    return;
  }
  out.append(trimmed_tag);
  out.append(fmt_str_scan::first_char(sBracket_));
  out.append(value);
  out.append(fmt_str_scan::last_char(sBracket_));
}

void CFmtStr::Append(std::string& tag, std::string_view val, bool noConv) {
  const std::string v = convert_value(val, noConv);
  tag = text::trim(tag);
  append_piece(sBuf_, tag, v);
  Parse();
}

void CFmtStr::Append(std::string_view tag, std::string_view val, bool noConv) {
  std::string t(tag);
  Append(t, val, noConv);
}

void CFmtStr::ReplaceS(std::string& tag, std::string_view val, bool noConv) {
  ReplaceDelete(tag, val, noConv, false);
}

void CFmtStr::ReplaceS(std::string_view tag, std::string_view val, bool noConv) {
  std::string t(tag);
  ReplaceS(t, val, noConv);
}

void CFmtStr::Delete(std::string& tag) { ReplaceDelete(tag, "", false, true); }

void CFmtStr::Delete(std::string_view tag) {
  std::string t(tag);
  Delete(t);
}

void CFmtStr::ReplaceDelete(std::string& tag, std::string_view val, bool noConv, bool bDelete) {
  tag = text::trim(tag);
  parse_if_empty();
  // The text is written anew from the entries; a replaced entry keeps the
  // spelling of its stored tag.
  const std::string wanted = text::lower_case(tag);
  const std::string replacement = bDelete ? std::string() : convert_value(val, noConv);
  std::string rebuilt;
  bool found = false;
  for (int32_t i = 1; i <= Count(); ++i) {
    const std::string& stored = tags_.item(i);
    const std::string stored_trimmed = text::trim(stored);
    if (text::lower_case(stored) == wanted) {
      found = true;
      if (!bDelete) append_piece(rebuilt, stored_trimmed, replacement);
    } else {
      append_piece(rebuilt, stored_trimmed, values_.item(i));
    }
  }
  if (!found && !bDelete) append_piece(rebuilt, tag, replacement);
  sBuf_ = std::move(rebuilt);
  Parse();
}

void CFmtStr::Modify(std::string_view sLic) {
  CFmtStr instructions;
  instructions.SetStr(sLic);
  std::unique_ptr<CFmtStr> added;  // made at the first "add" and reused
  std::string t;
  std::string v = instructions.Iterate("", t, 0);
  while (!v.empty()) {
    const std::string op = text::lower_case(t);
    if (op == "del") {
      Delete(v);
    } else if (op == "add") {
      if (!added) added = std::make_unique<CFmtStr>();
      added->SetStr(v);
      // Each entry is appended unchanged; the text is parsed once when the
      // instruction's entries are all in, before the next instruction runs.
      bool appended = false;
      std::string u;
      std::string w = added->Iterate("", u, 0);
      while (!w.empty()) {
        append_piece(sBuf_, text::trim(u), w);
        appended = true;
        w = added->Iterate("", u, 1);
      }
      if (appended) Parse();
    }
    v = instructions.Iterate("", t, 1);
  }
}

int32_t CFmtStr::walk_length() const {
  for (int32_t i = 1; i <= Count(); ++i) {
    if (tags_.item(i).empty()) return i;
  }
  return Count();
}

// FormatS lays out one level at a time with an explicit stack, so a deeply
// nested text cannot exhaust the call stack. Nested values are scanned as
// views of their parent's text, without copies.
std::string CFmtStr::FormatS(int32_t nWidth, int32_t nIndent) {
  struct Level {
    // The entries a walk of the level hands out: all of them up to the
    // first one whose tag is "".
    std::vector<std::string_view> tags;
    std::vector<std::string_view> values;
    int64_t indent = 0;
    size_t next_nested = 0;  // where the walk over nested entries goes on
  };
  auto keep_walked = [](Level& level) {
    for (size_t i = 0; i < level.tags.size(); ++i) {
      if (level.tags[i].empty()) {
        level.tags.resize(i);
        level.values.resize(i);
        return;
      }
    }
  };
  auto nested_level = [&](std::string_view text, int64_t indent) {
    Level level;
    level.indent = indent;
    for (const auto& s : fmt_str_scan::scan_entries(text, "[", "]", SIZE_MAX)) {
      level.tags.push_back(text.substr(s.tag_begin, s.tag_end - s.tag_begin));
      level.values.push_back(text.substr(s.value_begin, s.value_end - s.value_begin));
    }
    keep_walked(level);
    return level;
  };

  std::string out;
  // How many entries the walks of the top level have handed out: where the
  // iteration position stands, also when an error ends the layout.
  size_t top_handed = 0;
  // The first walk of a level: its simple entries packed into lines.
  auto lay_out_simple = [&](const Level& level, bool top) {
    std::string line;
    int64_t line_length = 0;
    for (size_t i = 0; i < level.tags.size(); ++i) {
      if (top) top_handed = i + 1;
      if (holds_open_bracket(level.values[i])) continue;
      std::string piece;
      piece.reserve(level.tags[i].size() + level.values[i].size() + 2);
      piece.append(level.tags[i]).append("[").append(level.values[i]).append("]");
      const int64_t piece_length = text::char_count(piece);
      if (nWidth > 0 && line_length + piece_length > nWidth) {
        out.append(line).append(kLineBreak);
        line.clear();
        append_spaces(line, level.indent);
        line_length = level.indent;
      }
      line.append(piece);
      line_length += piece_length;
    }
    out.append(line);
  };

  parse_if_empty();
  std::vector<Level> stack;
  {
    Level top;
    top.indent = nIndent;
    for (int32_t i = 1; i <= Count(); ++i) {
      top.tags.emplace_back(tags_.item(i));
      top.values.emplace_back(values_.item(i));
    }
    keep_walked(top);
    stack.push_back(std::move(top));
  }
  try {
    lay_out_simple(stack.back(), true);
    // The second walk of each level: every nested entry on a line of its
    // own, its value laid out as a level of its own before the walk goes on.
    while (!stack.empty()) {
      Level& level = stack.back();
      size_t i = level.next_nested;
      while (i < level.tags.size() && !holds_open_bracket(level.values[i])) ++i;
      if (stack.size() == 1) top_handed = std::min(i + 1, level.tags.size());
      if (i == level.tags.size()) {
        stack.pop_back();
        if (!stack.empty()) out.append("]");
        continue;
      }
      level.next_nested = i + 1;
      out.append(kLineBreak);
      append_spaces(out, level.indent);
      out.append(level.tags[i]).append("[");
      Level inner = nested_level(level.values[i], level.indent + 2);
      stack.push_back(std::move(inner));  // `level` is not used past this point
      lay_out_simple(stack.back(), false);
    }
  } catch (...) {
    iteration_position_ = static_cast<int32_t>(top_handed);
    throw;
  }
  iteration_position_ = walk_length();
  return out;
}

}  // namespace oxitems
