// path_nodes.hpp
//
// The path tree of one build: PathNodes owns the first node, the build
// settings (PageListSpec) and the output document whose root element is
// "OxImageList"; each PathNode is one folder, file, page or ICL item (or, in
// forms no build makes, a root, zone or document). Making a node appends its
// element under its parent's element, so the document grows with the tree; a
// file node also gathers the file's times and size and grafts the engine's
// TIFF and ICL answers into its element.
//
// Not for: the walk that decides which nodes to make (PageListSpec), the
// engine conversation itself (engine_requests.hpp), or the parts of the
// document written after a node is made (TimeMS, front/rear, page answers).
//
// Ownership and lifetimes:
//   - PathNodes owns Spec, xDoc and start through shared_ptrs; every node owns
//     its children through cNodes. start, Parent and root are weak_ptrs: they
//     never keep their targets alive and read null once the target is gone.
//     DoClose clears them all the same, as the previous tree is closed.
//   - Nodes and trees must be owned by shared_ptrs (std::make_shared): a node
//     registers itself in its parent's list, a tree passes itself to the
//     settings and to its callback object.
//   - Elements belong to the document: an element stays in it when its node
//     leaves the tree, and the document outlives the tree for as long as
//     anyone holds xDoc.
//   - Walk code passes nodes by value, so a callback that starts a nested
//     build (Init closes and drops the previous tree) never frees a node that
//     an outer loop still uses; the outer walk then goes on adding to the
//     closed tree, which no longer counts for Stat.
//
// Counting: Stat gives what a full recount of the nodes reachable from start
// through the children lists gives (each list's retired children included),
// without recounting. A hidden tally follows each node as it joins or leaves a
// children list of the current tree (a node that leaves takes its subtree and
// retired children off; a node joins only when its parent counts), and Stat
// copies it into the eight public counters, which change only there. Init
// and Build start a new tally; assign start only through them.
//
// Memory: the walk retires each page, ICL item and file node once its element
// is finished (PathNodeList::retire), so a build holds its folder nodes and
// the nodes in hand, not one node per page.
//
// Keys: cNodes keys children by their exact names. Two Linux files may differ
// only in letter case; both must stand in their folder's list, so these keys
// do not fold case (patterns, tags and other lists keep the case-insensitive rule).
//
// Thread rules: a tree and its nodes are used on one thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/object.hpp"
#include "oxitems/variant.hpp"
#include "util/ordered_list.hpp"
#include "util/xml_document.hpp"

namespace oxitems {

class PageListSpec;
class PathNode;
struct OpenedFile;  // util/opened_file.hpp
class PathNodes;
struct NodeTally;        // the running counts of one tree (path_nodes.cpp)
struct RetiredChildren;  // the finished children of one list (path_nodes.cpp)

// The node kinds carried in PathNode::eType.
enum PathNodeType : int32_t {
  kNodeStart = 1,     // the first node; element "start"
  kNodeRoot = 2,      // a single page of a file; element "root"
  kNodeFolder = 3,    // element "folder"
  kNodeFile = 4,      // element "file", with the file's information
  kNodeImage = 5,     // a page; element "image"
  kNodeZone = 6,      // element "zone"
  kNodeDocument = 7,  // no element
  kNodeIclItem = 8,   // an ICL item; element "iclItem"
};

// The children list of a node (PathNode::cNodes): children in creation order,
// each under the exact key of its name, positions from 1. Joining and leaving
// keep the tree's tally. A finished child can retire: it leaves the list and
// memory, while its key stays taken and it and its subtree stay counted, as
// if it were still there (for Stat, nLevels and the limits); counting and the
// key check are then all that is left of it. Errors: 457 for a key already
// present or retired (the list and the tally are unchanged), 5 for an absent
// key, 9 for a position outside the list.
class PathNodeList {
 public:
  using Item = std::shared_ptr<PathNode>;
  using const_iterator = OrderedList<Item>::const_iterator;

  explicit PathNodeList(PathNode& owner);
  ~PathNodeList();
  PathNodeList(const PathNodeList&) = delete;
  PathNodeList& operator=(const PathNodeList&) = delete;

  int32_t count() const { return items_.count(); }
  bool empty() const { return items_.empty(); }
  const Item& item(int32_t position) const { return items_.item(position); }
  const Item& item(std::string_view key) const { return items_.item(key); }
  // find returns the child under `key`, or null.
  Item find(std::string_view key) const;
  bool contains_key(std::string_view key) const { return items_.contains_key(key); }
  int32_t position_of_key(std::string_view key) const { return items_.position_of_key(key); }

  // add appends `node` under `key`; it and its subtree join the tally when
  // this list's owner counts.
  void add(Item node, std::string_view key);
  // remove takes a child out; it and its subtree leave the tally. The child
  // lives on while anyone else holds it.
  void remove(int32_t position);
  void remove(std::string_view key);
  // retire lets the child under `key` go, when it is `expected` (any child
  // for null), keeping its key and its subtree's counts in this list; answers
  // whether it went. Only for a finished child that nothing adds to again: a
  // retired node that someone still holds is a node in no list, and counting
  // it again (by adding it anywhere) counts it twice.
  bool retire(std::string_view key, const PathNode* expected = nullptr);

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  friend class PathNode;
  void clear();
  // move_into appends the children to `out` and empties the list, leaving
  // every tally as it is: for a node that is going away with its list.
  void move_into(std::vector<Item>& out);

  PathNode& owner_;
  OrderedList<Item> items_{KeyMode::kExact};
  std::unique_ptr<RetiredChildren> retired_;  // null until a child retires
};

class PathNode : public virtual Object, public std::enable_shared_from_this<PathNode> {
 public:
  // A new node runs Reset.
  PathNode();
  // Releases the subtree that only this node holds one node at a time, so a
  // tree of any depth is released without one nested call per level.
  ~PathNode() override;
  PathNode(const PathNode&) = delete;
  PathNode& operator=(const PathNode&) = delete;

  int32_t eType = 0;               // a PathNodeType code
  std::weak_ptr<PathNode> start;   // the tree's first node; null in the first node itself
  std::weak_ptr<PathNode> root;    // copied from the parent; a root node clears its own
  std::weak_ptr<PathNode> Parent;  // null in the first node
  PathNodeList cNodes{*this};      // the children, keyed by their exact names
  XmlNodePtr xNode;                // the node's element; null for kinds without one
  std::string sPath;               // the node's path
  std::string sName;               // the name the node was made with
  std::string sSorter;             // always ""
  int32_t nLevel = 0;              // 0 for the first node, the parent's level + 1 below it
  // A file node's page and ICL item counts as our own engine gave them, -1
  // when they are to be read from the element's "images" and "iclItems"
  // (another engine's answer, or host code has run since they were written).
  int64_t given_images = -1;
  int64_t given_icl_items = -1;

  // Reset: no start, root or Parent; an empty children list (the children
  // leave the tally); sPath, sName, sSorter "" and nLevel 0; no given counts.
  // eType and xNode stay as they are.
  void Reset();
  // DoClose clears start, root and Parent of this node and all its
  // descendants; children lists and elements stay.
  void DoClose();
  // Init makes this node a child of `ParentIn` (null for the first node) in
  // the tree `oPathNodes`, of kind `eTypeIn`, named `sNameIn`: sets its path
  // and level, appends its element under `xParentNode` (the parent's element
  // when null), gathers a file node's information, and last joins the
  // parent's list. Errors of the engine, the file size (53 for a file that
  // cannot be stat-ed) and the DOM leave Init with the element already in the
  // document and the node not yet in its parent's list; a name already there
  // fails with 457 in the same way.
  void Init(PathNodes& oPathNodes, std::shared_ptr<PathNode> ParentIn, int32_t eTypeIn,
            const std::string& sNameIn = "", XmlNodePtr xParentNode = nullptr);
  // Stat adds this node and its subtree to the counters of `Nodes`: the full
  // recount; 6 when a counter would pass 2^31-1.
  void Stat(PathNodes& Nodes) const;

 private:
  friend class PathNodeList;
  friend class PathNodes;

  // add_file_information writes a file node's FileInfo and engine answers.
  void add_file_information(const PageListSpec& spec, const OpenedFile* file_in_hand);
  // add_tiff_information and add_icl_information graft the file's two answers.
  void add_tiff_information(const PageListSpec& spec);
  void add_icl_information(const PageListSpec& spec);
  // leave_tally takes `top` and its subtree off their tally.
  static void leave_tally(PathNode& top);
  // leave_own_tally takes this counted node, with its list's retired
  // children, off its tally (not its live children).
  void leave_own_tally();

  std::shared_ptr<NodeTally> tally_;  // the tally this node belongs to, or null
  bool counted_ = false;              // in tally_ now
  int32_t counted_type_ = 0;          // eType and nLevel as counted, so leaving
  int32_t counted_level_ = 0;         // takes off exactly what joining added
};

class PathNodes : public virtual Object, public std::enable_shared_from_this<PathNodes> {
 public:
  PathNodes();
  ~PathNodes() override;
  PathNodes(const PathNodes&) = delete;
  PathNodes& operator=(const PathNodes&) = delete;

  std::shared_ptr<PathNode> start;     // the first node; null until the first Init
  std::shared_ptr<Object> oCallBack;   // optional veto hook of AddPathNode; nothing sets it
  int32_t nNodes = 0;                  // the counters, set only by Stat
  int32_t nRoots = 0;
  int32_t nDirs = 0;
  int32_t nFiles = 0;
  int32_t nPages = 0;
  int32_t nZones = 0;
  int32_t nLevels = 0;
  int32_t nDocuments = 0;
  XmlDocumentPtr xDoc;                 // the output document of the current build
  // The file the walk has opened for the file node it is about to make: its
  // one statx gives that node's times and size (util/opened_file.hpp). Lent
  // by the walk, null otherwise; not part of the tree.
  const OpenedFile* file_in_hand = nullptr;

  // Spec returns the build settings, made with their defaults when none are
  // there yet (91 when the thread has no engine). They survive every Init.
  const std::shared_ptr<PageListSpec>& Spec();
  void set_Spec(std::shared_ptr<PageListSpec> spec) { Spec_ = std::move(spec); }
  bool has_Spec() const { return Spec_ != nullptr; }

  // Build makes a new tree from the settings text of `specIn` (of this
  // tree's own Spec when null) and returns Empty. Nodes take their information
  // switches from this tree's own Spec. Shows the hourglass while it runs.
  Variant Build(std::shared_ptr<PageListSpec> specIn = nullptr);
  // Init starts a new build: closes the previous tree, makes a new document
  // holding the root "OxImageList" with one empty "start", and its first
  // node. The counters keep their values until the next Stat.
  void Init();
  // NewSpec returns new settings with their defaults.
  std::shared_ptr<PageListSpec> NewSpec();
  // Stat sets the eight counters to the counts of the nodes reachable from
  // start through the children lists (all 0 without start); 6 when a count
  // passes 2^31-1.
  void Stat();
  // AddPathNode makes, initialises and returns a child of `oParent` named
  // `sName` of kind `eType`; null, making nothing, when `oParent` is null.
  // With oCallBack set, its "PathNodesCallBack" may veto the result (the node
  // stays in the tree). Errors: those of PathNode::Init.
  std::shared_ptr<PathNode> AddPathNode(std::shared_ptr<PathNode> oParent, const std::string& sName,
                                        int32_t eType);

 private:
  // new_first_node makes the first node under a fresh tally, its element
  // under the root of xDoc.
  void new_first_node();

  std::shared_ptr<PageListSpec> Spec_;
  std::shared_ptr<NodeTally> tally_;
};

}  // namespace oxitems
