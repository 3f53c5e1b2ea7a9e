// xml_document.cpp
//
// The DOM layer over pugixml. Each document's storage (XmlDocumentState) is a
// pugixml document (the tree) plus the text it was parsed from (parsed in
// place), and one small pugixml document (a store) for each held subtree:
// removed, created or cloned and not appended. XPath and the markup writer
// therefore never meet a held node in the tree, and an expression on a held
// node sees its own subtree only. pugixml moves nodes only within one
// document, so a subtree that goes from a store to another is copied, and
// each store's list of the handles into it lets them follow the copy. No node that a
// handle reaches is ever freed; a store goes once no handle reaches into it.
// Attribute handles go by name, so the attributes pugixml frees are never
// pointed at.
#include "util/xml_document.hpp"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <unordered_map>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "util/xml_markup_writer.hpp"
#include "util/xml_parse_checks.hpp"

namespace oxitems {

// One pugixml document of a document's storage (its tree, or one held
// subtree) and the handles that reach into it: linked through the handles
// themselves, which costs nothing per handle, and indexed by node too once
// the store has had so many that a walk of the list would be slow. A store
// never moves in memory; handles point at theirs.
struct XmlStore {
  using Index = std::unordered_multimap<pugi::xml_node_struct*, XmlNode*>;
  pugi::xml_document doc;
  size_t handles = 0;
  XmlNode* first = nullptr;
  std::unique_ptr<Index> index;
};

struct XmlDocumentState {
  std::unique_ptr<XmlStore> tree = std::make_unique<XmlStore>();  // the document proper
  // Held subtrees (removed, created or cloned and not appended), one store
  // each, by the store's document node. A store goes as soon as no handle
  // reaches into it.
  std::unordered_map<pugi::xml_node_struct*, std::unique_ptr<XmlStore>> held;
  std::string buffer;                      // the parsed text; pugixml's strings point into it
  std::weak_ptr<XmlDocument> owner;        // the document handle, while one exists

  pugi::xml_node document_node() const { return tree->doc; }
  bool in_tree(pugi::xml_node n) const { return n.root() == document_node(); }
  // The store the node belongs to.
  XmlStore& store_of(pugi::xml_node n) {
    pugi::xml_node_struct* root = n.root().internal_object();
    return root == tree->doc.internal_object() ? *tree : *held.at(root);
  }
  // A new empty held store; returns its document node.
  pugi::xml_node new_store() {
    auto store = std::make_unique<XmlStore>();
    pugi::xml_node root = store->doc;
    held.emplace(root.internal_object(), std::move(store));
    return root;
  }
  // Gives up a held store that no handle reaches any more.
  void release_if_unreached(pugi::xml_node_struct* store_root) {
    auto it = held.find(store_root);
    if (it != held.end() && it->second->handles == 0) held.erase(it);
  }
};

namespace {

[[noreturn]] void raise_layer_error(int32_t number, const std::string& description) {
  throw Error(number, kDefaultSource, description);
}

void require_name(std::string_view name) {
  if (!is_xml_name(name))
    raise_layer_error(err::kXmlInvalidName, "'" + std::string(name) + "' is not a valid XML name");
}

bool is_xml_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim_xml_whitespace(std::string s) {
  size_t begin = 0, end = s.size();
  while (begin < end && is_xml_whitespace(s[begin])) ++begin;
  while (end > begin && is_xml_whitespace(s[end - 1])) --end;
  if (begin == 0 && end == s.size()) return s;
  return s.substr(begin, end - begin);
}

// free_subtree removes `top` from its parent and frees it with every
// descendant, leaves first: pugixml frees a subtree by recursion, which a
// deep one (parsing takes any depth) would carry past the end of the stack.
void free_subtree(pugi::xml_node top) {
  pugi::xml_node n = top;
  for (;;) {
    while (pugi::xml_node child = n.first_child()) n = child;
    if (n == top) break;
    pugi::xml_node parent = n.parent();
    parent.remove_child(n);
    n = parent;
  }
  top.parent().remove_child(top);
}

// Compiled XPath expressions, per thread, bounded: the component asks the
// same few dozen over and over.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

const pugi::xpath_query& compiled_query(std::string_view expression) {
  constexpr size_t kMaxCached = 512;
  thread_local std::unordered_map<std::string, std::unique_ptr<pugi::xpath_query>, StringHash,
                                  std::equal_to<>>
      cache;
  auto it = cache.find(expression);
  if (it != cache.end()) return *it->second;
  std::unique_ptr<pugi::xpath_query> query;
  std::string text(expression);
  try {
    query = std::make_unique<pugi::xpath_query>(text.c_str());
  } catch (const pugi::xpath_exception& e) {
    raise_layer_error(err::kXmlBadXPath,
                      "XPath expression '" + text + "' does not compile: " + e.what());
  }
  if (query->return_type() != pugi::xpath_type_node_set)
    raise_layer_error(err::kXmlBadXPath,
                      "XPath expression '" + text + "' does not select nodes");
  if (cache.size() >= kMaxCached) cache.clear();
  return *cache.emplace(std::move(text), std::move(query)).first->second;
}

// collect_text appends the text of every text and CDATA node below `node`,
// in document order, walking by the tree's own links (no recursion, so any
// depth is gathered in a fixed amount of stack).
void collect_text(pugi::xml_node node, std::string& out) {
  pugi::xml_node n = node.first_child();
  while (n) {
    switch (n.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata: out += n.value(); break;
      case pugi::node_element:
        if (n.first_child()) {
          n = n.first_child();
          continue;
        }
        break;
      default: break;
    }
    while (!n.next_sibling()) {
      n = n.parent();
      if (n == node) return;
    }
    n = n.next_sibling();
  }
}

XmlNodeType dom_type(pugi::xml_node_type type) {
  switch (type) {
    case pugi::node_element: return XmlNodeType::kElement;
    case pugi::node_pcdata: return XmlNodeType::kText;
    case pugi::node_cdata: return XmlNodeType::kCData;
    case pugi::node_comment: return XmlNodeType::kComment;
    case pugi::node_pi:
    case pugi::node_declaration: return XmlNodeType::kProcessingInstruction;
    case pugi::node_doctype: return XmlNodeType::kDocumentType;
    default: return XmlNodeType::kDocument;
  }
}

bool is_value_node(pugi::xml_node_type type) {
  return type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_comment ||
         type == pugi::node_pi;
}

}  // namespace

// ---- handle access ----------------------------------------------------------

struct XmlNodeAccess {
  struct Node : XmlNode {
    Node(std::shared_ptr<XmlDocumentState> state, pugi::xml_node_struct* node)
        : XmlNode(std::move(state), node) {}
  };
  struct Document : XmlDocument {
    explicit Document(std::shared_ptr<XmlDocumentState> state) : XmlDocument(std::move(state)) {}
  };

  static XmlDocumentPtr document_of(const std::shared_ptr<XmlDocumentState>& state) {
    if (auto existing = state->owner.lock()) return existing;
    XmlDocumentPtr doc = std::make_shared<Document>(state);
    state->owner = doc;
    return doc;
  }

  static XmlNodePtr wrap(const std::shared_ptr<XmlDocumentState>& state, pugi::xml_node node) {
    if (!node) return nullptr;
    if (node.type() == pugi::node_document) return document_of(state);
    return std::make_shared<Node>(state, node.internal_object());
  }

  // attribute makes an attribute handle: of the element's attribute `name`
  // (its value noted, so the handle still reads it after a removal), or of a
  // detached attribute holding `value` when `element` is null.
  static XmlNodePtr attribute(const std::shared_ptr<XmlDocumentState>& state,
                              pugi::xml_node_struct* element, std::string name,
                              std::string value = {}) {
    auto handle = std::make_shared<Node>(state, element);
    handle->is_attribute_ = true;
    if (element) {
      if (pugi::xml_attribute a = pugi::xml_node(element).attribute(name.c_str())) value = a.value();
    }
    handle->attribute_name_ = std::move(name);
    handle->attribute_value_ = std::move(value);
    return handle;
  }

  static pugi::xml_node node(const XmlNode& n) { return pugi::xml_node(n.node_); }
  static const std::shared_ptr<XmlDocumentState>& state(const XmlNode& n) { return n.state_; }
  static bool is_attribute(const XmlNode& n) { return n.is_attribute_; }
  static const std::string& attribute_name(const XmlNode& n) { return n.attribute_name_; }

  // The element's attribute named like the handle, or a null attribute.
  static pugi::xml_attribute bound_attribute(const XmlNode& n) {
    if (!n.is_attribute_ || !n.node_) return {};
    return pugi::xml_node(n.node_).attribute(n.attribute_name_.c_str());
  }

  static std::string attribute_value(const XmlNode& n) {
    pugi::xml_attribute a = bound_attribute(n);
    if (a) n.attribute_value_ = a.value();
    return n.attribute_value_;
  }

  // bind places a detached attribute handle on an element.
  static void bind(XmlNode& n, pugi::xml_node_struct* element) {
    n.node_ = element;
    enlist(n);
  }

  // select evaluates `xpath` with `n` as context: the nodes in document
  // order. A held node's expressions see its own store only.
  static std::vector<pugi::xpath_node> select(const XmlNode& n, std::string_view xpath) {
    const pugi::xpath_query& query = compiled_query(xpath);
    std::vector<pugi::xpath_node> list;
    pugi::xpath_node context;
    if (n.is_attribute_) {
      pugi::xml_attribute a = bound_attribute(n);
      if (!a) return list;
      context = pugi::xpath_node(a, pugi::xml_node(n.node_));
    } else {
      context = pugi::xpath_node(pugi::xml_node(n.node_));
    }
    pugi::xpath_node_set found = query.evaluate_node_set(context);
    found.sort();
    list.reserve(found.size());
    const pugi::xml_node tree = n.state_->document_node();
    for (const pugi::xpath_node& x : found) {
      // "/" of a held node is its store's document node, which no handle shows.
      if (!x.attribute() && x.node().type() == pugi::node_document && x.node() != tree) continue;
      list.push_back(x);
    }
    return list;
  }

  // first evaluates `xpath` with `n` as context and returns the first node
  // in document order, or a null node.
  static pugi::xpath_node first(const XmlNode& n, std::string_view xpath) {
    if (!n.is_attribute_ && n.state_->in_tree(pugi::xml_node(n.node_)))
      return compiled_query(xpath).evaluate_node(pugi::xpath_node(pugi::xml_node(n.node_)));
    const std::vector<pugi::xpath_node> found = select(n, xpath);
    return found.empty() ? pugi::xpath_node() : found.front();
  }

  // enlist and delist keep the handle lists of the stores (a handle counts in
  // the store of its node; an attribute handle in that of its element). A
  // document handle is not listed: its node never moves to another store.
  static bool listed(const XmlNode& n) {
    return n.node_ && n.node_ != n.state_->tree->doc.internal_object();
  }
  // link adds the handle to the store's list and index. The index entry,
  // the only step that allocates, comes first: when memory runs out nothing
  // has changed.
  static void link(XmlStore& store, XmlNode& n) {
    if (store.index) store.index->emplace(n.node_, &n);
    attach(store, n);
  }
  static void attach(XmlStore& store, XmlNode& n) {
    n.store_ = &store;
    n.store_prev_ = nullptr;
    n.store_next_ = store.first;
    if (store.first) store.first->store_prev_ = &n;
    store.first = &n;
    ++store.handles;
  }
  static void unlink(XmlStore& store, XmlNode& n) {
    if (n.store_prev_) {
      n.store_prev_->store_next_ = n.store_next_;
    } else {
      store.first = n.store_next_;
    }
    if (n.store_next_) n.store_next_->store_prev_ = n.store_prev_;
    n.store_ = nullptr;
    n.store_prev_ = n.store_next_ = nullptr;
    --store.handles;
    if (store.index) {
      auto [it, end] = store.index->equal_range(n.node_);
      while (it != end && it->second != &n) ++it;
      if (it != end) store.index->erase(it);
    }
  }
  static void enlist(XmlNode& n) {
    if (listed(n)) link(n.state_->store_of(pugi::xml_node(n.node_)), n);
  }
  static void delist(XmlNode& n) {
    XmlStore* store = n.store_;
    if (!store) return;
    unlink(*store, n);
    if (store->handles == 0 && store != n.state_->tree.get())
      n.state_->held.erase(store->doc.internal_object());
  }

  // Above this many handles a store is indexed before its handles are sought.
  static constexpr size_t kListedOnly = 32;

  // index is built whole before it is put in place: a partial index would
  // hide handles from handles_in.
  static void index(XmlStore& store) {
    auto index = std::make_unique<XmlStore::Index>();
    index->reserve(store.handles);
    for (XmlNode* h = store.first; h; h = h->store_next_) index->emplace(h->node_, h);
    store.index = std::move(index);
  }

  // Calls visit(a, b) for every node `a` of the subtree of `from` with the
  // node `b` at the same place in `to`, in document order, until it returns
  // false. `to` is null to walk `from` alone.
  template <class Visit>
  static void walk_alongside(pugi::xml_node from, pugi::xml_node to, Visit visit) {
    pugi::xml_node a = from, b = to;
    for (;;) {
      if (!visit(a, b)) return;
      if (a.first_child()) {
        a = a.first_child(), b = b.first_child();
        continue;
      }
      while (a != from && !a.next_sibling()) a = a.parent(), b = b.parent();
      if (a == from) return;
      a = a.next_sibling(), b = b.next_sibling();
    }
  }

  static bool within(pugi::xml_node node, pugi::xml_node top) {
    for (; node; node = node.parent()) {
      if (node == top) return true;
    }
    return false;
  }

  // handles_in returns the handles of the nodes in the subtree of `top`.
  static std::vector<XmlNode*> handles_in(XmlStore& store, pugi::xml_node top) {
    std::vector<XmlNode*> found;
    if (store.handles == 0) return found;
    if (!store.index && store.handles > kListedOnly) index(store);
    if (!store.index) {
      for (XmlNode* h = store.first; h; h = h->store_next_) {
        if (within(pugi::xml_node(h->node_), top)) found.push_back(h);
      }
      return found;
    }
    walk_alongside(top, pugi::xml_node(), [&](pugi::xml_node a, pugi::xml_node) {
      auto [it, end] = store.index->equal_range(a.internal_object());
      for (; it != end; ++it) found.push_back(it->second);
      return found.size() < store.handles;
    });
    return found;
  }

  // repoint makes every handle of a node in the subtree of `from` a handle of
  // the node at the same place in `to`, an exact copy of it in another store.
  static void repoint(XmlDocumentState& state, pugi::xml_node from, pugi::xml_node to) {
    XmlStore& source = state.store_of(from);
    const std::vector<XmlNode*> moving = handles_in(source, from);
    if (moving.empty()) return;
    std::unordered_map<pugi::xml_node_struct*, pugi::xml_node_struct*> place;
    for (XmlNode* h : moving) place.emplace(h->node_, nullptr);
    size_t placed = 0;
    walk_alongside(from, to, [&](pugi::xml_node a, pugi::xml_node b) {
      auto it = place.find(a.internal_object());
      if (it != place.end()) it->second = b.internal_object(), ++placed;
      return placed < place.size();
    });
    XmlStore& target = state.store_of(to);
    // Each handle moves whole or not at all: its index entry in the target
    // (which may fail for want of memory) is made before it leaves the source.
    for (XmlNode* h : moving) {
      pugi::xml_node_struct* const copy = place.at(h->node_);
      if (target.index) target.index->emplace(copy, h);
      unlink(source, *h);
      h->node_ = copy;
      attach(target, *h);
    }
  }

  // reached tells whether a handle names a node in the subtree of `node`.
  static bool reached(XmlDocumentState& state, pugi::xml_node node) {
    return !handles_in(state.store_of(node), node).empty();
  }

  // relocate moves `node` to the end of `parent` in another store of the same
  // state: pugixml moves nodes only within one document, so the subtree is
  // copied over, its handles follow the copy, and the original is freed.
  static pugi::xml_node relocate(XmlDocumentState& state, pugi::xml_node node, pugi::xml_node parent) {
    pugi::xml_node copy = parent.append_copy(node);
    if (!copy) raise_layer_error(err::kXmlHierarchy, "the node cannot be appended here");
    repoint(state, node, copy);
    pugi::xml_node_struct* old_root = node.root().internal_object();
    free_subtree(node);
    state.release_if_unreached(old_root);
    return copy;
  }

  // hold moves `node` out of wherever it is into a store of its own.
  static void hold(XmlDocumentState& state, pugi::xml_node node) {
    pugi::xml_node store = state.new_store();
    try {
      relocate(state, node, store);
    } catch (...) {
      state.release_if_unreached(store.internal_object());
      throw;
    }
  }

  // handle makes the handle of a selected node.
  static XmlNodePtr handle(const XmlNode& n, const pugi::xpath_node& x) {
    if (x.attribute()) return attribute(n.state_, x.parent().internal_object(), x.attribute().name());
    return wrap(n.state_, x.node());
  }
};

using Access = XmlNodeAccess;

namespace {

XmlNode& require(const XmlNodePtr& node) {
  if (!node) raise_error(err::kObjectNotSet);
  return *node;
}

void require_element(pugi::xml_node n, const char* what) {
  if (n.type() != pugi::node_element)
    raise_layer_error(err::kXmlNotSupported, std::string(what) + " needs an element");
}

// Sets the attribute `name` of an element, adding it (name checked) when absent.
// The value is stored up to its first zero byte, as a C string would be.
void put_attribute(pugi::xml_node element, const std::string& name, std::string_view value) {
  pugi::xml_attribute a = element.attribute(name.c_str());
  if (!a) {
    require_name(name);
    a = element.append_attribute(name.c_str());
  }
  const std::string_view stored = value.substr(0, value.find('\0'));
  a.set_value(stored.data(), stored.size());
}

}  // namespace

// ---- XmlAttributeMap ------------------------------------------------------

int32_t XmlAttributeMap::length() const {
  if (!element_) return 0;
  int32_t count = 0;
  for (pugi::xml_attribute a = Access::node(*element_).first_attribute(); a; a = a.next_attribute())
    ++count;
  return count;
}

XmlNodePtr XmlAttributeMap::item(int32_t index) const {
  if (!element_ || index < 0) return nullptr;
  for (pugi::xml_attribute a = Access::node(*element_).first_attribute(); a; a = a.next_attribute()) {
    if (index-- == 0)
      return Access::attribute(Access::state(*element_), Access::node(*element_).internal_object(),
                               a.name());
  }
  return nullptr;
}

XmlNodePtr XmlAttributeMap::getNamedItem(std::string_view name) const {
  if (!element_) return nullptr;
  return element_->getAttributeNode(name);
}

XmlNodePtr XmlAttributeMap::setNamedItem(const XmlNodePtr& attribute) const {
  XmlNode& attr = require(attribute);
  if (!element_) raise_layer_error(err::kXmlNotSupported, "setNamedItem needs an element");
  if (!Access::is_attribute(attr))
    raise_layer_error(err::kXmlHierarchy, "only an attribute can go into an attribute map");
  pugi::xml_node element = Access::node(*element_);
  const std::string name = Access::attribute_name(attr);
  put_attribute(element, name, Access::attribute_value(attr));
  const bool detached = !Access::node(attr);
  if (detached && Access::state(attr) == Access::state(*element_)) {
    Access::bind(*attribute, element.internal_object());
    return attribute;
  }
  return Access::attribute(Access::state(*element_), element.internal_object(), name);
}

XmlNodePtr XmlAttributeMap::removeNamedItem(std::string_view name) const {
  if (!element_) return nullptr;
  pugi::xml_node element = Access::node(*element_);
  std::string key(name);
  pugi::xml_attribute a = element.attribute(key.c_str());
  if (!a) return nullptr;
  std::string value = a.value();
  element.remove_attribute(a);
  return Access::attribute(Access::state(*element_), nullptr, std::move(key), std::move(value));
}

XmlNodeList XmlAttributeMap::nodes() const {
  XmlNodeList list;
  if (!element_) return list;
  pugi::xml_node element = Access::node(*element_);
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    list.push_back(Access::attribute(Access::state(*element_), element.internal_object(), a.name()));
  return list;
}

// ---- XmlNode -----------------------------------------------------------------

XmlNode::XmlNode(std::shared_ptr<XmlDocumentState> state, pugi::xml_node_struct* node)
    : state_(std::move(state)), node_(node) {
  Access::enlist(*this);
}

XmlNode::~XmlNode() { Access::delist(*this); }

XmlNodeType XmlNode::nodeType() const {
  if (is_attribute_) return XmlNodeType::kAttribute;
  return dom_type(pugi::xml_node(node_).type());
}

std::string XmlNode::nodeName() const {
  if (is_attribute_) return attribute_name_;
  pugi::xml_node n(node_);
  switch (n.type()) {
    case pugi::node_element:
    case pugi::node_pi:
    case pugi::node_declaration: return n.name();
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_doctype: return n.value();
    default: return "#document";
  }
}

std::string XmlNode::nodeValue() const {
  if (is_attribute_) return Access::attribute_value(*this);
  pugi::xml_node n(node_);
  return is_value_node(n.type()) ? std::string(n.value()) : std::string();
}

void XmlNode::setNodeValue(std::string_view value) {
  if (is_attribute_) {
    if (pugi::xml_attribute a = Access::bound_attribute(*this)) {
      a.set_value(std::string(value).c_str());
    } else {
      attribute_value_ = std::string(value);
    }
    return;
  }
  pugi::xml_node n(node_);
  if (!is_value_node(n.type()))
    raise_layer_error(err::kXmlNotSupported, "the value of a " + nodeName() + " node cannot be set");
  n.set_value(std::string(value).c_str());
}

namespace {
// The text() of a node that is not an attribute.
std::string node_text(pugi::xml_node n) {
  if (n.type() != pugi::node_element && n.type() != pugi::node_document) return n.value();
  // The usual case, an element holding one text node, needs no concatenation.
  pugi::xml_node first = n.first_child();
  if (first && !first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
    return trim_xml_whitespace(first.value());
  std::string out;
  collect_text(n, out);
  return trim_xml_whitespace(std::move(out));
}
}  // namespace

std::string XmlNode::text() const {
  if (is_attribute_) return Access::attribute_value(*this);
  return node_text(pugi::xml_node(node_));
}

void XmlNode::setText(std::string_view value) {
  if (is_attribute_) {
    setNodeValue(value);
    return;
  }
  pugi::xml_node n(node_);
  if (n.type() != pugi::node_element) {
    if (n.type() == pugi::node_document)
      raise_layer_error(err::kXmlNotSupported, "the text of a document cannot be set");
    setNodeValue(value);
    return;
  }
  // A child that a handle still reaches is held; the others are freed.
  while (pugi::xml_node child = n.first_child()) {
    if (Access::reached(*state_, child)) {
      Access::hold(*state_, child);
    } else {
      free_subtree(child);
    }
  }
  if (!value.empty()) n.append_child(pugi::node_pcdata).set_value(std::string(value).c_str());
}

std::string XmlNode::nodeTypedValue() const { return text(); }

XmlNodePtr XmlNode::parentNode() const {
  if (is_attribute_) return nullptr;
  pugi::xml_node parent = pugi::xml_node(node_).parent();
  // The top of a held subtree sits in a store's document node.
  if (!parent || (parent.type() == pugi::node_document && parent != state_->document_node()))
    return nullptr;
  return Access::wrap(state_, parent);
}

XmlDocumentPtr XmlNode::ownerDocument() const {
  if (!is_attribute_ && pugi::xml_node(node_).type() == pugi::node_document) return nullptr;
  return Access::document_of(state_);
}

XmlNodePtr XmlNode::firstChild() const {
  if (is_attribute_) return nullptr;
  return Access::wrap(state_, pugi::xml_node(node_).first_child());
}

XmlNodePtr XmlNode::lastChild() const {
  if (is_attribute_) return nullptr;
  return Access::wrap(state_, pugi::xml_node(node_).last_child());
}

// The top of a held subtree is alone in its store: it has no siblings.
XmlNodePtr XmlNode::nextSibling() const {
  if (is_attribute_) return nullptr;
  return Access::wrap(state_, pugi::xml_node(node_).next_sibling());
}

XmlNodePtr XmlNode::previousSibling() const {
  if (is_attribute_) return nullptr;
  return Access::wrap(state_, pugi::xml_node(node_).previous_sibling());
}

bool XmlNode::hasChildNodes() const {
  if (is_attribute_) return false;
  return bool(pugi::xml_node(node_).first_child());
}

XmlNodeList XmlNode::childNodes() const {
  XmlNodeList list;
  if (is_attribute_) return list;
  for (pugi::xml_node c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling())
    list.push_back(Access::wrap(state_, c));
  return list;
}

XmlAttributeMap XmlNode::attributes() const {
  if (is_attribute_ || pugi::xml_node(node_).type() != pugi::node_element) return XmlAttributeMap();
  return XmlAttributeMap(Access::wrap(state_, pugi::xml_node(node_)));
}

std::optional<std::string> XmlNode::getAttribute(std::string_view name) const {
  if (is_attribute_) return std::nullopt;
  pugi::xml_attribute a = pugi::xml_node(node_).attribute(std::string(name).c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

void XmlNode::setAttribute(std::string_view name, std::string_view value) {
  if (is_attribute_) raise_layer_error(err::kXmlNotSupported, "an attribute has no attributes");
  pugi::xml_node n(node_);
  require_element(n, "setAttribute");
  put_attribute(n, std::string(name), value);
}

XmlNodePtr XmlNode::putAttribute(std::string_view name, std::string_view value) {
  require_name(name);
  pugi::xml_node n(node_);
  if (is_attribute_ || n.type() != pugi::node_element)
    raise_layer_error(err::kXmlNotSupported, "setNamedItem needs an element");
  std::string key(name);
  put_attribute(n, key, value);
  auto handle = std::make_shared<Access::Node>(state_, node_);
  handle->is_attribute_ = true;
  handle->attribute_name_ = std::move(key);
  handle->attribute_value_ = n.attribute(handle->attribute_name_.c_str()).value();
  return handle;
}

void XmlNode::removeAttribute(std::string_view name) {
  if (is_attribute_) return;
  pugi::xml_node n(node_);
  if (pugi::xml_attribute a = n.attribute(std::string(name).c_str())) n.remove_attribute(a);
}

XmlNodePtr XmlNode::getAttributeNode(std::string_view name) const {
  if (is_attribute_) return nullptr;
  pugi::xml_node n(node_);
  std::string key(name);
  if (!n.attribute(key.c_str())) return nullptr;
  return Access::attribute(state_, node_, std::move(key));
}

namespace {

// The node that appending `child` inserts: a document stands for its
// document element. Attributes cannot be inserted.
pugi::xml_node insertable(const XmlNode& child, pugi::xml_node node) {
  if (child.nodeType() == XmlNodeType::kAttribute)
    raise_layer_error(err::kXmlHierarchy, "an attribute cannot be appended as a child");
  if (node.type() != pugi::node_document) return node;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return c;
  }
  raise_layer_error(err::kXmlHierarchy, "the document to append has no document element");
}

// Fails unless `node` may become the last child of `parent`.
void check_insert(pugi::xml_node parent, pugi::xml_node node, const XmlNode& parent_handle) {
  if (parent.type() != pugi::node_element && parent.type() != pugi::node_document)
    raise_layer_error(err::kXmlHierarchy, "a " + parent_handle.nodeName() + " node cannot have children");
  if (parent.type() != pugi::node_document) return;
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
    raise_layer_error(err::kXmlHierarchy, "text cannot stand outside the document element");
  if (node.type() != pugi::node_element) return;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && c != node)
      raise_layer_error(err::kXmlHierarchy, "a document can hold only one document element");
  }
}

}  // namespace

XmlNodePtr XmlNode::appendChild(const XmlNodePtr& child_handle) {
  XmlNode& child = require(child_handle);
  if (is_attribute_) raise_layer_error(err::kXmlHierarchy, "an attribute cannot have children");
  pugi::xml_node parent(node_);
  pugi::xml_node moved = insertable(child, pugi::xml_node(child.node_));
  check_insert(parent, moved, *this);
  if (child.state_ != state_) {
    pugi::xml_node copy = parent.append_copy(moved);
    if (!copy) raise_layer_error(err::kXmlHierarchy, "the node cannot be appended here");
    return Access::wrap(state_, copy);
  }
  const bool is_child = moved.internal_object() == child.node_;
  if (parent.root() != moved.root()) {
    // Between the tree and a held store, or two held stores.
    moved = Access::relocate(*state_, moved, parent);
  } else {
    for (pugi::xml_node a = parent; a; a = a.parent()) {
      if (a == moved) raise_layer_error(err::kXmlHierarchy, "a node cannot be appended under itself");
    }
    if (!parent.append_move(moved)) raise_layer_error(err::kXmlHierarchy, "the node cannot be appended here");
  }
  return is_child ? child_handle : Access::wrap(state_, moved);
}

namespace {

// append_text_element appends an element holding `text` to the element `parent`.
pugi::xml_node append_text_element(pugi::xml_node parent, std::string_view name, std::string_view text) {
  pugi::xml_node element = parent.append_child(std::string(name).c_str());
  // The text is stored up to its first zero byte, as a C string would be.
  if (!text.empty()) {
    const std::string_view stored = text.substr(0, text.find('\0'));
    element.append_child(pugi::node_pcdata).set_value(stored.data(), stored.size());
  }
  return element;
}

}  // namespace

XmlNodePtr XmlNode::appendElement(std::string_view name, std::string_view text) {
  require_name(name);
  if (is_attribute_) raise_layer_error(err::kXmlHierarchy, "an attribute cannot have children");
  pugi::xml_node parent(node_);
  if (parent.type() != pugi::node_element) {
    // A document takes one document element: its checks are appendChild's own.
    XmlNodePtr element = Access::document_of(state_)->createElement(name);
    element->setText(text);
    return appendChild(element);
  }
  return Access::wrap(state_, append_text_element(parent, name, text));
}

void XmlNode::appendTextElement(std::string_view name, std::string_view text) {
  require_name(name);
  pugi::xml_node parent(node_);
  if (is_attribute_ || parent.type() != pugi::node_element) {
    appendElement(name, text);  // its checks and errors
    return;
  }
  append_text_element(parent, name, text);
}

XmlNodePtr XmlNode::appendCopy(const XmlNodePtr& node_handle, bool deep) {
  XmlNode& source = require(node_handle);
  if (is_attribute_) raise_layer_error(err::kXmlHierarchy, "an attribute cannot have children");
  pugi::xml_node original = insertable(source, pugi::xml_node(source.node_));
  return Access::wrap(state_, pugi::xml_node(copy_in(original.internal_object(), deep)));
}

pugi::xml_node_struct* XmlNode::copy_in(pugi::xml_node_struct* node, bool deep) {
  pugi::xml_node parent(node_);
  pugi::xml_node original(node);
  check_insert(parent, original, *this);
  pugi::xml_node copy;
  if (deep || original.type() != pugi::node_element) {
    copy = parent.append_copy(original);
  } else {
    copy = parent.append_child(original.name());
    for (pugi::xml_attribute a = original.first_attribute(); a; a = a.next_attribute()) copy.append_copy(a);
  }
  if (!copy) raise_layer_error(err::kXmlHierarchy, "the node cannot be appended here");
  return copy.internal_object();
}

void XmlNode::appendCopiesOf(const XmlNode& source, std::string_view xpath, bool deep) {
  // Every selected node is known before the first copy goes in, as with a
  // node list; elements and text go in without a handle of their own.
  for (const pugi::xpath_node& x : Access::select(source, xpath)) {
    if (x.attribute() || x.node().type() == pugi::node_document) {
      appendCopy(Access::handle(source, x), deep);  // its own rules and errors
      continue;
    }
    if (is_attribute_) raise_layer_error(err::kXmlHierarchy, "an attribute cannot have children");
    copy_in(x.node().internal_object(), deep);
  }
}

XmlNodePtr XmlNode::removeChild(const XmlNodePtr& child_handle) {
  XmlNode& child = require(child_handle);
  if (is_attribute_ || child.is_attribute_ || child.state_ != state_ ||
      pugi::xml_node(child.node_).parent() != pugi::xml_node(node_))
    raise_layer_error(err::kXmlHierarchy, "the node to remove is not a child of this node");
  pugi::xml_node removed(child.node_);
  if (removed.type() == pugi::node_element && node_ == state_->tree->doc.internal_object()) {
    // The document element takes the whole store with it, and the few other
    // top-level nodes go into a new one: no copy of the large part.
    XmlDocumentState& state = *state_;
    pugi::xml_node old_root = state.document_node();
    // Every step that may run out of memory comes before the store moves: an
    // insertion that failed after taking the store would free it under the
    // handles that point into it.
    auto fresh = std::make_unique<XmlStore>();
    std::unique_ptr<XmlStore>& slot = state.held.try_emplace(old_root.internal_object()).first->second;
    slot = std::move(state.tree);
    state.tree = std::move(fresh);
    node_ = state.tree->doc.internal_object();
    for (pugi::xml_node c = old_root.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (c != removed) Access::relocate(state, c, state.document_node());
      c = next;
    }
    return child_handle;
  }
  Access::hold(*state_, removed);
  return child_handle;
}

void XmlNode::removeChildren(std::string_view xpath) {
  const std::vector<pugi::xpath_node> found = Access::select(*this, xpath);
  // Children are disjoint subtrees: none of those before the first node that
  // is not a child can hold another, so freeing one frees none still to come.
  pugi::xml_node parent(node_);
  const auto not_child = std::find_if(found.begin(), found.end(), [&](const pugi::xpath_node& x) {
    return is_attribute_ || x.attribute() || x.node().parent() != parent;
  });
  for (auto x = found.begin(); x != not_child; ++x) {
    const pugi::xml_node child = x->node();
    if (child.type() == pugi::node_element && parent == state_->document_node()) {
      removeChild(Access::wrap(state_, child));  // the document element: see removeChild
    } else if (Access::reached(*state_, child)) {
      Access::hold(*state_, child);
    } else {
      free_subtree(child);
    }
  }
  if (not_child != found.end())
    raise_layer_error(err::kXmlHierarchy, "the node to remove is not a child of this node");
}

XmlNodePtr XmlNode::cloneNode(bool deep) const {
  if (is_attribute_)
    return Access::attribute(state_, nullptr, attribute_name_, Access::attribute_value(*this));
  pugi::xml_node n(node_);
  if (n.type() == pugi::node_document) {
    XmlDocumentPtr doc = XmlDocument::create();
    if (deep) {
      pugi::xml_node target = Access::node(*doc);
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) target.append_copy(c);
    }
    return doc;
  }
  pugi::xml_node store = state_->new_store();
  if (deep || n.type() != pugi::node_element) return Access::wrap(state_, store.append_copy(n));
  pugi::xml_node copy = store.append_child(n.name());
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) copy.append_copy(a);
  return Access::wrap(state_, copy);
}

XmlNodeList XmlNode::selectNodes(std::string_view xpath) const {
  XmlNodeList list;
  const std::vector<pugi::xpath_node> found = Access::select(*this, xpath);
  list.reserve(found.size());
  for (const pugi::xpath_node& x : found) list.push_back(Access::handle(*this, x));
  return list;
}

XmlNodePtr XmlNode::selectSingleNode(std::string_view xpath) const {
  const pugi::xpath_node x = Access::first(*this, xpath);
  return x ? Access::handle(*this, x) : nullptr;
}

std::optional<XmlNodeType> XmlNode::selectText(std::string_view xpath, std::string& text) const {
  const pugi::xpath_node x = Access::first(*this, xpath);
  if (!x) return std::nullopt;
  if (x.attribute()) {
    text = x.attribute().value();
    return XmlNodeType::kAttribute;
  }
  text = node_text(x.node());
  return dom_type(x.node().type());
}

std::string XmlNode::xml() const {
  if (is_attribute_) return xml_markup::attribute_markup(attribute_name_, Access::attribute_value(*this));
  return xml_markup::node_markup(pugi::xml_node(node_));
}

void XmlNode::write_xml(const std::function<void(std::string_view piece)>& write) const {
  if (is_attribute_) {
    write(xml_markup::attribute_markup(attribute_name_, Access::attribute_value(*this)));
    return;
  }
  xml_markup::write_node_markup(pugi::xml_node(node_), write);
}

bool XmlNode::isSameNode(const XmlNodePtr& other) const {
  if (!other) return false;
  if (other.get() == this) return true;
  if (other->state_ != state_ || other->is_attribute_ != is_attribute_ || other->node_ != node_)
    return false;
  // Two handles of one attribute name it on the same element; detached
  // attributes are the same only as the same handle.
  return !is_attribute_ || (node_ && other->attribute_name_ == attribute_name_);
}

// ---- XmlDocument -------------------------------------------------------------

XmlDocument::XmlDocument(std::shared_ptr<XmlDocumentState> state)
    : XmlNode(state, state->tree->doc.internal_object()) {}

XmlDocument::~XmlDocument() = default;

XmlDocumentPtr XmlDocument::create() {
  return Access::document_of(std::make_shared<XmlDocumentState>());
}

namespace {

// Parses `text` into `state` (empty storage); on failure fills `error`,
// empties the storage and returns false.
bool parse_into_storage(XmlDocumentState& state, std::string_view text, XmlParseError& error) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // pugixml ends an in-place buffer by overwriting its last character, so
  // the buffer carries a terminator of its own to give up.
  state.buffer.reserve(text.size() + 1);
  state.buffer.assign(text.data(), text.size());
  state.buffer.push_back('\0');
  constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                pugi::parse_wconv_attribute | pugi::parse_comments | pugi::parse_pi |
                                pugi::parse_fragment;
  pugi::xml_encoding encoding = pugi::encoding_auto;
  std::optional<xml_checks::Problem> problem = xml_checks::check_declared_encoding(text, encoding);
  if (!problem) {
    const pugi::xml_parse_result result =
        state.tree->doc.load_buffer_inplace(state.buffer.data(), state.buffer.size(), kOptions, encoding);
    if (result.status == pugi::status_out_of_memory) {
      // Memory failed, not the text: that is no parse error.
      state.tree->doc.reset();
      state.buffer.clear();
      throw ResourceError::out_of_memory();
    }
    problem = result ? xml_checks::check_document(state.tree->doc, state.buffer, text,
                                                  result.encoding == pugi::encoding_utf8 ||
                                                      result.encoding == pugi::encoding_latin1)
                     : xml_checks::from_parser(result.status, result.offset, result.description());
  }
  if (!problem) return true;
  error = xml_checks::to_parse_error(*problem, text);
  state.tree->doc.reset();
  state.buffer.clear();
  return false;
}

}  // namespace

bool XmlDocument::load_text(std::string_view text) {
  parse_error_ = XmlParseError();
  std::shared_ptr<XmlDocumentState>& current = XmlNode::state_;
  if (current.use_count() == 1) {
    // No handle reaches the old content: its storage can be used again.
    current->tree->doc.reset();
    current->held.clear();
    XmlNode::node_ = current->tree->doc.internal_object();
    return parse_into_storage(*current, text, parse_error_);
  }
  // The old storage lives on as long as handles to its nodes do; they no
  // longer belong to this document.
  auto state = std::make_shared<XmlDocumentState>();
  const bool ok = parse_into_storage(*state, text, parse_error_);
  std::shared_ptr<XmlDocument> self = current->owner.lock();
  current->owner.reset();
  current = state;
  XmlNode::node_ = state->tree->doc.internal_object();
  if (self.get() == this) state->owner = self;
  return ok;
}

bool XmlDocument::loadXML(std::string_view text) { return load_text(text); }

namespace {

// Reads a whole regular file; false when it is no regular file or a read fails.
// Opened without blocking: a named pipe at the path must fail the load, not
// wait for a writer (the flag changes nothing for a regular file).
bool read_regular_file(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool XmlDocument::load(const std::string& path) {
  std::string bytes;
  if (!read_regular_file(path, bytes)) {
    load_text("");  // leaves the document empty
    parse_error_ = xml_checks::to_parse_error(xml_checks::file_problem(path), "");
    return false;
  }
  return load_text(bytes);
}

XmlNodePtr XmlDocument::documentElement() const {
  for (pugi::xml_node c = Access::node(*this).first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return Access::wrap(Access::state(*this), c);
  }
  return nullptr;
}

XmlNodePtr XmlDocument::createElement(std::string_view name) {
  require_name(name);
  const auto& state = Access::state(*this);
  pugi::xml_node element = state->new_store().append_child(pugi::node_element);
  element.set_name(std::string(name).c_str());
  return Access::wrap(state, element);
}

XmlNodePtr XmlDocument::createAttribute(std::string_view name) {
  require_name(name);
  return Access::attribute(Access::state(*this), nullptr, std::string(name));
}

XmlNodePtr XmlDocument::createTextNode(std::string_view value) {
  const auto& state = Access::state(*this);
  pugi::xml_node node = state->new_store().append_child(pugi::node_pcdata);
  node.set_value(std::string(value).c_str());
  return Access::wrap(state, node);
}

void XmlDocument::setProperty(std::string_view name, std::string_view value) {
  if (name == "SelectionLanguage" && value == "XPath") return;
  if (name == "SelectionNamespaces") return;
  raise_layer_error(err::kXmlNotSupported,
                    "the property '" + std::string(name) + "' = '" + std::string(value) +
                        "' is not supported");
}

namespace {

// Decodes one UTF-8 sequence at `i` (advancing it); 0xFFFFFFFF when invalid
// (bad lead or continuation bytes, overlong forms, surrogates, beyond U+10FFFF).
uint32_t decode_utf8(std::string_view s, size_t& i) {
  constexpr uint32_t kInvalid = 0xFFFFFFFFu;
  const unsigned char lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  int extra;
  uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07u;
  } else {
    return kInvalid;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return kInvalid;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (c & 0x3Fu);
    ++i;
  }
  static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  return cp;
}

constexpr bool is_name_start(uint32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool is_name_char(uint32_t c) {
  return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// is_name_start and is_name_char of the ASCII characters, as bits 1 and 2.
constexpr std::array<uint8_t, 128> kAsciiName = [] {
  std::array<uint8_t, 128> t{};
  for (uint32_t c = 0; c < 128; ++c)
    t[c] = static_cast<uint8_t>((is_name_start(c) ? 1 : 0) | (is_name_char(c) ? 2 : 0));
  return t;
}();

}  // namespace

bool is_xml_name(std::string_view name) {
  if (name.empty()) return false;
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      // ASCII, the usual case: no decoding needed.
      if (!(kAsciiName[b] & (first ? 1 : 2))) return false;
      first = false;
      ++i;
      continue;
    }
    const uint32_t c = decode_utf8(name, i);
    if (first ? !is_name_start(c) : !is_name_char(c)) return false;
    first = false;
  }
  return true;
}

std::shared_ptr<Object> create_xml_document_object() { return XmlDocument::create(); }

}  // namespace oxitems
