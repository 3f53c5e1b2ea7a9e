// xml_helpers.cpp
//
// The XML helper operations over the document layer.
#include "util/xml_helpers.hpp"

#include "oxitems/error.hpp"
#include "runtime/text.hpp"
#include "util/file_system_object.hpp"

namespace oxitems {

namespace {

XmlNode& require(const XmlNodePtr& node) {
  if (!node) raise_error(err::kObjectNotSet);
  return *node;
}

// The document that new nodes for `node` are made in; a document itself has
// none, which fails like a null reference.
XmlDocumentPtr owner_of(const XmlNodePtr& node) {
  XmlDocumentPtr doc = require(node).ownerDocument();
  if (!doc) raise_error(err::kObjectNotSet);
  return doc;
}

// The element whose attribute map an operation changes. Any other node has no
// attribute map, which fails like a null reference.
XmlNode& attributes_of(const XmlNodePtr& node) {
  XmlNode& element = require(node);
  if (element.nodeType() != XmlNodeType::kElement) raise_error(err::kObjectNotSet);
  return element;
}

XmlNodePtr append_text_element(const XmlNodePtr& parent, std::string_view name,
                               std::string_view value) {
  XmlNode& target = require(parent);
  // A document has no owner document to make the element in.
  if (target.nodeType() == XmlNodeType::kDocument) raise_error(err::kObjectNotSet);
  return target.appendElement(name, value);
}

}  // namespace

XmlDocumentPtr CreateXml(std::string_view root_name) {
  XmlDocumentPtr doc = XmlDocument::create();
  doc->setAsync(false);
  doc->setResolveExternals(false);
  doc->setValidateOnParse(false);
  doc->setProperty("SelectionLanguage", "XPath");
  // A name that is no element name must not be read as markup: it leaves the
  // document without a document element, as a failed load does.
  if (!is_xml_name(root_name)) {
    doc->loadXML("");
    return doc;
  }
  std::string source = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><";
  source.append(root_name);
  source += "/>";
  doc->loadXML(source);
  return doc;
}

XmlDocumentPtr OpenXml(const std::string& sSource) {
  if (sSource.find_first_not_of(' ') == std::string::npos) return nullptr;
  XmlDocumentPtr doc = XmlDocument::create();
  doc->setAsync(false);
  if (sSource[0] == '<') {
    doc->loadXML(sSource);
  } else {
    if (!create_file_system_object()->FileExists(sSource))
      throw Error(kOpenXmlFileMissing, kOpenXmlSource, "XML file does not exits: " + sSource);
    doc->load(sSource);
  }
  const XmlParseError& e = doc->parseError();
  if (e.errorCode != 0) {
    throw Error(kOpenXmlParseError, kOpenXmlSource,
                "Error loading XML: \r\nReason: " + e.reason + "XML-Source (line/char " +
                    std::to_string(e.line) + "/" + std::to_string(e.linepos) + "): '" + e.srcText +
                    "'");
  }
  doc->setProperty("SelectionLanguage", "XPath");
  return doc;
}

std::string GetXPathValue(const XmlNodePtr& node, std::string_view pX, const Variant& def) {
  // An element's typed value and an attribute's value are both its text().
  std::string value;
  const std::optional<XmlNodeType> found = require(node).selectText(pX, value);
  if (found == XmlNodeType::kElement || found == XmlNodeType::kAttribute) return value;
  return to_text(def);
}

std::string RemoveNodes(const XmlNodePtr& node, std::string_view xpath) {
  require(node).removeChildren(xpath);
  return std::string();
}

void RemoveAttrib(const XmlNodePtr& objNode, std::string_view sAtrib) {
  attributes_of(objNode).removeAttribute(sAtrib);
}

std::string GetTextValue(const XmlNodePtr& node, const Variant& def) {
  // An attribute's value is its text child.
  if (node && node->nodeType() == XmlNodeType::kAttribute) return node->nodeValue();
  if (node) {
    for (XmlNodePtr child = node->firstChild(); child; child = child->nextSibling()) {
      if (child->nodeType() == XmlNodeType::kText) return child->nodeValue();
    }
  }
  return to_text(def);
}

Variant GetXmlNodeValue(const XmlNodePtr& node, std::string_view xpath, const Variant& def) {
  std::string value;
  if (!require(node).selectText(xpath, value)) return def;
  return Variant(text::trim(value));
}

namespace {

// The checks of creating the element through the parent's owner document (a
// document has none), before the caller's value may change.
void check_element_creation(const XmlNodePtr& parent, std::string_view name) {
  XmlDocumentPtr owner = owner_of(parent);
  if (!is_xml_name(name)) owner->createElement(name);  // fails, naming it
}

}  // namespace

XmlNodePtr AddXmlNode(const XmlNodePtr& parent, std::string_view name, std::string& value) {
  if (value.empty()) return nullptr;
  check_element_creation(parent, name);
  if (value == "X") value.clear();
  return parent->appendElement(name, value);
}

XmlNodePtr AddXmlNode(const XmlNodePtr& parent, std::string_view name, Variant& value) {
  std::string text = to_text(value);
  if (text.empty()) return nullptr;
  check_element_creation(parent, name);
  if (text == "X") {
    value = Variant(std::string());
    text.clear();
  }
  return parent->appendElement(name, text);
}

XmlNodePtr AddXmlNode(const XmlNodePtr& parent, std::string_view name, const Variant& value) {
  std::string text = to_text(value);
  if (text.empty()) return nullptr;
  return append_text_element(parent, name, text == "X" ? std::string_view() : std::string_view(text));
}

XmlNodePtr AddXmlEmptyNode(const XmlNodePtr& parent, std::string_view name) {
  return append_text_element(parent, name, "");
}

XmlNodePtr AddXmlAttribute(const XmlNodePtr& node, std::string_view name, const Variant& value) {
  std::string text = to_text(value);
  if (text.empty()) return nullptr;
  // The attribute is made through the owner document (a document has none),
  // which checks the name, before it goes into the node's attribute map.
  XmlNode& element = require(node);
  if (element.nodeType() != XmlNodeType::kElement) {
    owner_of(node)->createAttribute(name);
    raise_error(err::kObjectNotSet);
  }
  return element.putAttribute(name, text);
}

void CloneXmlChildNodes(const XmlNodePtr& nodeTo, const XmlNodePtr& nodeFrom,
                        std::string_view subNodeName, bool deep) {
  XmlNode& target = require(nodeTo);
  target.appendCopiesOf(require(nodeFrom), subNodeName, deep);
}

void CloneXmlAttributes(const XmlNodePtr& nodeTo, const XmlNodePtr& nodeFrom,
                        std::string_view attribName) {
  require(nodeTo);
  for (const XmlNodePtr& attribute : require(nodeFrom).attributes().nodes()) {
    const std::string name = attribute->nodeName();
    if (attribName.empty() || name == attribName)
      AddXmlAttribute(nodeTo, name, Variant(attribute->nodeValue()));
  }
}

}  // namespace oxitems
