// path_nodes_test.cpp
//
// The path tree and the core of the build settings: what node creation writes
// into the image list (compared as markup, since element and attribute order
// is the contract), paths and levels, the error paths of node creation, the
// running tally behind Stat against a full recount, a nested build from a
// callback, and the reset of the settings with the engine's four calls.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "items/engine_requests.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/scratch_folder.hpp"
#include "support/scripted_engine.hpp"
#include "util/file_times.hpp"

namespace oxitems {
namespace {

using support::ScriptedInfo;

// Markup of a whole document starts with this declaration, while the markup of a single node does
// not, so only the comparisons of xDoc use it.
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// A progress or veto object whose members are test functions; any other
// member fails with 438, as an automation object's would.
class FakeDispatch : public Dispatch {
 public:
  using Member = std::function<Variant(std::vector<Variant>&)>;
  FakeDispatch(std::string name, Member member) : name_(std::move(name)), member_(std::move(member)) {}
  // The name must match exactly, including case. The arguments arrive by reference, so a test
  // function can keep a copy of them or overwrite them for the caller.
  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override {
    if (name != name_) raise_error(err::kNoSuchMember);
    return member_(arguments);
  }

 private:
  std::string name_;
  Member member_;
};

// Replaces a file that already exists. Binary mode writes the bytes unchanged, so the file size
// equals the length of the string, which the size test relies on.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Each test gets a fresh tree with an initialised root and start node, plus a scripted engine that
// answers by request text and records what was asked. The tree is held by shared_ptr because its
// settings point back to it through a weak reference.
class PathTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_thread_state_for_testing();
    set_regional_settings(RegionalSettings::united_states());
    engine_ = support::make_scripted_info();
    // Must come before nodes_->Init(), which creates the build settings. Their constructor talks
    // to the engine of this thread and raises kObjectNotSet when there is none.
    current_thread_state().gEngineInfo = engine_;
    nodes_ = std::make_shared<PathNodes>();
    nodes_->Init();
  }
  void TearDown() override { reset_thread_state_for_testing(); }

  // The settings object outlives nodes_->Init(), so a switch set through this reference still
  // holds after a test rebuilds the tree in a loop.
  PageListSpec& spec() { return *nodes_->Spec(); }
  // Switches off the file times and size, whose values depend on the machine.
  void no_file_info() { spec().bFileInfo = false; }
  std::string start_markup() const { return nodes_->start->xNode->xml(); }

  std::shared_ptr<ScriptedInfo> engine_;
  std::shared_ptr<PathNodes> nodes_;
};

TEST_F(PathTreeTest, InitMakesTheRootAndOneEmptyStartAndLeavesTheCountersAlone) {
  nodes_->AddPathNode(nodes_->start, "/scans", kNodeFolder);
  nodes_->Stat();
  // The two nodes are the start node and the folder. The number is stored here so that the next
  // Init can be shown to leave it standing until Stat runs again.
  ASSERT_EQ(2, nodes_->nNodes);

  spec().bTimeInfo = true;
  nodes_->Init();
  EXPECT_EQ(std::string(kDeclaration) + "<OxImageList><start/></OxImageList>", nodes_->xDoc->xml());
  EXPECT_EQ(2, nodes_->nNodes) << "only Stat changes the counters";
  EXPECT_TRUE(spec().bTimeInfo) << "the settings survive Init";
  EXPECT_EQ(nodes_, spec().oPathNodes.lock());
  nodes_->Stat();
  EXPECT_EQ(1, nodes_->nNodes);
  // The start node itself is level 0, so a tree without children has no levels although it counts
  // one node.
  EXPECT_EQ(0, nodes_->nLevels);
}

TEST_F(PathTreeTest, PathsJoinWithOneSeparatorAndLevelsFollowTheParent) {
  no_file_info();
  static const struct {
    const char* folder;
    const char* file;
    const char* path;
  } cases[] = {
      {"/scans", "a.tif", "/scans/a.tif"},
      {"/scans/", "a.tif", "/scans/a.tif"},
      {"/", "a.tif", "/a.tif"},
      {"//server/share", "a.tif", "//server/share/a.tif"},
      {"/x//y", "b.tif", "/x/y/b.tif"},
      {"/x", "dir\\name.tif", "/x/dir\\name.tif"},
  };
  // A doubled separator inside a path collapses, so "/x//y" becomes "/x/y", but the leading "//"
  // of a server path stays. A backslash is an ordinary character of the name and separates
  // nothing.
  for (const auto& c : cases) {
    nodes_->Init();
    auto folder = nodes_->AddPathNode(nodes_->start, c.folder, kNodeFolder);
    auto file = nodes_->AddPathNode(folder, c.file, kNodeFile);
    EXPECT_EQ(c.path, file->sPath) << c.folder << " + " << c.file;
    // A level is the parent's level plus one: start 0, folder 1, file 2. A file placed directly
    // under the start node would be level 1.
    EXPECT_EQ(2, file->nLevel) << c.folder;
    EXPECT_EQ(nodes_->start, file->start.lock()) << c.folder;
    EXPECT_EQ(folder, file->Parent.lock()) << c.folder;
  }
  // The folder keeps the path it was given (a trailing separator stays).
  nodes_->Init();
  auto folder = nodes_->AddPathNode(nodes_->start, "/scans/", kNodeFolder);
  EXPECT_EQ("/scans/", folder->sPath);
  EXPECT_EQ(1, folder->nLevel);
}

TEST_F(PathTreeTest, EveryKindGetsItsPathAndElement) {
  no_file_info();
  auto file = nodes_->AddPathNode(nodes_->start, "/x/b.tif", kNodeFile);
  auto page = nodes_->AddPathNode(file, "3", kNodeImage);
  // The item name already holds "item=" and is joined after "?" as it stands, whereas a page name
  // is a bare number and gets "?image=" put before it. A zone is joined with "|".
  auto item = nodes_->AddPathNode(file, "item=2", kNodeIclItem);
  auto zone = nodes_->AddPathNode(file, "z1", kNodeZone);
  auto root = nodes_->AddPathNode(nodes_->start, "/x/c.tif?2", kNodeRoot);
  auto document = nodes_->AddPathNode(nodes_->start, "doc", kNodeDocument);
  // 42 is none of the known kinds. The node is still made and counted, but like a document node it
  // gets no element and so leaves no trace in the markup.
  auto other = nodes_->AddPathNode(nodes_->start, "odd", 42);

  EXPECT_EQ(1, file->nLevel);
  EXPECT_EQ(2, page->nLevel);
  EXPECT_EQ("/x/b.tif?image=3", page->sPath);
  EXPECT_EQ("/x/b.tif?item=2", item->sPath);
  EXPECT_EQ("/x/b.tif|z1", zone->sPath);
  EXPECT_EQ("/x/c.tif?2", root->sPath);
  EXPECT_EQ("", document->sPath);
  EXPECT_EQ(nullptr, document->xNode);
  EXPECT_EQ(nullptr, other->xNode);
  EXPECT_EQ(
      "<start><file path=\"/x/b.tif\"><image path=\"/x/b.tif?image=3\"/><iclItem path=\"/x/b.tif?item=2\"/>"
      "<zone path=\"/x/b.tif|z1\"/></file><root path=\"/x/c.tif?2\"/></start>",
      start_markup());

  nodes_->Stat();
  // Eight is the start node plus the seven added. The counters by kind sum to only five, because
  // the start node, the ICL item and the node of unknown kind raise none of those checked here.
  EXPECT_EQ(8, nodes_->nNodes);
  EXPECT_EQ(1, nodes_->nFiles);
  EXPECT_EQ(1, nodes_->nPages);
  EXPECT_EQ(1, nodes_->nZones);
  EXPECT_EQ(1, nodes_->nRoots);
  EXPECT_EQ(1, nodes_->nDocuments);
  EXPECT_EQ(2, nodes_->nLevels);
}

TEST_F(PathTreeTest, FileElementsCarryTheEngineAnswers) {
  no_file_info();
  // An answer is registered under the request name with its argument in brackets, so the path must
  // be spelled exactly as the tree joins it.
  engine_->answer("TiffInfoXml[/s/a.tif]", ScriptedInfo::file_answer(2));
  engine_->answer("TiffInfoXml[/s/c.icl]", ScriptedInfo::file_answer(2, "ICL"));
  engine_->answer("IclInfoXml[/s/c.icl]", ScriptedInfo::icl_answer(1));
  engine_->answer("TiffInfoXml[/s/e.tif]", "<TiffInfo><format>TIFF</format></TiffInfo>");

  auto folder = nodes_->AddPathNode(nodes_->start, "/s", kNodeFolder);
  auto tiff = nodes_->AddPathNode(folder, "a.tif", kNodeFile);
  nodes_->AddPathNode(tiff, "1", kNodeImage);
  nodes_->AddPathNode(tiff, "2", kNodeImage);
  auto icl = nodes_->AddPathNode(folder, "c.icl", kNodeFile);
  nodes_->AddPathNode(icl, "item=1", kNodeIclItem);
  nodes_->AddPathNode(folder, "d.txt", kNodeFile);  // empty TIFF answer
  nodes_->AddPathNode(folder, "e.tif", kNodeFile);  // answer without pages

  // An empty TIFF answer leaves out both the images attribute and the TiffInfo element, as for
  // d.txt. An answer that merely lacks pages gives images="0" and keeps its element, as for e.tif.
  // Engine elements stand before the child nodes, since those are added later.
  EXPECT_EQ(
      "<folder path=\"/s\">"
      "<file path=\"/s/a.tif\" images=\"2\"><TiffInfo><pages>2</pages><FileType>TIFF file</FileType></TiffInfo>"
      "<image path=\"/s/a.tif?image=1\"/><image path=\"/s/a.tif?image=2\"/></file>"
      "<file path=\"/s/c.icl\" images=\"2\" icl=\"1\" iclItems=\"1\">"
      "<TiffInfo><pages>2</pages><FileType>ICL file</FileType></TiffInfo><IclInfo><items>1</items></IclInfo>"
      "<iclItem path=\"/s/c.icl?item=1\"/></file>"
      "<file path=\"/s/d.txt\"/>"
      "<file path=\"/s/e.tif\" images=\"0\"><TiffInfo><FileType>TIFF</FileType></TiffInfo></file>"
      "</folder>",
      folder->xNode->xml());
}

TEST_F(PathTreeTest, TheTiffAnswerLosesIndexAndGetsOneFileTypeLast) {
  no_file_info();
  // The index attribute and the format element go, and at most one FileType remains, moved to the
  // end. In the second case the first FileType wins over "B". An empty FileType takes the text of
  // format, so the third case ends with JPEG; when both are empty, neither stays.
  static const struct {
    const char* answer;
    const char* grafted;
  } cases[] = {
      {"<T index=\"4\" k=\"v\"><format>TIFF</format><p/></T>", "<T k=\"v\"><p/><FileType>TIFF</FileType></T>"},
      {"<T><FileType>Tiff</FileType><format>TIFF</format><FileType>B</FileType><x/></T>",
       "<T><x/><FileType>Tiff</FileType></T>"},
      {"<T><FileType/><format>JPEG</format></T>", "<T><FileType>JPEG</FileType></T>"},
      {"<T><FileType/><format/><y/></T>", "<T><y/></T>"},
      {"<T><FileType>X</FileType><format>TIFF</format></T>", "<T/>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, f1.tif, f2.tif and so on, avoids a duplicate key under the shared
    // start node and keeps each answer tied to its own request.
    const std::string name = "f" + std::to_string(++n) + ".tif";
    engine_->answer("TiffInfoXml[" + name + "]", c.answer);
    auto file = nodes_->AddPathNode(nodes_->start, name, kNodeFile);
    EXPECT_EQ("<file path=\"" + name + "\" images=\"0\">" + c.grafted + "</file>", file->xNode->xml()) << c.answer;
  }
}

TEST_F(PathTreeTest, WithEverySwitchOffOnlyTheAttributesRemainButBothRequestsGoOut) {
  no_file_info();
  // The switches govern only whether the answers are grafted as elements. The attributes images,
  // icl and iclItems are taken from the same answers, which is why the requests cannot be skipped.
  spec().bTiffInfo = false;
  spec().bIclInfo = false;
  engine_->answer("TiffInfoXml[/s/c.icl]", ScriptedInfo::file_answer(2));
  engine_->answer("IclInfoXml[/s/c.icl]", ScriptedInfo::icl_answer(3));
  auto file = nodes_->AddPathNode(nodes_->start, "/s/c.icl", kNodeFile);
  EXPECT_EQ("<file path=\"/s/c.icl\" images=\"2\" icl=\"1\" iclItems=\"3\"/>", file->xNode->xml());
  EXPECT_EQ((std::vector<std::string>{"TiffInfoXml[/s/c.icl]", "IclInfoXml[/s/c.icl]"}), engine_->requests());

  // Drops the two requests recorded for the ICL file, so the count of three below belongs to h.tif
  // alone.
  engine_->clear_records();
  spec().bHashInfo = true;
  engine_->answer("HashInfoXml[/s/h.tif]", "<HashInfo><md5>0</md5></HashInfo>");
  file = nodes_->AddPathNode(nodes_->start, "/s/h.tif", kNodeFile);
  EXPECT_EQ("<file path=\"/s/h.tif\"><HashInfo><md5>0</md5></HashInfo></file>", file->xNode->xml());
  EXPECT_EQ(3u, engine_->requests().size());
}

TEST_F(PathTreeTest, FileInfoHoldsTheTimesAndTheSizeOfLongPaths) {
  support::ScratchFolder scratch;
  std::string folder = scratch.path();
  // Directories are made one level at a time because mkdir creates only the last component. Six
  // names of 40 characters with their separators add 246 characters and the file name adds 9, so a
  // scratch path of six or more passes 260.
  for (int i = 0; i < 6; ++i) {
    folder += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  }
  const std::string path = folder + "/scan.tif";
  ASSERT_GT(path.size(), 260u);
  write_file(path, "12345");

  auto file = nodes_->AddPathNode(nodes_->start, path, kNodeFile);
  XmlNodePtr info = file->xNode->selectSingleNode("FileInfo");
  ASSERT_NE(nullptr, info);
  // The expected time is read back from the same file instead of being fixed in the test, so the
  // result does not depend on when it runs. The check for an empty text keeps two failed reads
  // from comparing as equal.
  const std::string modified = GetFileDateString(path, kLastWriteTime);
  ASSERT_FALSE(modified.empty());
  EXPECT_EQ(modified, info->selectSingleNode("Modified")->text());
  EXPECT_EQ("5", info->selectSingleNode("Size")->text());
  // "Created" only where the file system keeps a birth time.
  const std::string created = GetFileDateString(path, kCreationTime);
  XmlNodePtr created_node = info->selectSingleNode("Created");
  if (created.empty()) {
    EXPECT_EQ(nullptr, created_node);
  } else {
    ASSERT_NE(nullptr, created_node);
    EXPECT_EQ(created, created_node->text());
    EXPECT_EQ("Created", info->firstChild()->nodeName());
  }
  EXPECT_EQ("Size", info->lastChild()->nodeName());
}

TEST_F(PathTreeTest, AFailedFileKeepsItsElementButNotItsPlaceInTheList) {
  support::ScratchFolder scratch;
  auto folder = nodes_->AddPathNode(nodes_->start, scratch.path(), kNodeFolder);
  // File information is on by default here. The element is added to the folder and its FileInfo
  // begun before the missing size raises the error, and the node would enter cNodes only after
  // that. Hence the element stays while the list is empty.
  EXPECT_EQ(err::kFileNotFound, support::error_of([&] { nodes_->AddPathNode(folder, "gone.tif", kNodeFile); }));
  EXPECT_EQ(0, folder->cNodes.count());
  EXPECT_EQ("<file path=\"" + scratch.file("gone.tif") + "\"><FileInfo/></file>",
            folder->xNode->firstChild()->xml());
  EXPECT_TRUE(engine_->requests().empty()) << "the size fails before the engine is asked";

  // The engine's own error takes the same road.
  spec().bFileInfo = false;
  engine_->fail("TiffInfoXml[" + scratch.file("bad.tif") + "]", Error(1234, "Engine", "broken"));
  // A plain try block is used because the source of the error is checked as well as its number.
  try {
    nodes_->AddPathNode(folder, "bad.tif", kNodeFile);
    FAIL() << "the engine's error passes through";
  } catch (const Error& e) {
    EXPECT_EQ(1234, e.number());
    EXPECT_EQ("Engine", e.source());
  }
  EXPECT_EQ(0, folder->cNodes.count());
  // Both failed files left an element behind: gone.tif from the first part and bad.tif from this
  // one.
  EXPECT_EQ(2u, folder->xNode->childNodes().size());
}

TEST_F(PathTreeTest, NamesAreKeyedExactlySoCaseTwinsBothStand) {
  no_file_info();
  auto folder = nodes_->AddPathNode(nodes_->start, "/s", kNodeFolder);
  nodes_->AddPathNode(folder, "a.tif", kNodeFile);
  auto twin = nodes_->AddPathNode(folder, "A.TIF", kNodeFile);
  ASSERT_NE(nullptr, twin);
  EXPECT_EQ(twin, folder->cNodes.find("A.TIF"));
  // The key is checked only when the node enters the list, after its element was written. So the
  // list holds two nodes while the folder element has three file children.
  EXPECT_EQ(err::kDuplicateKey, support::error_of([&] { nodes_->AddPathNode(folder, "a.tif", kNodeFile); }));
  EXPECT_EQ(2, folder->cNodes.count());
  EXPECT_EQ(3u, folder->xNode->selectNodes("file").size()) << "the element of the failed node stays";
}

TEST_F(PathTreeTest, StatCountsOnlyWhatIsReachableThroughTheLists) {
  no_file_info();
  auto folder = nodes_->AddPathNode(nodes_->start, "/s", kNodeFolder);
  nodes_->AddPathNode(folder, "a.tif", kNodeFile);
  nodes_->AddPathNode(folder, "b.tif", kNodeFile);
  auto sub = nodes_->AddPathNode(folder, "sub", kNodeFolder);
  auto deep = nodes_->AddPathNode(sub, "c.tif", kNodeFile);
  nodes_->AddPathNode(deep, "1", kNodeImage);
  nodes_->AddPathNode(deep, "2", kNodeImage);
  EXPECT_EQ(0, nodes_->nNodes) << "counters move only at Stat";

  nodes_->Stat();
  // Eight nodes are the start, two folders, three files and two pages. The deepest chain is start
  // 0, /s 1, sub 2, c.tif 3, page 4.
  EXPECT_EQ(8, nodes_->nNodes);
  EXPECT_EQ(2, nodes_->nDirs);
  EXPECT_EQ(3, nodes_->nFiles);
  EXPECT_EQ(2, nodes_->nPages);
  EXPECT_EQ(4, nodes_->nLevels);

  // A file that leaves takes its pages with it, and the deepest level falls.
  sub->cNodes.remove("c.tif");
  nodes_->Stat();
  EXPECT_EQ(5, nodes_->nNodes);
  EXPECT_EQ(2, nodes_->nFiles);
  EXPECT_EQ(0, nodes_->nPages);
  EXPECT_EQ(2, nodes_->nLevels);
  EXPECT_EQ(3u, sub->xNode->selectNodes(".//image | .//file").size()) << "elements stay in the document";
}

// Full recount of the tree: the counters PathNode::Stat adds up from the start node.
std::vector<int32_t> recount(const PathNodes& tree) {
  // This tree is never initialised and serves only as a set of zeroed counters for the start node
  // to add to. The tree under test stays unchanged, so its running tally can be compared
  // afterwards.
  PathNodes scratch;
  if (tree.start) tree.start->Stat(scratch);
  return {scratch.nNodes, scratch.nRoots, scratch.nDirs,   scratch.nFiles,
          scratch.nPages, scratch.nZones, scratch.nLevels, scratch.nDocuments};
}

// The order is nodes, roots, folders, files, pages, zones, levels, documents. It must match
// recount, and the literal vectors in the tests below use it too.
std::vector<int32_t> counters(const PathNodes& tree) {
  return {tree.nNodes, tree.nRoots, tree.nDirs, tree.nFiles, tree.nPages, tree.nZones, tree.nLevels, tree.nDocuments};
}

// reaches tells whether `target` is `from` or lies in its subtree.
bool reaches(const PathNode& from, const PathNode& target) {
  // Nodes are compared by address, since different nodes may share a name. The rejoin step relies
  // on this to avoid hanging a node under its own subtree, which would make this recursion and the
  // recount endless.
  if (&from == &target) return true;
  return std::any_of(from.cNodes.begin(), from.cNodes.end(),
                     [&](const std::shared_ptr<PathNode>& child) { return reaches(*child, target); });
}

TEST_F(PathTreeTest, TheTallyAgreesWithAFullRecountOverRandomJoinsLeavesRetiresAndNestedBuilds) {
  no_file_info();
  std::mt19937 random(20261231);
  std::vector<std::shared_ptr<PathNode>> known{nodes_->start};  // every node, of every tree
  size_t first_of_tree = 0;                                       // where the current tree's nodes begin
  std::vector<std::shared_ptr<PathNode>> detached;  // nodes in no list: left ones, earlier first nodes
  const int32_t kinds[] = {kNodeFolder, kNodeFile, kNodeImage, kNodeIclItem, kNodeZone, kNodeRoot, kNodeDocument};
  for (int step = 0; step < 3000; ++step) {
    // Out of 1000, 600 values join a node, 220 take one out, 80 retire one, 96 rejoin a detached
    // one and 4 start a nested build, which makes about twelve nested builds in 3000 steps.
    const int action = static_cast<int>(random() % 1000);
    // Mostly nodes of the current tree, sometimes one of a closed tree.
    const size_t from = random() % 8 == 0 ? 0 : first_of_tree;
    // The range is never empty: whenever first_of_tree moves to the end of known, the new start
    // node is pushed right after it, so the divisor is at least 1.
    const std::shared_ptr<PathNode> node = known[from + random() % (known.size() - from)];
    if (action < 600) {
      // Join: a new child under any node ever made, of this or an earlier tree.
      const std::string name = "n" + std::to_string(random() % 40);
      try {
        known.push_back(nodes_->AddPathNode(node, name, kinds[random() % std::size(kinds)]));
      } catch (const Error& e) {
        // 457 for a name taken; 91 under a node without an element.
        ASSERT_TRUE(e.number() == err::kDuplicateKey || e.number() == err::kObjectNotSet) << e.number();
      }
    } else if (action < 820) {
      if (!node->cNodes.empty()) {
        // List positions count from 1, so the remainder, 0 to count - 1, is shifted by one.
        const auto position = static_cast<int32_t>(random() % node->cNodes.count()) + 1;
        // The node is fetched before the removal, because afterwards the same position would name
        // its successor or nothing.
        detached.push_back(node->cNodes.item(position));
        node->cNodes.remove(position);
      }
    } else if (action < 900) {
      // Retire: the child goes from the list, its counts and its key stay.
      if (!node->cNodes.empty()) {
        const auto position = static_cast<int32_t>(random() % node->cNodes.count()) + 1;
        const std::shared_ptr<PathNode> child = node->cNodes.item(position);
        const std::string key = child->sName;
        if (node->cNodes.find(key) == child) {  // moved nodes sit under other keys
          ASSERT_TRUE(node->cNodes.retire(key, child.get())) << "step " << step;
          EXPECT_EQ(nullptr, node->cNodes.find(key));
          if (node->xNode) {  // under a node without an element nothing is made (91)
            EXPECT_EQ(err::kDuplicateKey, support::error_of([&] { nodes_->AddPathNode(node, key, kNodeFile); }))
                << "step " << step << ": a retired key stays taken";
          }
        }
      }
    } else if (action < 996) {
      // Rejoin a detached node with its subtree, anywhere but under itself.
      if (!detached.empty()) {
        const size_t pick = random() % detached.size();
        if (!reaches(*detached[pick], *node)) {
          // The step number makes the key unique, so this add cannot collide with a name or with
          // an earlier move. The node then leaves detached, which keeps it from standing in two
          // lists at once.
          node->cNodes.add(detached[pick], "moved" + std::to_string(step));
          detached.erase(detached.begin() + static_cast<std::ptrdiff_t>(pick));
        }
      }
    } else {
      // The old start node is saved before Init puts a new one in its place. It can later be
      // rejoined with its whole subtree under a node of the new tree.
      detached.push_back(nodes_->start);
      nodes_->Init();  // a nested build: the outer walk goes on in the closed tree
      // Set before the push, so that the new start node is itself the first node of the current
      // tree.
      first_of_tree = known.size();
      known.push_back(nodes_->start);
    }
    nodes_->Stat();
    const std::vector<int32_t> stated = counters(*nodes_);
    // The left side walks the whole tree and the right side is the tally kept during joins and
    // removals. Checking after each step ties a difference to the action that caused it.
    ASSERT_EQ(recount(*nodes_), stated) << "step " << step;
    if (step % 50 == 0) {
      // Between two Stat calls the counters stand still.
      const std::string probe = "probe" + std::to_string(step);
      // The probe is added after Stat, so the stated counters must not move while the recount
      // finds exactly one node more. It is removed again so that the next step starts from the
      // tree as it was.
      nodes_->AddPathNode(nodes_->start, probe, kNodeFolder);
      EXPECT_EQ(stated, counters(*nodes_));
      EXPECT_EQ(stated[0] + 1, recount(*nodes_)[0]);
      nodes_->start->cNodes.remove(probe);
    }
  }
}

TEST_F(PathTreeTest, ARetiredChildIsCountedAndKeyedUntilItsAncestorLeaves) {
  no_file_info();
  auto folder = nodes_->AddPathNode(nodes_->start, "/s", kNodeFolder);
  auto file = nodes_->AddPathNode(folder, "a.tif", kNodeFile);
  // Only a weak reference is kept, so that retiring the page releases its last owner and the
  // expiry can be observed.
  std::weak_ptr<PathNode> page = nodes_->AddPathNode(file, "1", kNodeImage);
  // The second argument guards against retiring another node that sits under the same key: key "1"
  // belongs to the page, so passing the file is refused and changes nothing.
  EXPECT_FALSE(file->cNodes.retire("1", file.get())) << "only the expected node retires";
  EXPECT_FALSE(file->cNodes.retire("2"));
  EXPECT_TRUE(file->cNodes.retire("1", page.lock().get()));
  EXPECT_TRUE(page.expired()) << "nothing else held the page";
  std::weak_ptr<PathNode> weak_file = file;
  EXPECT_TRUE(folder->cNodes.retire("a.tif", file.get()));
  // The local reference is the last owner once the list has let go, so the file expires only after
  // this reset.
  file.reset();
  EXPECT_TRUE(weak_file.expired());
  EXPECT_EQ(0, folder->cNodes.count());

  nodes_->Stat();
  // Both nodes are gone, yet start, folder, file and page still make four nodes on three levels.
  // The file's retirement passed on the count of the page that had been retired below it.
  EXPECT_EQ((std::vector<int32_t>{4, 0, 1, 1, 1, 0, 3, 0}), counters(*nodes_));
  EXPECT_EQ(recount(*nodes_), counters(*nodes_));
  EXPECT_EQ(err::kDuplicateKey, support::error_of([&] { nodes_->AddPathNode(folder, "a.tif", kNodeFile); }));
  EXPECT_EQ(2u, folder->xNode->selectNodes("file").size()) << "the elements stay";

  // The folder leaves with what its list keeps, and comes back with it.
  nodes_->start->cNodes.remove("/s");
  nodes_->Stat();
  EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0, 0}), counters(*nodes_));
  // The local variable kept the folder alive while it was out of the tree. Its list still carries
  // the retired counts, so one add brings all three nodes and their levels back.
  nodes_->start->cNodes.add(folder, "again");
  nodes_->Stat();
  EXPECT_EQ((std::vector<int32_t>{4, 0, 1, 1, 1, 0, 3, 0}), counters(*nodes_));
  EXPECT_EQ(recount(*nodes_), counters(*nodes_));
}

// A walk holds its folder nodes and the nodes in hand, not one node per page
// or file: the veto hook, which sees every node made, keeps weak references.
TEST_F(PathTreeTest, AWalkOfTenThousandPagesHoldsOnlyTheNodesInHand) {
  no_file_info();
  spec().bTiffInfo = false;  // no page requests: every page is taken
  support::ScratchFolder scratch;
  const std::string sub = scratch.file("sub");
  ASSERT_EQ(0, ::mkdir(sub.c_str(), 0700));
  // Even numbers go to the scratch folder and odd ones to sub, 51 files each. File 7 has no pages
  // and file 8 fails, which leaves 100 files of 100 pages, or 10000 pages.
  for (int i = 0; i < 102; ++i) {
    const std::string path = (i % 2 == 0 ? scratch.path() : sub) + "/f" + std::to_string(i) + ".tif";
    write_file(path, "x");
    // Two files leave the tree: one without pages, one whose engine fails;
    // one is an ICL file of 500 items.
    if (i == 7) {
      engine_->answer("TiffInfoXml[" + path + "]", ScriptedInfo::file_answer(0));
    } else if (i == 8) {
      engine_->fail("TiffInfoXml[" + path + "]", Error(1234, "Engine", "broken"));
    } else {
      engine_->answer("TiffInfoXml[" + path + "]", ScriptedInfo::file_answer(100));
    }
    if (i == 10) engine_->answer("IclInfoXml[" + path + "]", ScriptedInfo::icl_answer(500));
  }
  std::vector<std::weak_ptr<PathNode>> pages, files, items;
  size_t most_pages = 0, most_files = 0, most_items = 0;
  // Scans the complete vector of weak references and counts those whose node still exists, so its
  // cost grows with the number of nodes seen so far.
  auto live = [](const std::vector<std::weak_ptr<PathNode>>& nodes) {
    return static_cast<size_t>(
        std::count_if(nodes.begin(), nodes.end(), [](const std::weak_ptr<PathNode>& n) { return !n.expired(); }));
  };
  nodes_->oCallBack = std::make_shared<FakeDispatch>("PathNodesCallBack", [&](std::vector<Variant>& args) {
    auto node = args[2].object_as<PathNode>();
    if (node->eType == kNodeImage) pages.push_back(node);
    if (node->eType == kNodeFile) files.push_back(node);
    if (node->eType == kNodeIclItem) {
      items.push_back(node);
      most_items = std::max(most_items, live(items));
    }
    // The live pages and files are counted only at each file and when the number of pages is 1,
    // 98, 195 and so on. A scan for each of 10000 pages would take time in the square of that
    // number.
    if (pages.size() % 97 == 1 || node->eType == kNodeFile) {
      most_pages = std::max(most_pages, live(pages));
      most_files = std::max(most_files, live(files));
    }
    return Variant::null();
  });

  // The page limit stops the walk inside the first folder's files.
  static const struct {
    // 0 sets no limit. With 4321 the walk ends in the scratch folder, whose 50 usable files offer
    // 5000 pages, so sub is not entered: one folder and level 3 (folder 1, file 2, page 3). The
    // full walk reaches the pages of sub at level 4.
    int32_t max_pages;
    int32_t pages;
    int32_t folders;
    int32_t levels;
  } cases[] = {{0, 10000, 2, 4}, {4321, 4321, 1, 3}};
  for (const auto& c : cases) {
    // Init drops the tree of the round before but leaves the settings alone, so the page limit and
    // bContinue are set anew for each round.
    nodes_->Init();
    pages.clear();
    files.clear();
    items.clear();
    most_pages = most_files = most_items = 0;
    spec().nMaxPages = c.max_pages;
    spec().bContinue = true;
    spec().ParseLine("Path=" + scratch.path(), nodes_->start);
    nodes_->Stat();
    EXPECT_EQ(c.pages, nodes_->nPages) << c.max_pages;
    // The elements are owned by the document and outlive their nodes, so there must be as many
    // image elements as counted pages.
    EXPECT_EQ(c.pages, static_cast<int32_t>(nodes_->xDoc->selectNodes("//image").size())) << c.max_pages;
    // Rounds up, since a file cut short by the limit still counts: (4321 + 99) / 100 is 44, and
    // (10000 + 99) / 100 is 100.
    EXPECT_EQ((c.pages + 99) / 100, nodes_->nFiles) << c.max_pages << ": the two files without pages do not count";
    EXPECT_EQ(c.folders, nodes_->nDirs) << c.max_pages;
    EXPECT_EQ(c.levels, nodes_->nLevels) << c.max_pages;
    EXPECT_EQ(recount(*nodes_), counters(*nodes_)) << c.max_pages;
    EXPECT_EQ(1u, most_pages) << c.max_pages << ": the page in hand alone";
    EXPECT_EQ(1u, most_files) << c.max_pages << ": the file in hand alone";
    EXPECT_EQ(500u, items.size()) << c.max_pages << ": the ICL file comes before the page limit";
    EXPECT_EQ(1u, most_items) << c.max_pages << ": the ICL item in hand alone";
    // Nothing is alive after the walk although Stat has just reported the full numbers, so those
    // come from the counts the lists keep for retired children.
    EXPECT_EQ(0u, live(pages) + live(files) + live(items)) << c.max_pages;
  }
}

TEST_F(PathTreeTest, DoCloseClearsEveryBackReferenceAndKeepsTheLists) {
  no_file_info();
  auto folder = nodes_->AddPathNode(nodes_->start, "/s", kNodeFolder);
  auto file = nodes_->AddPathNode(folder, "a.tif", kNodeFile);
  auto page = nodes_->AddPathNode(file, "1", kNodeImage);
  // Closing the start node goes down through the lists to each descendant. Only the upward
  // references to parent and start are cleared; the lists keep owning the children, so code that
  // holds a closed node can still go down from it.
  nodes_->start->DoClose();
  for (const auto& node : {folder, file, page}) {
    EXPECT_EQ(nullptr, node->Parent.lock()) << node->sPath;
    EXPECT_EQ(nullptr, node->start.lock()) << node->sPath;
  }
  EXPECT_EQ(file, folder->cNodes.item(1));
  EXPECT_EQ(page, file->cNodes.item("1"));
  EXPECT_NE(nullptr, page->xNode);
}

TEST_F(PathTreeTest, TheVetoHookCanDropTheResultButNotTheNode) {
  no_file_info();
  // A missing parent gives a null result instead of an error. No hook is set at this point, so the
  // null does not come from a veto.
  EXPECT_EQ(nullptr, nodes_->AddPathNode(nullptr, "x", kNodeFolder));

  static const struct {
    // True, -1 and null keep the result. The integer 1 does not count as true, because true is -1
    // in automation, and neither an empty value nor the text "True" is converted.
    const char* label;
    Variant answer;
    bool kept;
  } cases[] = {
      {"true", Variant(true), true},         {"-1", Variant(int32_t{-1}), true}, {"null", Variant::null(), true},
      {"false", Variant(false), false},      {"1", Variant(int32_t{1}), false},  {"nothing", Variant(), false},
      {"text", Variant("True"), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<Variant> seen;
    nodes_->oCallBack = std::make_shared<FakeDispatch>("PathNodesCallBack", [&](std::vector<Variant>& args) {
      // The arguments are copied before the third one is overwritten, so the checks below see what
      // the tree passed in.
      seen = args;
      args[2] = Variant();  // what the hook leaves here is not used
      return c.answer;
    });
    const std::string name = "d" + std::to_string(++n);
    auto result = nodes_->AddPathNode(nodes_->start, name, kNodeFolder);
    EXPECT_EQ(c.kept, result != nullptr) << c.label;
    // The veto comes after the node has entered the list, so a caller that gets null back still
    // has the node in the tree under its name.
    EXPECT_TRUE(nodes_->start->cNodes.contains_key(name)) << c.label;
    ASSERT_EQ(3u, seen.size()) << c.label;
    EXPECT_EQ(nodes_, seen[0].object_as<PathNodes>()) << c.label;
    EXPECT_EQ(1, seen[1].integer()) << c.label;
    EXPECT_EQ(nodes_->start->cNodes.find(name), seen[2].object_as<PathNode>()) << c.label;
  }
}

TEST_F(PathTreeTest, ANestedBuildFromACallbackFreesNothingTheOuterWalkHolds) {
  no_file_info();
  auto folder = nodes_->AddPathNode(nodes_->start, "/outer", kNodeFolder);
  auto file = nodes_->AddPathNode(folder, "a.tif", kNodeFile);
  // Holding the old document keeps it alive, so its address cannot be reused by the new one and
  // the inequality checked at the end is meaningful.
  XmlDocumentPtr outer_document = nodes_->xDoc;

  // The host's callback starts a new build on the same tree.
  current_thread_state().gCallback = std::make_shared<FakeDispatch>("ItemListCallback", [&](std::vector<Variant>&) {
    // Replaces the document and the start node while folder and file of the outer walk are still
    // in use. They survive because this test holds them, as a walk does with the nodes in its
    // hands.
    nodes_->Init();
    nodes_->AddPathNode(nodes_->start, "/inner", kNodeFolder);
    return Variant(false);
  });
  XmlNodePtr element = file->xNode;
  basItemsList::DoCallback(element);

  // The outer walk goes on with the nodes it holds, in the closed tree.
  auto page = nodes_->AddPathNode(file, "1", kNodeImage);
  auto late = nodes_->AddPathNode(folder, "b.tif", kNodeFile);
  EXPECT_EQ("/outer/a.tif?image=1", page->sPath);
  EXPECT_EQ("/outer/b.tif", late->sPath);
  EXPECT_EQ(nullptr, file->Parent.lock()) << "closed by the nested Init";
  EXPECT_EQ("<folder path=\"/outer\"><file path=\"/outer/a.tif\"><image path=\"/outer/a.tif?image=1\"/></file>"
            "<file path=\"/outer/b.tif\"/></folder>",
            folder->xNode->xml());
  EXPECT_EQ(std::string(kDeclaration) + "<OxImageList><start><folder path=\"/inner\"/></start></OxImageList>",
            nodes_->xDoc->xml());
  EXPECT_NE(outer_document, nodes_->xDoc);
  nodes_->Stat();
  // Two nodes are the new start and /inner. The page and the file added after the nested build
  // belong to the closed tree and must not reach the new tally.
  EXPECT_EQ(2, nodes_->nNodes) << "the closed tree no longer counts";
  EXPECT_EQ(1, nodes_->nDirs);
  EXPECT_EQ(0, nodes_->nFiles);
}

// ---- Build settings ----

TEST_F(PathTreeTest, SettingsCreationNeedsTheEngineAndHandsItFourSettingsInOrder) {
  // SetUp has already made one settings object, and its calls to the engine must not mix with
  // those recorded here.
  engine_->clear_records();
  auto settings = nodes_->NewSpec();
  const std::vector<std::string> pushed{"OptionA=1", "OptionB=0", "MinPdfHeight=-98765", "MinPdfWidth=-98765"};
  EXPECT_EQ(pushed, engine_->option_calls());

  // 100 differs from the unset value, so the last call would read MinPdfWidth=100 if Init pushed
  // its values before it reset them.
  settings->dMinPdfWidth = 100;
  settings->Init();
  EXPECT_EQ(8u, engine_->option_calls().size());
  EXPECT_EQ("MinPdfWidth=-98765", engine_->option_calls().back()) << "Init resets before it pushes";

  current_thread_state().gEngineInfo.reset();
  // The constructor itself fails, so no half-made settings object exists without an engine. The
  // new tree below fails for the same reason, since its Init makes the settings.
  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { PageListSpec orphan; }));
  auto fresh_tree = std::make_shared<PathNodes>();
  EXPECT_THROW(fresh_tree->Init(), Error) << "the tree makes its settings at once";
}

TEST_F(PathTreeTest, SettingsInitRestoresEveryDefaultAndKeepsTextTreeAndTimers) {
  PageListSpec& s = spec();
  s.SpecStr = "Sub=0";
  s.oFilesTimer = std::make_shared<CPerfTimer>();
  // This and the next lines give each switch the opposite of its default, and the limits and lists
  // a value that is not the default, so a member that Init forgets cannot pass by accident.
  s.bContinue = s.bBw = s.bGs = s.bColor = s.bSub = false;
  s.bTiffInfo = s.bFileInfo = s.bFolders = s.bIclInfo = s.bIclItemInfo = s.bIclImageInfo = false;
  s.bHashInfo = s.bTimeInfo = s.bCheck = true;
  s.nLevelLimit = s.nMaxDirs = s.nMaxFiles = s.nMaxPages = 7;
  s.dMinPdfWidth = s.dMinPdfHeight = 1.5;
  s.cIncl.add("*.tif");
  s.cExcl.add("x*");
  s.cPrefixSkip.add("tmp_");
  s.cSuffixSkip.add(".bak");
  s.cPagesStart.add(1);
  s.cPagesEnd.add(3);

  s.Init();
  const PageListSpec fresh;
  // The switches are compared twice: with a newly made object, to show that constructor and Init
  // agree, and with literal values, because two equal mistakes would pass the first comparison.
  const std::vector<bool> flags{s.bContinue, s.bBw,      s.bGs,     s.bColor,       s.bSub,          s.bTiffInfo,
                                s.bFileInfo, s.bFolders, s.bIclInfo, s.bIclItemInfo, s.bIclImageInfo, s.bHashInfo,
                                s.bTimeInfo, s.bCheck};
  const std::vector<bool> fresh_flags{fresh.bContinue, fresh.bBw,      fresh.bGs,     fresh.bColor,
                                      fresh.bSub,      fresh.bTiffInfo, fresh.bFileInfo, fresh.bFolders,
                                      fresh.bIclInfo,  fresh.bIclItemInfo, fresh.bIclImageInfo, fresh.bHashInfo,
                                      fresh.bTimeInfo, fresh.bCheck};
  EXPECT_EQ(fresh_flags, flags);
  EXPECT_EQ((std::vector<bool>{true, true, true, true, true, true, true, true, true, true, true, false, false, false}),
            flags);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0}), (std::vector<int32_t>{s.nLevelLimit, s.nMaxDirs, s.nMaxFiles, s.nMaxPages}));
  EXPECT_EQ(kMinPdfNotSet, s.dMinPdfWidth);
  EXPECT_EQ(kMinPdfNotSet, s.dMinPdfHeight);
  for (int32_t count : {s.cIncl.count(), s.cExcl.count(), s.cPrefixSkip.count(), s.cSuffixSkip.count(),
                        s.cPagesStart.count(), s.cPagesEnd.count()})
    EXPECT_EQ(0, count);
  // The text, the link to the tree and the timer are not defaults to restore. Init must leave them
  // as they were set above.
  EXPECT_EQ("Sub=0", s.SpecStr);
  EXPECT_EQ(nodes_, s.oPathNodes.lock());
  EXPECT_NE(nullptr, s.oFilesTimer);
  EXPECT_EQ("", fresh.SpecStr);
}

}  // namespace
}  // namespace oxitems
