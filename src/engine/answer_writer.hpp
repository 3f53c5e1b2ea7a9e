// answer_writer.hpp
//
// Writes the XML text of an engine answer: elements with attributes and text
// children, escaped, every value passed through the U+FFFD rule first so that
// file content (TIFF text tags, X9.37 fields) can never make an answer that
// does not parse. The text begins with "<" (no declaration, no byte-order mark).
// It is the text backend of AnswerSink.
//
//   AnswerWriter w("TiffInfo");
//   w.attribute("index", "0");
//   w.element("pages", "3");
//   w.open("image"); w.attribute("number", "1"); w.element("BitsPerPixel", "1"); w.close();
//   std::string xml = w.finish();   // closes every open element
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/answer_sink.hpp"

namespace oxitems::engine {

class AnswerWriter final : public AnswerSink {
 public:
  // An empty writer: the first open() makes the root.
  AnswerWriter();
  explicit AnswerWriter(std::string_view root);

  // attribute adds an attribute to the element opened last; only valid before
  // anything is written inside that element.
  void attribute(std::string_view name, std::string_view value) override;
  // open starts a child element of the element open now.
  void open(std::string_view name) override;
  // close ends the element opened last.
  void close() override;
  // element writes <name>value</name> as a child of the element open now.
  void element(std::string_view name, std::string_view value) override;
  void element(std::string_view name, int64_t value) override;
  // finish closes every open element and returns the text.
  std::string finish();

 private:
  static constexpr size_t kInitialCapacity = 512;  // most answers fit

  void end_start_tag();

  std::string out_;
  std::vector<std::string> open_;
  bool start_tag_open_ = false;
};

}  // namespace oxitems::engine
