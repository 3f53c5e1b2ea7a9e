// path_nodes.cpp
//
// The path tree: node creation with its path, level and element (a file
// node's information included), closing, counting through the running tally,
// and the tree's reset for each build. Build, which runs a settings
// text, is in path_nodes_build.cpp.
#include "items/path_nodes.hpp"

#include <limits>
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

// The running counts of the nodes that belong to one tree: the nodes reachable
// from its first node through the children lists.
struct NodeTally {
  const PathNode* first = nullptr;  // the first node the tally was made for
  int64_t nodes = 0;
  int64_t roots = 0;
  int64_t dirs = 0;
  int64_t files = 0;
  int64_t pages = 0;
  int64_t zones = 0;
  int64_t documents = 0;
  std::vector<int64_t> per_level;  // nodes per level, from level 1 on
  int32_t deepest = 0;             // the highest level holding a node, 0 for none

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

  void join(int32_t type, int32_t level) {
    ++nodes;
    if (int64_t* counter = kind_counter(type)) ++*counter;
    if (level <= 0) return;  // a level of 0 or less never raises the deepest level
    if (per_level.size() <= static_cast<size_t>(level)) per_level.resize(static_cast<size_t>(level) + 1);
    ++per_level[static_cast<size_t>(level)];
    if (level > deepest) deepest = level;
  }

  void leave(int32_t type, int32_t level) {
    --nodes;
    if (int64_t* counter = kind_counter(type)) --*counter;
    if (level <= 0) return;
    --per_level[static_cast<size_t>(level)];
    while (deepest > 0 && per_level[static_cast<size_t>(deepest)] == 0) --deepest;
  }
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

int32_t checked_count(int64_t count) {
  if (count > std::numeric_limits<int32_t>::max()) raise_error(err::kOverflow);
  return static_cast<int32_t>(count);
}

// keeps_node reads the veto hook's answer: the node is kept only for an
// answer that is exactly true (-1), or Null.
bool keeps_node(const Variant& answer) {
  if (answer.is_null()) return true;
  return answer.is_number() && to_double(answer) == -1;
}

}  // namespace

// ---- PathNodeList ----

PathNodeList::Item PathNodeList::find(std::string_view key) const {
  const Item* found = items_.find(key);
  return found ? *found : nullptr;
}

void PathNodeList::add(Item node, std::string_view key) {
  if (!node) raise_error(err::kObjectNotSet);
  PathNode& child = *node;
  items_.add(std::move(node), key);
  if (!owner_.counted_) return;
  const std::shared_ptr<NodeTally>& tally = owner_.tally_;
  visit_subtree(child, [&](PathNode& n) {
    if (n.counted_ && n.tally_ == tally) return false;  // its subtree counts already
    if (n.counted_) n.tally_->leave(n.counted_type_, n.counted_level_);
    n.tally_ = tally;
    n.counted_ = true;
    n.counted_type_ = n.eType;
    n.counted_level_ = n.nLevel;
    tally->join(n.counted_type_, n.counted_level_);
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

void PathNodeList::move_into(std::vector<Item>& out) {
  out.reserve(out.size() + static_cast<size_t>(items_.count()));  // the one step that may fail
  for (const auto& child : items_) out.push_back(child);
  items_.clear();
}

void PathNodeList::clear() {
  for (const auto& child : items_) PathNode::leave_tally(*child);
  items_.clear();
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

void PathNode::leave_tally(PathNode& top) {
  if (!top.counted_) return;
  visit_subtree(top, [](PathNode& n) {
    if (!n.counted_) return false;
    n.tally_->leave(n.counted_type_, n.counted_level_);
    n.counted_ = false;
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
  if (XmlNodePtr tiff = basItemsList::GetInfoNode("TiffInfoXml[" + sPath + "]")) {
    AddXmlAttribute(xNode, "images", Variant(GetXPathValue(tiff, "//pages", Variant("0"))));
    if (spec.bTiffInfo) {
      RemoveAttrib(tiff, "index");
      std::string file_type = GetXPathValue(tiff, "FileType", Variant(""));
      if (file_type.empty()) file_type = GetXPathValue(tiff, "format", Variant(""));
      RemoveNodes(tiff, "FileType");
      RemoveNodes(tiff, "format");
      // The text "X" would make an empty element that the removal above took
      // away again before the last one is added: no "FileType" then.
      if (file_type != "X") AddXmlNode(tiff, "FileType", Variant(file_type));
      xNode->appendChild(tiff);
    }
  }

  if (XmlNodePtr icl = basItemsList::GetInfoNode("IclInfoXml[" + sPath + "]")) {
    AddXmlAttribute(xNode, "icl", Variant("1"));
    AddXmlAttribute(xNode, "iclItems", Variant(GetXPathValue(icl, "//items", Variant("0"))));
    if (spec.bIclInfo) xNode->appendChild(icl);
  }

  if (spec.bHashInfo) {
    if (XmlNodePtr hash = basItemsList::GetInfoNode("HashInfoXml[" + sPath + "]")) xNode->appendChild(hash);
  }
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
  const NodeTally& t = *tally_;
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
  nLevels = t.deepest;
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
  }
  return result;
}

}  // namespace oxitems
