// xml_document_fuzz.cpp
//
// Fuzz target of the XML document layer: loads the fuzzed bytes as a
// document and checks what must hold whatever they are:
//   - a failed load leaves an empty document and a parse-error record whose
//     code is set, whose line and position are 1-based, whose byte offset lies
//     in the text and whose reason ends with CR LF;
//   - an accepted byte text holds no control character XML cannot carry
//     (the layer's own checks promise it);
//   - the markup text of an accepted document is well-formed, loads again,
//     and after that one load gives the same markup on every further load;
//   - a deep copy into another document, selections, and text written into
//     the tree keep the markup well-formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "util/xml_document.hpp"

namespace {

using oxitems::XmlDocument;
using oxitems::XmlDocumentPtr;
using oxitems::XmlNodePtr;
using oxitems::fuzz::require;
using oxitems::fuzz::require_empty_or_well_formed;

// is_byte_text: a text pugixml reads as UTF-8 bytes, not one it converts
// from a wide encoding (a NUL byte or a byte-order mark of UTF-16 or UTF-32).
bool is_byte_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  return text.empty() || (static_cast<unsigned char>(text[0]) != 0xFE && static_cast<unsigned char>(text[0]) != 0xFF);
}

bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  return false;
}

void check_failed_load(const XmlDocument& doc, std::string_view text) {
  const auto& e = doc.parseError();
  require(e.errorCode != 0, "a failed load without an error code");
  require(e.line >= 1 && e.linepos >= 1, "a parse error line or position below 1");
  require(e.filepos >= 0 && static_cast<size_t>(e.filepos) <= text.size(), "a parse error offset outside the text");
  require(e.reason.size() >= 2 && e.reason.compare(e.reason.size() - 2, 2, "\r\n") == 0,
          "a parse error reason that does not end with CR LF");
  require(doc.documentElement() == nullptr && !doc.hasChildNodes(), "a failed load leaves content");
}

void check_loaded(const XmlDocumentPtr& doc, std::string_view text) {
  require(doc->parseError().errorCode == 0, "an accepted load with an error code");
  if (is_byte_text(text)) require(!has_control_character(text), "a control character accepted in a document");
  const XmlNodePtr root = doc->documentElement();
  require(root != nullptr, "an accepted document without a document element");

  const std::string markup = doc->xml();
  require_empty_or_well_formed(markup, "the markup of a loaded document");
  // Loading the markup may drop what a load drops anyway (a text of blanks
  // only that came from character references, such as "&#9;", is written
  // as the blanks themselves); from then on the markup must stay the same.
  const XmlDocumentPtr again = XmlDocument::create();
  require(again->loadXML(markup), "the markup of a loaded document does not load again");
  const std::string settled = again->xml();
  const XmlDocumentPtr third = XmlDocument::create();
  require(third->loadXML(settled) && third->xml() == settled, "the markup changes from one load to the next");

  // A deep copy into another document gives the same markup.
  const XmlDocumentPtr copy = XmlDocument::create();
  const XmlNodePtr copied = copy->appendChild(root);
  require(copied != nullptr && copied->xml() == root->xml(), "a deep copy gives other markup");

  // Selections reach only nodes of the document, and text written into the
  // tree from its own content keeps the markup well-formed.
  (void)root->text();
  const auto elements = doc->selectNodes("//*");
  require(!elements.empty(), "//* selects nothing in a document with an element");
  const auto attributes = doc->selectNodes("//@*");
  for (const auto& a : attributes) require(!a->nodeName().empty(), "an attribute without a name");
  const XmlNodePtr last = elements.back();
  if (!attributes.empty()) last->setAttribute("fuzz", attributes.front()->nodeValue());
  last->setText(text.substr(0, 64));
  require_empty_or_well_formed(doc->xml(), "the markup after setText and setAttribute");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const XmlDocumentPtr doc = XmlDocument::create();
  if (doc->loadXML(text))
    check_loaded(doc, text);
  else
    check_failed_load(*doc, text);
  return 0;
}
