// answer_writer.cpp
//
// XML text of engine answers with escaping and the U+FFFD rule.
#include "engine/answer_writer.hpp"

#include <charconv>

#include "runtime/text.hpp"

namespace oxitems::engine {

// Appends the answer to a single string while a stack of element names supplies the end tags.
// open() leaves its start tag without the closing ">", so that attributes can still be added; the
// next child or close() completes it. finish() moves the text out, so it is the last call on a
// writer.
AnswerWriter::AnswerWriter() { out_.reserve(kInitialCapacity); }

AnswerWriter::AnswerWriter(std::string_view root) : AnswerWriter() { open(root); }

void AnswerWriter::end_start_tag() {
  if (start_tag_open_) {
    out_.push_back('>');
    start_tag_open_ = false;
  }
}

void AnswerWriter::attribute(std::string_view name, std::string_view value) {
  // Once the start tag has ended, an attribute would land in the element's content, so it is
  // dropped.
  if (!start_tag_open_) return;
  out_.push_back(' ');
  out_.append(name);
  out_ += "=\"";
  text::append_xml_escaped(value, true, out_);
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
  // An element that received no child is still in its start tag: open("a") then close() gives
  // "<a/>".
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
  text::append_xml_escaped(value, false, out_);
  out_ += "</";
  out_.append(name);
  out_.push_back('>');
}

void AnswerWriter::element(std::string_view name, int64_t value) {
  // The longest int64_t takes 20 characters with its sign, so to_chars always has room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  element(name, std::string_view(digits, static_cast<size_t>(end - digits)));
}

std::string AnswerWriter::finish() {
  while (!open_.empty()) close();
  return std::move(out_);
}

}  // namespace oxitems::engine
