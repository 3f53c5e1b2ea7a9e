// answer_writer.cpp
//
// XML text of engine answers with escaping and the U+FFFD rule.
#include "engine/answer_writer.hpp"

#include <charconv>

#include "runtime/text.hpp"

namespace oxitems::engine {

AnswerWriter::AnswerWriter(std::string_view root) {
  out_.reserve(kInitialCapacity);
  open(root);
}

void AnswerWriter::end_start_tag() {
  if (start_tag_open_) {
    out_.push_back('>');
    start_tag_open_ = false;
  }
}

void AnswerWriter::escape(std::string_view value, bool attribute, std::string& out) {
  std::string safe_copy;
  std::string_view safe = value;
  if (!text::is_xml_safe(value)) {
    safe_copy = text::to_xml_safe(value);
    safe = safe_copy;
  }
  size_t run = 0;
  for (size_t i = 0; i < safe.size(); ++i) {
    const char* ref = nullptr;
    switch (safe[i]) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = attribute ? "&quot;" : nullptr; break;
      case '\t': ref = attribute ? "&#9;" : nullptr; break;
      case '\n': ref = attribute ? "&#10;" : nullptr; break;
      case '\r': ref = "&#13;"; break;
      default: break;
    }
    if (!ref) continue;
    out.append(safe.substr(run, i - run));
    out += ref;
    run = i + 1;
  }
  out.append(safe.substr(run));
}

void AnswerWriter::attribute(std::string_view name, std::string_view value) {
  if (!start_tag_open_) return;
  out_.push_back(' ');
  out_.append(name);
  out_ += "=\"";
  escape(value, true, out_);
  out_.push_back('"');
}

void AnswerWriter::open(std::string_view name) {
  end_start_tag();
  out_.push_back('<');
  out_.append(name);
  open_.emplace_back(name);
  start_tag_open_ = true;
}

void AnswerWriter::close() {
  if (open_.empty()) return;
  if (start_tag_open_) {
    out_ += "/>";
    start_tag_open_ = false;
  } else {
    out_ += "</";
    out_ += open_.back();
    out_.push_back('>');
  }
  open_.pop_back();
}

void AnswerWriter::element(std::string_view name, std::string_view value) {
  end_start_tag();
  out_.push_back('<');
  out_.append(name);
  out_.push_back('>');
  escape(value, false, out_);
  out_ += "</";
  out_.append(name);
  out_.push_back('>');
}

void AnswerWriter::element(std::string_view name, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  element(name, std::string_view(digits, static_cast<size_t>(end - digits)));
}

std::string AnswerWriter::finish() {
  while (!open_.empty()) close();
  return std::move(out_);
}

}  // namespace oxitems::engine
