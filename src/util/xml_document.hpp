// xml_document.hpp
//
// The XML document layer of the component: DOM documents and node handles
// over pugixml, with the services the component's XML code uses (load from
// text or file with a parse-error record, element/attribute/text creation,
// child and attribute access, appendChild/removeChild/cloneNode, XPath 1.0
// selectNodes/selectSingleNode, and the markup text of a node or document).
// Member names are the DOM's own (nodeName, appendChild, selectNodes, ...),
// so code written from a DOM description reads the same here.
//
// Not for: validation, DTDs, namespaces-aware processing, or fetching
// anything. Documents are parsed without loading or expanding anything
// external; a load is always synchronous.
//
// Ownership and lifetimes:
//   - Handles are shared objects (XmlNodePtr, XmlDocumentPtr) derived from
//     oxitems::Object, so a Variant can carry them. Every handle keeps the
//     storage of its document alive: a node stays readable as long as any
//     handle to it exists, even after its document handle is dropped.
//   - Nothing that a handle reaches is ever freed. A node removed by
//     removeChild or setText, or created or cloned and not yet appended, is
//     held: kept outside the document's tree, with its subtree, until it is
//     appended or no handle reaches into it. Held nodes are invisible to the
//     document: no selection, position, count or markup text of the tree
//     sees them. Their parentNode is null, and an expression evaluated on a
//     held node sees that node's own subtree only ("/" and "//" included).
//   - appendChild of a node of another document copies it in and returns the
//     copy; use the returned node afterwards. Within one document the node
//     itself moves and keeps its identity.
//   - loadXML/load give the document new storage; nodes taken from the old
//     content stay valid (they belong to the old storage) but are no longer
//     part of the document.
//   - Attribute handles name an attribute of an element: they read the
//     element's current attribute of that name. Once that attribute is
//     removed, the handle reads as a detached attribute holding the value it
//     had when the handle was made or last read.
//
// Errors (oxitems::Error, source "OxItemsList"): a name that is not a valid
// XML name fails with err::kXmlInvalidName naming it; an XPath expression that
// does not compile with err::kXmlBadXPath; a node put where it cannot go
// (removing a node that is not a child, a second document element, a node
// appended under itself) with err::kXmlHierarchy; a member that the node's
// type does not have (setting the value of an element, children of an
// attribute) with err::kXmlNotSupported. A failed load raises nothing: it
// returns false and parseError() tells why.
//
// Markup text: xml() of a document is `<?xml version="1.0" encoding="UTF-8"?>`
// followed by its nodes, no indentation, no line breaks added. Bytes that are
// not valid UTF-8 and code points XML 1.0 cannot carry are written as U+FFFD;
// TAB, LF and CR inside attribute values are written as character references.
// The DOM itself keeps the exact bytes it was given.
//
// Thread rules: a document and its nodes are used on one thread at a time.
// Different documents may be used on different threads at once. Compiled
// XPath expressions are cached per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/object.hpp"

namespace pugi {
struct xml_node_struct;
}

namespace oxitems {

// The layer's own error numbers (beside the standard ones of error.hpp).
namespace err {
inline constexpr int32_t kXmlInvalidName = 4101;   // a name that no XML element or attribute may have
inline constexpr int32_t kXmlBadXPath = 4102;      // an XPath expression that does not compile
inline constexpr int32_t kXmlHierarchy = 4103;     // a node put where it cannot go
inline constexpr int32_t kXmlNotSupported = 4104;  // a member the node's type does not have
}  // namespace err

// The class name under which the class registry creates an XmlDocument.
inline constexpr const char* kXmlDocumentClass = "Microsoft.XMLDOM";

// DOM node types (the numbers of the DOM).
enum class XmlNodeType : int32_t {
  kElement = 1,
  kAttribute = 2,
  kText = 3,
  kCData = 4,
  kProcessingInstruction = 7,
  kComment = 8,
  kDocument = 9,
  kDocumentType = 10,
};

class XmlNode;
class XmlDocument;
struct XmlDocumentState;  // the storage of one loaded or created document
struct XmlStore;          // one part of that storage
using XmlNodePtr = std::shared_ptr<XmlNode>;
using XmlDocumentPtr = std::shared_ptr<XmlDocument>;
// A node list: a snapshot, in document order; positions from 0.
using XmlNodeList = std::vector<XmlNodePtr>;

// The parse error of the last load. errorCode 0 means none. line and linepos
// are 1-based, linepos counts characters (code points) in the line, srcText is
// that whole line without its line break, and reason ends with CR LF.
struct XmlParseError {
  int32_t errorCode = 0;
  std::string reason;
  int32_t line = 0;
  int32_t linepos = 0;
  int64_t filepos = 0;  // byte offset of the error in the text
  std::string srcText;
};

// The attributes of one element, in their order. Cheap to copy; refers to the
// element, so changes show through every map of the same element.
class XmlAttributeMap {
 public:
  XmlAttributeMap() = default;
  int32_t length() const;
  // item returns the attribute at position `index` (from 0), or null.
  XmlNodePtr item(int32_t index) const;
  // getNamedItem returns the attribute named `name` (exact case), or null.
  XmlNodePtr getNamedItem(std::string_view name) const;
  // setNamedItem adds the attribute, or replaces the value of the one of the
  // same name in its place; returns the attribute now in the map.
  XmlNodePtr setNamedItem(const XmlNodePtr& attribute) const;
  // removeNamedItem removes the attribute named `name` and returns it, or
  // returns null without error when there is none.
  XmlNodePtr removeNamedItem(std::string_view name) const;
  // nodes returns every attribute, in map order.
  XmlNodeList nodes() const;

 private:
  friend class XmlNode;
  explicit XmlAttributeMap(XmlNodePtr element) : element_(std::move(element)) {}
  XmlNodePtr element_;
};

class XmlNode : public virtual Object {
 public:
  ~XmlNode() override;

  XmlNodeType nodeType() const;
  // nodeName: the element's or attribute's name, "#text", "#cdata-section",
  // "#comment", "#document", a processing instruction's target.
  std::string nodeName() const;
  // nodeValue: an attribute's value, the text of a text, CDATA, comment or
  // processing-instruction node; "" for elements and documents.
  std::string nodeValue() const;
  // setNodeValue sets the value of an attribute, text, CDATA, comment or
  // processing-instruction node; kXmlNotSupported for other types.
  void setNodeValue(std::string_view value);
  // text: for an element or document, the concatenated text of every
  // descendant text and CDATA node, with leading and trailing blanks, TABs,
  // CRs and LFs removed from the whole; for any other node its value, untrimmed.
  std::string text() const;
  // setText: for an element, its children become one text node holding
  // `value` (no child for ""); for other nodes the same as setNodeValue.
  void setText(std::string_view value);
  // nodeTypedValue: the typed value; nodes carry no data types here, so this
  // is text().
  std::string nodeTypedValue() const;

  // parentNode: null for a document, an attribute, and a held node (removed,
  // or created and not yet appended); the document for its top-level nodes.
  XmlNodePtr parentNode() const;
  // ownerDocument: the document the node belongs to; null for a document.
  XmlDocumentPtr ownerDocument() const;

  XmlNodePtr firstChild() const;
  XmlNodePtr lastChild() const;
  XmlNodePtr nextSibling() const;
  XmlNodePtr previousSibling() const;
  bool hasChildNodes() const;
  // childNodes returns the children in order (a snapshot). To visit children
  // while changing them, walk firstChild/nextSibling instead.
  XmlNodeList childNodes() const;

  // attributes: the attribute map of an element (empty for other nodes).
  XmlAttributeMap attributes() const;
  // getAttribute returns the value of the attribute `name`, or nullopt.
  std::optional<std::string> getAttribute(std::string_view name) const;
  // setAttribute adds or replaces the attribute `name` of an element.
  void setAttribute(std::string_view name, std::string_view value);
  // putAttribute adds or replaces the attribute `name` of an element and
  // returns its handle: the outcome and errors of attributes().setNamedItem
  // of an attribute made by createAttribute(name) holding `value`, without
  // making that attribute first.
  XmlNodePtr putAttribute(std::string_view name, std::string_view value);
  // removeAttribute removes the attribute `name`; no error when absent.
  void removeAttribute(std::string_view name);
  // getAttributeNode returns the attribute `name` of an element, or null.
  XmlNodePtr getAttributeNode(std::string_view name) const;

  // appendChild appends `child` as the last child and returns the node now in
  // the tree: `child` itself when it belongs to this document (moved from
  // wherever it was), else a deep copy of it. An attribute child fails with
  // kXmlHierarchy, a document child is taken as its document element, null
  // fails with 91.
  XmlNodePtr appendChild(const XmlNodePtr& child);
  // appendElement appends a new element `name` holding one text node with
  // `text` (no child for "") and returns it: the outcome and errors of
  // createElement(name), setText(text) and appendChild of that element,
  // without the element being held first.
  XmlNodePtr appendElement(std::string_view name, std::string_view text);
  // appendTextElement is appendElement without a handle for the new element.
  void appendTextElement(std::string_view name, std::string_view text);
  // appendCopy appends a copy of `node` (of any document) as the last child
  // and returns the copy: with every descendant when `deep`, else an element
  // with its attributes only; `node` stays where it is. The same outcome as
  // appendChild(node->cloneNode(deep)) without a held clone left behind.
  XmlNodePtr appendCopy(const XmlNodePtr& node, bool deep);
  // appendCopiesOf appends a copy of every node that `xpath` selects from
  // `source` (any document), in order: the same outcome as appendCopy of
  // each node of source.selectNodes(xpath), without a handle per node.
  void appendCopiesOf(const XmlNode& source, std::string_view xpath, bool deep);
  // removeChild detaches a direct child and returns it; a node that is not a
  // child fails with kXmlHierarchy. The node stays readable.
  XmlNodePtr removeChild(const XmlNodePtr& child);
  // removeChildren removes the nodes that `xpath` selects, in order: the
  // outcome and errors of removeChild of each node of selectNodes(xpath)
  // (those before a node that is not a child are removed), without a handle
  // per node, so that a removed node no handle reaches is freed at once.
  void removeChildren(std::string_view xpath);
  // cloneNode returns a copy in the same document, not yet appended: with
  // `deep` every descendant, else an element with its attributes only.
  XmlNodePtr cloneNode(bool deep) const;

  // selectNodes evaluates an XPath 1.0 expression with this node as context
  // and returns the nodes in document order. For a held node (see above),
  // "/" and "//" reach only the held subtree it sits in.
  XmlNodeList selectNodes(std::string_view xpath) const;
  // selectSingleNode returns the first node in document order, or null.
  XmlNodePtr selectSingleNode(std::string_view xpath) const;

  // selectText reads the node that selectSingleNode(xpath) returns without
  // making a handle for it: sets `text` to its text() and returns its type,
  // or returns nullopt (leaving `text` alone) when nothing is selected.
  std::optional<XmlNodeType> selectText(std::string_view xpath, std::string& text) const;

  // xml returns the markup text of the node (see the file comment).
  std::string xml() const;
  // write_xml hands the same bytes to `write` in pieces gathered in one
  // fixed buffer (64 KiB each but the last), so a large document is never
  // held as one text. An exception from `write` ends the writing and passes
  // through.
  void write_xml(const std::function<void(std::string_view piece)>& write) const;

  // isSameNode tells whether two handles refer to one node.
  bool isSameNode(const XmlNodePtr& other) const;

 protected:
  XmlNode(std::shared_ptr<XmlDocumentState> state, pugi::xml_node_struct* node);

 private:
  friend class XmlDocument;
  friend class XmlAttributeMap;
  friend struct XmlNodeAccess;

  // copy_in appends a copy of `node` (an element or a value node, of any
  // document) as the last child after the insertion checks; returns the copy.
  pugi::xml_node_struct* copy_in(pugi::xml_node_struct* node, bool deep);

  std::shared_ptr<XmlDocumentState> state_;
  pugi::xml_node_struct* node_ = nullptr;  // the node; for an attribute its element, null while detached
  bool is_attribute_ = false;
  std::string attribute_name_;             // attributes only
  mutable std::string attribute_value_;    // attributes only: the value when not in any element
  XmlStore* store_ = nullptr;              // the store of the node (see the source), when listed
  XmlNode* store_prev_ = nullptr;          // the handles into that store, linked
  XmlNode* store_next_ = nullptr;
};

class XmlDocument : public XmlNode {
 public:
  // create makes an empty document.
  static XmlDocumentPtr create();
  ~XmlDocument() override;

  // loadXML replaces the content with the document parsed from `text`.
  // Returns false on a parse error (parseError() tells it); the document is
  // then empty. Text beginning with a UTF-8 byte-order mark is accepted.
  bool loadXML(std::string_view text);
  // load is loadXML of the bytes of a file; a file that cannot be read is a
  // parse error too.
  bool load(const std::string& path);
  const XmlParseError& parseError() const { return parse_error_; }

  // documentElement: the root element, or null.
  XmlNodePtr documentElement() const;

  // Node creation: the new node belongs to this document and is held until
  // appended. An invalid name fails with kXmlInvalidName.
  XmlNodePtr createElement(std::string_view name);
  XmlNodePtr createAttribute(std::string_view name);
  XmlNodePtr createTextNode(std::string_view text);

  // Settings of the original DOM, kept for the code that sets them: loads are
  // synchronous whatever async says, externals are never resolved and nothing
  // is validated. setProperty accepts "SelectionLanguage" = "XPath" (the only
  // language) and "SelectionNamespaces"; anything else fails with
  // kXmlNotSupported.
  void setAsync(bool value) { async_ = value; }
  bool async() const { return async_; }
  void setResolveExternals(bool value) { resolve_externals_ = value; }
  void setValidateOnParse(bool value) { validate_on_parse_ = value; }
  void setProperty(std::string_view name, std::string_view value);

 protected:
  explicit XmlDocument(std::shared_ptr<XmlDocumentState> state);

 private:
  friend struct XmlNodeAccess;
  bool load_text(std::string_view text);

  XmlParseError parse_error_;
  bool async_ = true;
  bool resolve_externals_ = false;
  bool validate_on_parse_ = false;
};

// is_xml_name tells whether `name` is a valid XML 1.0 Name (colons allowed).
bool is_xml_name(std::string_view name);

// create_xml_document_object is the class registry's factory of kXmlDocumentClass.
std::shared_ptr<Object> create_xml_document_object();

}  // namespace oxitems
