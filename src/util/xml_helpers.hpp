// xml_helpers.hpp
//
// The twelve XML helper operations (the module UtilXmlAPI) that every XML
// document of a build is made, read or changed through: creating and opening
// documents, reading the value found at an XPath expression, removing nodes
// and attributes, adding and copying elements and attributes.
//
// Not for: anything the DOM layer (xml_document.hpp) does directly; the
// helpers add the component's rules on top of it: no attribute or element is
// made from an empty value, the value "X" makes an empty element, text
// comparisons are exact.
//
// Values: arguments called "value" or "default" take a Variant and use its
// text form (oxitems::to_text). Node arguments may be null only where a
// comment says so; elsewhere null fails with 91. The element and attribute
// operations create through the owner document of the node given, so a
// document there fails with 91 as well.
//
// Errors: OpenXml raises its own (source "OpenXml": 1 for a missing file,
// 4002 for a parse error; memory that runs out while a text is parsed is
// error 7, never a parse error); every other failure (an XPath the layer
// rejects, an invalid name, a node that is not a child) passes through
// unchanged. Nothing is caught here.
//
// Ownership: the helpers keep nothing; returned nodes are handles as the DOM
// layer gives them. Thread rules: those of the documents passed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oxitems/variant.hpp"
#include "util/xml_document.hpp"

namespace oxitems {

// OpenXml's own error numbers and its source.
inline constexpr int32_t kOpenXmlFileMissing = 1;
inline constexpr int32_t kOpenXmlParseError = 4002;
inline constexpr const char* kOpenXmlSource = "OpenXml";

// CreateXml returns a new document holding the declaration (version 1.0,
// encoding UTF-8) and one empty element named `root_name`. A name that is not
// a valid element name leaves the document without a document element (no error).
XmlDocumentPtr CreateXml(std::string_view root_name);

// OpenXml loads `sSource`: null when it is blank (spaces only) or empty;
// parsed as XML text when its first character is "<"; otherwise taken for a
// file path: error 1 "XML file does not exits: " + sSource when no such file
// exists; error 4002 "Error loading XML: " CR LF "Reason: " reason
// "XML-Source (line/char " line "/" linepos "): '" srcText "'" on a parse error.
XmlDocumentPtr OpenXml(const std::string& sSource);

// GetXPathValue returns the text of the first node that `pX` selects on
// `node`: an element's typed value, an attribute's value; for any other kind
// of node, or when nothing is selected, the text form of `def`.
std::string GetXPathValue(const XmlNodePtr& node, std::string_view pX, const Variant& def);

// RemoveNodes removes every node that `xpath` selects on `node`, in document
// order; each must be a direct child of `node`. Returns "".
std::string RemoveNodes(const XmlNodePtr& node, std::string_view xpath);

// RemoveAttrib removes the attribute `sAtrib` of `objNode`; none is no error.
// A node that is not an element has no attributes: error 91.
void RemoveAttrib(const XmlNodePtr& objNode, std::string_view sAtrib);

// GetTextValue returns the value of the node's first direct text child,
// untrimmed (of an attribute, its value); the text form of `def` when the
// node is null or has none.
std::string GetTextValue(const XmlNodePtr& node, const Variant& def);

// GetXmlNodeValue returns the DOM text of the first node `xpath` selects, with
// leading and trailing blanks (U+0020 only) removed; `def` itself, unconverted,
// when nothing is selected.
Variant GetXmlNodeValue(const XmlNodePtr& node, std::string_view xpath, const Variant& def);

// AddXmlNode appends an element `name` holding the text form of `value` to
// `parent` and returns it; nothing and null when that text is "". The value
// "X" (exact case) makes an element without children and sets the caller's
// variable to "". The const overload applies the same rule without writing back.
XmlNodePtr AddXmlNode(const XmlNodePtr& parent, std::string_view name, std::string& value);
XmlNodePtr AddXmlNode(const XmlNodePtr& parent, std::string_view name, Variant& value);
XmlNodePtr AddXmlNode(const XmlNodePtr& parent, std::string_view name, const Variant& value);

// AddXmlEmptyNode appends an element `name` without children and returns it.
XmlNodePtr AddXmlEmptyNode(const XmlNodePtr& parent, std::string_view name);

// AddXmlAttribute sets the attribute `name` of `node` (added, or replacing one
// of the same name) to the text form of `value` and returns the attribute;
// nothing and null when that text is "". An invalid name fails first, then a
// node that is not an element, with error 91.
XmlNodePtr AddXmlAttribute(const XmlNodePtr& node, std::string_view name, const Variant& value);

// CloneXmlChildNodes appends to `nodeTo` a copy of each node that
// `subNodeName` selects on `nodeFrom`, in document order: with all
// descendants when `deep`, else the element with its attributes only.
// `nodeTo` may belong to another document.
void CloneXmlChildNodes(const XmlNodePtr& nodeTo, const XmlNodePtr& nodeFrom,
                        std::string_view subNodeName, bool deep);

// CloneXmlAttributes copies to `nodeTo`, through AddXmlAttribute, every
// attribute of `nodeFrom` whose name equals `attribName` exactly, or every
// attribute when `attribName` is "".
void CloneXmlAttributes(const XmlNodePtr& nodeTo, const XmlNodePtr& nodeFrom,
                        std::string_view attribName);

}  // namespace oxitems
