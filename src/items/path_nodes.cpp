// path_nodes.cpp
//
// The path tree: node creation with its path, level and element (a file
// node's information included), closing, counting through the running tally,
// and the tree's reset for each build. Build, which runs a settings
// text, is in path_nodes_build.cpp.
#include "items/path_nodes.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "items/engine_requests.hpp"
#include "items/page_list_spec.hpp"
#include "oxitems/error.hpp"
#include "runtime/host_epoch.hpp"
#include "util/file_times.hpp"
#include "util/opened_file.hpp"
#include "util/page_list_helpers.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {

// Counts of a set of nodes: by kind, and by level for the levels of 1 and
// more (a level of 0 or less never raises the deepest level).
struct NodeCounts {
  int64_t nodes = 0;
  int64_t roots = 0;
  int64_t dirs = 0;
  int64_t files = 0;
  int64_t pages = 0;
  int64_t zones = 0;
  int64_t documents = 0;
  int32_t first_level = 1;         // the level of per_level[0]
  std::vector<int64_t> per_level;  // nodes per level, from first_level on

  int64_t* kind_counter(int32_t type) {
    switch (type) {
      case kNodeRoot: return &roots;
      case kNodeFolder: return &dirs;
      case kNodeFile: return &files;
      case kNodeImage: return &pages;
      case kNodeZone: return &zones;
      case kNodeDocument: return &documents;
      default: return nullptr;
    }
  }

  int64_t at_level(int32_t level) const {
    if (level < first_level) return 0;
    const auto index = static_cast<size_t>(level - first_level);
    return index < per_level.size() ? per_level[index] : 0;
  }

  // level_slot returns the count of `level` (> 0), making room for it.
  int64_t& level_slot(int32_t level) {
    if (per_level.empty()) first_level = level;
    if (level < first_level) {
      per_level.insert(per_level.begin(), static_cast<size_t>(first_level - level), 0);
      first_level = level;
    }
    const auto index = static_cast<size_t>(level - first_level);
    if (per_level.size() <= index) per_level.resize(index + 1);
    return per_level[index];
  }

  // add adds one node (`sign` 1) or takes it off (-1).
  void add(int32_t type, int32_t level, int64_t sign) {
    nodes += sign;
    if (int64_t* counter = kind_counter(type)) *counter += sign;
    if (level > 0) level_slot(level) += sign;
  }

  // add adds all of `other` (`sign` 1) or takes it off (-1).
  void add(const NodeCounts& other, int64_t sign) {
    nodes += sign * other.nodes;
    roots += sign * other.roots;
    dirs += sign * other.dirs;
    files += sign * other.files;
    pages += sign * other.pages;
    zones += sign * other.zones;
    documents += sign * other.documents;
    for (size_t i = 0; i < other.per_level.size(); ++i) {
      if (other.per_level[i] != 0) level_slot(other.first_level + static_cast<int32_t>(i)) += sign * other.per_level[i];
    }
  }

  // deepest returns the highest level that holds a node, 0 for none.
  int32_t deepest() const {
    for (size_t i = per_level.size(); i > 0; --i) {
      if (per_level[i - 1] != 0) return first_level + static_cast<int32_t>(i - 1);
    }
    return 0;
  }
};

// The running counts of the nodes that belong to one tree: the nodes reachable
// from its first node through the children lists, and the finished children
// those lists keep counted.
struct NodeTally {
  const PathNode* first = nullptr;  // the first node the tally was made for
  NodeCounts counts;
  int32_t deepest = 0;  // the highest level holding a node, 0 for none

  void join(int32_t type, int32_t level) {
    counts.add(type, level, 1);
    if (level > deepest) deepest = level;
  }
  void join(const NodeCounts& group) {
    counts.add(group, 1);
    deepest = std::max(deepest, group.deepest());
  }
  void leave(int32_t type, int32_t level) {
    counts.add(type, level, -1);
    settle_deepest();
  }
  void leave(const NodeCounts& group) {
    counts.add(group, -1);
    settle_deepest();
  }

 private:
  void settle_deepest() {
    while (deepest > 0 && counts.at_level(deepest) == 0) --deepest;
  }
};

// Hashes keys as views, so a key is looked up without a copy.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// The finished children of a list: gone from memory, their counts (with
// their subtrees') and their keys kept.
struct RetiredChildren {
  NodeCounts counts;
  std::unordered_set<std::string, KeyHash, std::equal_to<>> keys;
};

namespace {

constexpr const char* kPathNodesCallBack = "PathNodesCallBack";

// The element name of each node kind; null for kinds without an element.
const char* element_name(int32_t type) {
  switch (type) {
    case kNodeStart: return "start";
    case kNodeRoot: return "root";
    case kNodeFolder: return "folder";
    case kNodeFile: return "file";
    case kNodeImage: return "image";
    case kNodeZone: return "zone";
    case kNodeIclItem: return "iclItem";
    default: return nullptr;
  }
}

// child_path joins a parent's path and a name with one "/" (none when the
// parent is empty or already ends in "/"), then collapses doubled separators
// after the first two characters. "/" and "a.tif" give "/a.tif".
std::string child_path(const std::string& parent, const std::string& name) {
  if (parent.empty()) return ReplaceSlashes(name);
  if (parent.back() == '/') return ReplaceSlashes(parent + name);
  return ReplaceSlashes(parent + "/" + name);
}

// Subtree visits: explicit stacks, so a deep tree cannot exhaust the call stack.
template <class Visit>
void visit_subtree(PathNode& top, Visit visit) {
  std::vector<PathNode*> pending{&top};
  while (!pending.empty()) {
    PathNode* node = pending.back();
    pending.pop_back();
    if (!visit(*node)) continue;
    for (const auto& child : node->cNodes) pending.push_back(child.get());
  }
}

void bump(int32_t& counter) {
  if (counter == std::numeric_limits<int32_t>::max()) raise_error(err::kOverflow);
  ++counter;
}

void bump_by(int32_t& counter, int64_t amount) {
  if (amount > std::numeric_limits<int32_t>::max() - static_cast<int64_t>(counter)) raise_error(err::kOverflow);
  counter = static_cast<int32_t>(counter + amount);
}

int32_t checked_count(int64_t count) {
  if (count > std::numeric_limits<int32_t>::max()) raise_error(err::kOverflow);
  return static_cast<int32_t>(count);
}

// add_counts adds a list's finished children to the counters of a full recount.
void add_counts(PathNodes& Nodes, const NodeCounts& counts) {
  bump_by(Nodes.nNodes, counts.nodes);
  bump_by(Nodes.nRoots, counts.roots);
  bump_by(Nodes.nDirs, counts.dirs);
  bump_by(Nodes.nFiles, counts.files);
  bump_by(Nodes.nPages, counts.pages);
  bump_by(Nodes.nZones, counts.zones);
  bump_by(Nodes.nDocuments, counts.documents);
  Nodes.nLevels = std::max(Nodes.nLevels, counts.deepest());
}

// keeps_node reads the veto hook's answer: the node is kept only for an
// answer that is exactly true (-1), or Null.
bool keeps_node(const Variant& answer) {
  if (answer.is_null()) return true;
  return answer.is_number() && to_double(answer) == -1;
}

}  // namespace

// ---- PathNodeList ----

PathNodeList::PathNodeList(PathNode& owner) : owner_(owner) {}

PathNodeList::~PathNodeList() = default;

PathNodeList::Item PathNodeList::find(std::string_view key) const {
  const Item* found = items_.find(key);
  return found ? *found : nullptr;
}

void PathNodeList::add(Item node, std::string_view key) {
  if (!node) raise_error(err::kObjectNotSet);
  if (retired_ && retired_->keys.find(key) != retired_->keys.end()) raise_error(err::kDuplicateKey);
  PathNode& child = *node;
  items_.add(std::move(node), key);
  if (!owner_.counted_) return;
  const std::shared_ptr<NodeTally>& tally = owner_.tally_;
  visit_subtree(child, [&](PathNode& n) {
    if (n.counted_ && n.tally_ == tally) return false;  // its subtree counts already
    if (n.counted_) n.leave_own_tally();
    n.tally_ = tally;
    n.counted_ = true;
    n.counted_type_ = n.eType;
    n.counted_level_ = n.nLevel;
    tally->join(n.counted_type_, n.counted_level_);
    if (n.cNodes.retired_) tally->join(n.cNodes.retired_->counts);
    return true;
  });
}

void PathNodeList::remove(int32_t position) {
  Item child = items_.item(position);  // held while it leaves
  items_.remove(position);
  PathNode::leave_tally(*child);
}

void PathNodeList::remove(std::string_view key) {
  Item child = items_.item(key);
  items_.remove(key);
  PathNode::leave_tally(*child);
}

bool PathNodeList::retire(std::string_view key, const PathNode* expected) {
  const Item* found = items_.find(key);
  if (!found || (expected && found->get() != expected)) return false;
  Item child = *found;  // held while it leaves
  // What the child and its subtree count, as they were counted.
  NodeCounts moved;
  visit_subtree(*child, [&](PathNode& n) {
    moved.add(n.counted_ ? n.counted_type_ : n.eType, n.counted_ ? n.counted_level_ : n.nLevel, 1);
    if (n.cNodes.retired_) moved.add(n.cNodes.retired_->counts, 1);
    return true;
  });
  // Everything that may fail comes before the first change: room for the
  // levels (an empty slot counts nothing), then the key.
  if (!retired_) retired_ = std::make_unique<RetiredChildren>();
  NodeCounts& group = retired_->counts;
  for (size_t i = 0; i < moved.per_level.size(); ++i) group.level_slot(moved.first_level + static_cast<int32_t>(i));
  retired_->keys.emplace(key);
  items_.remove(key);
  PathNode::leave_tally(*child);
  group.add(moved, 1);
  if (owner_.counted_) owner_.tally_->join(moved);
  return true;
}

void PathNodeList::move_into(std::vector<Item>& out) {
  out.reserve(out.size() + static_cast<size_t>(items_.count()));  // the one step that may fail
  for (const auto& child : items_) out.push_back(child);
  items_.clear();
}

void PathNodeList::clear() {
  for (const auto& child : items_) PathNode::leave_tally(*child);
  items_.clear();
  if (retired_) {
    if (owner_.counted_) owner_.tally_->leave(retired_->counts);
    retired_.reset();
  }
}

// ---- PathNode ----

PathNode::PathNode() { Reset(); }

PathNode::~PathNode() {
  std::vector<std::shared_ptr<PathNode>> pending;
  try {
    cNodes.move_into(pending);
    while (!pending.empty()) {
      std::shared_ptr<PathNode> node = std::move(pending.back());
      pending.pop_back();
      // A child that someone else still holds keeps its own subtree.
      if (node.use_count() == 1) node->cNodes.move_into(pending);
    }  // `node` goes here, its children list already empty
  } catch (...) {
    // No memory for the list: what is left is released the nested way.
  }
}

void PathNode::leave_own_tally() {
  tally_->leave(counted_type_, counted_level_);
  if (cNodes.retired_) tally_->leave(cNodes.retired_->counts);
  counted_ = false;
}

void PathNode::leave_tally(PathNode& top) {
  if (!top.counted_) return;
  visit_subtree(top, [](PathNode& n) {
    if (!n.counted_) return false;
    n.leave_own_tally();
    return true;
  });
}

void PathNode::Reset() {
  start.reset();
  root.reset();
  Parent.reset();
  cNodes.clear();
  sPath.clear();
  sName.clear();
  sSorter.clear();
  nLevel = 0;
  given_images = given_icl_items = -1;
}

void PathNode::DoClose() {
  visit_subtree(*this, [](PathNode& n) {
    n.start.reset();
    n.root.reset();
    n.Parent.reset();
    return true;
  });
}

void PathNode::Init(PathNodes& oPathNodes, std::shared_ptr<PathNode> ParentIn, int32_t eTypeIn,
                    const std::string& sNameIn, XmlNodePtr xParentNode) {
  Reset();
  const std::shared_ptr<PageListSpec> spec = oPathNodes.Spec();

  std::string parent_path;
  if (ParentIn) {
    start = ParentIn->start.expired() ? std::weak_ptr<PathNode>(ParentIn) : ParentIn->start;
    root = ParentIn->root;
    nLevel = ParentIn->nLevel + 1;
    parent_path = ParentIn->sPath;
    tally_ = ParentIn->tally_;
  }
  Parent = ParentIn;
  eType = eTypeIn;
  sName = sNameIn;
  if (!xParentNode && ParentIn) xParentNode = ParentIn->xNode;

  switch (eType) {
    case kNodeStart: sPath = sName; break;
    case kNodeRoot:
      sPath = sName;
      root.reset();
      break;
    case kNodeFolder:
    case kNodeFile: sPath = child_path(parent_path, sName); break;
    case kNodeImage: sPath = parent_path + "?image=" + sName; break;
    case kNodeZone: sPath = parent_path + "|" + sName; break;
    case kNodeIclItem: sPath = parent_path + "?" + sName; break;
    default: break;
  }
  if (const char* name = element_name(eType)) xNode = AddXmlEmptyNode(xParentNode, name);
  if (xNode) AddXmlAttribute(xNode, "path", Variant(sPath));

  if (eType == kNodeFile) add_file_information(*spec, oPathNodes.file_in_hand);

  if (ParentIn) ParentIn->cNodes.add(shared_from_this(), sName);
}

void PathNode::add_file_information(const PageListSpec& spec, const OpenedFile* file_in_hand) {
  if (spec.bFileInfo) {
    // One statx gives both times and the size (the walk's own, when it has
    // just opened this file); a file that cannot be stat-ed has no times and
    // its size fails as the file-system object's would.
    const FileNodeStamps stamps = file_in_hand && file_in_hand->describes(sPath)
                                      ? file_node_stamps_of(file_in_hand->status)
                                      : read_file_node_stamps(sPath);
    XmlNodePtr info = AddXmlEmptyNode(xNode, "FileInfo");
    AddXmlNode(info, "Created", Variant(stamps.created()));
    AddXmlNode(info, "Modified", Variant(stamps.modified()));
    AddXmlNode(info, "Size", Variant(std::to_string(stamps.size())));
  }

  // Both requests go out for every file; the switches only decide what is grafted.
  add_tiff_information(spec);
  add_icl_information(spec);

  if (spec.bHashInfo) {
    if (XmlNodePtr hash = basItemsList::GetInfoNode("HashInfoXml[" + sPath + "]")) xNode->appendChild(hash);
  }
}

void PathNode::add_tiff_information(const PageListSpec& spec) {
  const basItemsList::EngineAnswer tiff = basItemsList::AskEngine(engine::RequestName::kTiffInfo, sPath);
  if (!tiff) return;
  if (!tiff.direct) {
    AddXmlAttribute(xNode, "images", Variant(GetXPathValue(tiff.node, "//pages", Variant("0"))));
    if (!spec.bTiffInfo) return;
    RemoveAttrib(tiff.node, "index");
    std::string file_type = GetXPathValue(tiff.node, "FileType", Variant(""));
    if (file_type.empty()) file_type = GetXPathValue(tiff.node, "format", Variant(""));
    RemoveNodes(tiff.node, "FileType");
    RemoveNodes(tiff.node, "format");
    // The text "X" would make an empty element that the removal above took
    // away again before the last one is added: no "FileType" then.
    if (file_type != "X") AddXmlNode(tiff.node, "FileType", Variant(file_type));
    xNode->appendChild(tiff.node);
    return;
  }
  // Our engine's answer, read and grafted with the same changes.
  const AnswerRecord& answer = tiff.record;
  AddXmlAttribute(xNode, "images", Variant(answer.first_text("pages").value_or("0")));
  if (const size_t pages = answer.first_named("pages"); pages != AnswerRecord::kNone) {
    given_images = answer.number(pages).value_or(-1);
  }
  if (!spec.bTiffInfo) return;
  std::string file_type = answer.root_child_text("FileType");
  if (file_type.empty()) file_type = answer.root_child_text("format");
  XmlNodePtr element = answer.append_root(*xNode, "index", {"FileType", "format"});
  if (file_type != "X") AddXmlNode(element, "FileType", Variant(file_type));
}

void PathNode::add_icl_information(const PageListSpec& spec) {
  const basItemsList::EngineAnswer icl = basItemsList::AskEngine(engine::RequestName::kIclInfo, sPath);
  if (!icl) return;
  AddXmlAttribute(xNode, "icl", Variant("1"));
  if (!icl.direct) {
    AddXmlAttribute(xNode, "iclItems", Variant(GetXPathValue(icl.node, "//items", Variant("0"))));
    if (spec.bIclInfo) xNode->appendChild(icl.node);
    return;
  }
  const AnswerRecord& answer = icl.record;
  AddXmlAttribute(xNode, "iclItems", Variant(answer.first_text("items").value_or("0")));
  if (const size_t items = answer.first_named("items"); items != AnswerRecord::kNone) {
    given_icl_items = answer.number(items).value_or(-1);
  }
  if (spec.bIclInfo) answer.append_root(*xNode);
}

void PathNode::Stat(PathNodes& Nodes) const {
  std::vector<const PathNode*> pending{this};
  while (!pending.empty()) {
    const PathNode* node = pending.back();
    pending.pop_back();
    bump(Nodes.nNodes);
    switch (node->eType) {
      case kNodeRoot: bump(Nodes.nRoots); break;
      case kNodeFolder: bump(Nodes.nDirs); break;
      case kNodeFile: bump(Nodes.nFiles); break;
      case kNodeImage: bump(Nodes.nPages); break;
      case kNodeZone: bump(Nodes.nZones); break;
      case kNodeDocument: bump(Nodes.nDocuments); break;
      default: break;
    }
    if (Nodes.nLevels < node->nLevel) Nodes.nLevels = node->nLevel;
    if (const RetiredChildren* finished = node->cNodes.retired_.get()) add_counts(Nodes, finished->counts);
    // Children in list order: pushed last to first.
    for (int32_t i = node->cNodes.count(); i >= 1; --i) pending.push_back(node->cNodes.item(i).get());
  }
}

// ---- PathNodes ----

PathNodes::PathNodes() = default;

PathNodes::~PathNodes() = default;

const std::shared_ptr<PageListSpec>& PathNodes::Spec() {
  if (!Spec_) Spec_ = std::make_shared<PageListSpec>();
  return Spec_;
}

std::shared_ptr<PageListSpec> PathNodes::NewSpec() { return std::make_shared<PageListSpec>(); }

void PathNodes::Init() {
  if (start) start->DoClose();
  xDoc = CreateXml("OxImageList");
  Spec()->oPathNodes = weak_from_this();
  new_first_node();
}

void PathNodes::new_first_node() {
  auto first = std::make_shared<PathNode>();
  start = first;  // the previous tree goes unless an outer walk still holds its nodes
  tally_ = std::make_shared<NodeTally>();
  first->Init(*this, nullptr, kNodeStart, "", xDoc->documentElement());
  tally_->first = first.get();
  first->tally_ = tally_;
  first->counted_ = true;
  first->counted_type_ = first->eType;
  first->counted_level_ = first->nLevel;
  tally_->join(first->counted_type_, first->counted_level_);
}

void PathNodes::Stat() {
  nNodes = nRoots = nDirs = nFiles = nPages = nZones = nLevels = nDocuments = 0;
  if (!start) return;
  const bool tallied = tally_ && tally_->first == start.get() && start->counted_ && start->tally_ == tally_;
  if (!tallied) {
    start->Stat(*this);  // a first node set by hand: count it the long way
    return;
  }
  const NodeCounts& t = tally_->counts;
  const int32_t nodes = checked_count(t.nodes), roots = checked_count(t.roots), dirs = checked_count(t.dirs),
                files = checked_count(t.files), pages = checked_count(t.pages), zones = checked_count(t.zones),
                documents = checked_count(t.documents);
  nNodes = nodes;
  nRoots = roots;
  nDirs = dirs;
  nFiles = files;
  nPages = pages;
  nZones = zones;
  nDocuments = documents;
  nLevels = tally_->deepest;
}

std::shared_ptr<PathNode> PathNodes::AddPathNode(std::shared_ptr<PathNode> oParent, const std::string& sName,
                                                 int32_t eType) {
  if (!oParent) return nullptr;
  auto node = std::make_shared<PathNode>();
  node->Init(*this, oParent, eType, sName, nullptr);
  std::shared_ptr<PathNode> result = node;

  const std::shared_ptr<Object> hook = oCallBack;  // held for the call
  if (hook) {
    auto dispatch = std::dynamic_pointer_cast<Dispatch>(hook);
    if (!dispatch) raise_error(err::kNoSuchMember);
    std::vector<Variant> arguments{Variant(std::shared_ptr<Object>(weak_from_this().lock())),
                                   Variant(static_cast<int16_t>(1)), Variant(node)};
    // What the callee leaves in the third argument is not used.
    if (!keeps_node(call_host([&] { return dispatch->Invoke(kPathNodesCallBack, arguments); }))) result = nullptr;
    // The hook may have changed the element: its counts are read from it.
    node->given_images = node->given_icl_items = -1;
  }
  return result;
}

}  // namespace oxitems
