// answer_writer.hpp
//
// Writes the XML text of an engine answer: elements with attributes and text
// children, escaped, every value passed through the U+FFFD rule first so that
// file content (TIFF text tags, X9.37 fields) can never make an answer that
// does not parse. The text begins with "<" (no declaration, no byte-order mark).
//
//   AnswerWriter w("TiffInfo");
//   w.Attribute("index", "0");
//   w.Element("pages", "3");
//   w.Open("image"); w.Attribute("number", "1"); w.Element("BitsPerPixel", "1"); w.Close();
//   std::string xml = w.Finish();   // closes every open element
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxitems::engine {

class AnswerWriter {
 public:
  explicit AnswerWriter(std::string_view root);

  // Attribute adds an attribute to the element opened last; only valid before
  // anything is written inside that element.
  void Attribute(std::string_view name, std::string_view value);
  // Open starts a child element of the element open now.
  void Open(std::string_view name);
  // Close ends the element opened last.
  void Close();
  // Element writes <name>value</name> as a child of the element open now.
  void Element(std::string_view name, std::string_view value);
  void Element(std::string_view name, int64_t value);
  // Finish closes every open element and returns the text.
  std::string Finish();

 private:
  void EndStartTag();
  static void Escape(std::string_view value, bool attribute, std::string& out);

  std::string out_;
  std::vector<std::string> open_;
  bool start_tag_open_ = false;
};

}  // namespace oxitems::engine
