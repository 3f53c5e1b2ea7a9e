// answer_writer.cpp
//
// XML text of engine answers with escaping and the U+FFFD rule.
#include "engine/answer_writer.hpp"

#include "runtime/text.hpp"

namespace oxitems::engine {

AnswerWriter::AnswerWriter(std::string_view root) { open(root); }

void AnswerWriter::end_start_tag() {
  if (start_tag_open_) {
    out_.push_back('>');
    start_tag_open_ = false;
  }
}

void AnswerWriter::escape(std::string_view value, bool attribute, std::string& out) {
  const std::string safe = text::to_xml_safe(value);
  for (char c : safe) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) { out += "&quot;"; } else { out.push_back(c); }
        break;
      case '\t':
        if (attribute) { out += "&#9;"; } else { out.push_back(c); }
        break;
      case '\n':
        if (attribute) { out += "&#10;"; } else { out.push_back(c); }
        break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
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

void AnswerWriter::element(std::string_view name, int64_t value) { element(name, std::to_string(value)); }

std::string AnswerWriter::finish() {
  while (!open_.empty()) close();
  return std::move(out_);
}

}  // namespace oxitems::engine
