// page_list_spec_walk.cpp
//
// The folder walk (ProcessDir) and the folder item of a "Path=" line.
//
// One folder is read twice at most: once for its normal files (every include
// and exclude pattern works on that one snapshot) and once more, after the
// file loop, for its sub-folders, so a folder made by a callback during the
// file loop is still found. A folder already walked by the same walk (device
// and inode) is passed over, so symbolic-link loops end and a folder reached
// through two links is listed once; pseudo file systems are never entered,
// and a source on one gets its folder element with nothing below it.
//
// Errors: until the first readability probe of a folder every error leaves
// the walk of that folder; from the probe on, a step that raises is abandoned
// and the walk goes on with the next step. Running out of memory or of
// descriptors is never ignored: it leaves the walk and fails the build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/orvex_engine.hpp"
#include "items/engine_requests.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "items/source_items.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/number_text.hpp"
#include "runtime/host_epoch.hpp"
#include "runtime/resource_failure.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "runtime/unique_fd.hpp"
#include "util/file_times.hpp"
#include "util/folder_listing.hpp"
#include "util/opened_file.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {

namespace {

constexpr int32_t kYieldEvery = 100;     // gathered names between two yields
constexpr int64_t kGatherFactor = 5;     // the gathering stops past 5 x nMaxFiles names

bool aborted() { return current_thread_state().gAborted != 0; }

// The folders one walk has entered.
struct WalkContext {
  std::unordered_set<FolderIdentity, FolderIdentityHash> walked;
};

// A skip text, lower-cased once, with its length in characters.
struct SkipText {
  std::string lower;
  int32_t length = 0;
};

std::vector<SkipText> skip_texts(const OrderedList<std::string>& list) {
  std::vector<SkipText> out;
  out.reserve(static_cast<size_t>(list.count()));
  for (const std::string& t : list) out.push_back({text::lower_case(t), text::char_count(t)});
  return out;
}

// The prefix and suffix tests: a name is kept unless it begins with one of
// the prefixes or ends with one of the suffixes, letter case aside. A skip
// text longer than the name is compared with the whole name.
struct SkipRules {
  std::vector<SkipText> prefixes;
  std::vector<SkipText> suffixes;

  bool keeps(const std::string& name) const {
    if (prefixes.empty() && suffixes.empty()) return true;
    const std::string lower = text::lower_case(name);
    for (const SkipText& p : prefixes) {
      if (p.lower == text::left(lower, p.length)) return false;
    }
    for (const SkipText& s : suffixes) {
      if (s.lower == text::right(lower, s.length)) return false;
    }
    return true;
  }
};

// A folder of the walk held open, with the epoch in which it was last known
// to be the folder its path names (util/opened_file.hpp: in_stretch). Files
// and sub-folders are opened and stat-ed relative to it; once the epoch has
// moved, the path is looked up once to see that it still names this folder,
// and the folder is opened anew by its path when it does not.
struct HeldFolder {
  OpenFolder folder;
  FolderIdentity identity;  // as the walk entered the folder
  uint64_t known = 0;       // the epoch in which `folder` was that of the path

  // current returns the folder, made sure to be the one `working` names in
  // this stretch; not ok() when none can be opened there.
  const OpenFolder& current(const std::string& working) {
    if (folder.ok() && in_stretch(known)) return folder;
    if (folder.ok()) {
      FolderIdentity now;
      if (folder_identity(working, now) && now == folder.identity()) {
        known = current_epoch();
        return folder;
      }
    }
    folder = working.size() < kPathLimit ? OpenFolder::open(working) : OpenFolder();
    known = current_epoch();
    return folder;
  }
};

// probe_readable opens the file `path`, the entry `name` of the held folder,
// for reading, without blocking, and keeps it open with its one statx when it
// is a regular file: relative to the folder while it is known to be the one
// its path names, else by the whole path (one lookup, where checking the
// folder first would cost two). A name that is no longer a regular file
// (replaced by a folder, a pipe or a device since the listing) counts as
// unreadable, as does a path past the system's length limit; a failure for
// want of descriptors or memory raises.
bool probe_readable(const HeldFolder& held, const std::string& name, const std::string& path, UniqueFd& fd,
                    OpenedFile& file) {
  if (path.size() >= kPathLimit) return false;
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  fd.reset(held.folder.ok() && in_stretch(held.known) ? openat(held.folder.fd(), name.c_str(), kFlags)
                                                      : open(path.c_str(), kFlags));
  if (fd.get() < 0) raise_if_resource_errno(errno);
  if (fd.get() < 0) return false;
  file.status = {};
  if (statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kFileNodeStatxFields, &file.status) != 0) {
    raise_if_resource_errno(errno);
    fd.reset();
    return false;
  }
  if (!(file.status.stx_mask & STATX_TYPE) || !S_ISREG(file.status.stx_mode)) {
    fd.reset();
    return false;
  }
  file.path = path;
  file.fd = fd.get();
  file.epoch = current_epoch();
  return true;
}

// Lends what the walk has read, for one scope, to the path tree (the file in
// hand) and to our own engine (the file, or the folder's listing), and puts
// back what was lent before: a nested build lends its own meanwhile. Another
// engine is lent nothing.
class Lending {
 public:
  Lending(const PageListSpec& spec, const OpenedFile* file, const ListedFolder* folder)
      : tree_(spec.oPathNodes.lock()), engine_(current_thread_state().gEngineInfo) {
    own_ = engine::own_engine(engine_.get());
    if (file && tree_) tree_file_ = std::exchange(tree_->file_in_hand, file), lends_tree_ = true;
    if (own_ && file) engine_file_ = own_->lend_opened_file(file), lends_file_ = true;
    if (own_ && folder) engine_folder_ = own_->lend_listed_folder(folder), lends_folder_ = true;
  }
  ~Lending() {
    if (lends_tree_) tree_->file_in_hand = tree_file_;
    if (lends_file_) own_->lend_opened_file(engine_file_);
    if (lends_folder_) own_->lend_listed_folder(engine_folder_);
  }
  Lending(const Lending&) = delete;
  Lending& operator=(const Lending&) = delete;

 private:
  std::shared_ptr<PathNodes> tree_;     // held, as the engine is, for the scope
  std::shared_ptr<OrvexInfo> engine_;
  engine::OrvexEngineInfo* own_ = nullptr;
  const OpenedFile* tree_file_ = nullptr;
  const OpenedFile* engine_file_ = nullptr;
  const ListedFolder* engine_folder_ = nullptr;
  bool lends_tree_ = false, lends_file_ = false, lends_folder_ = false;
};

// listed_folder records which of the names listed in the epoch `epoch`
// could be taken for a file's name with a selector ("a.tif?1"), for our engine.
ListedFolder listed_folder(const std::string& working, const FolderFiles& files, uint64_t epoch) {
  ListedFolder listed;
  listed.folder = working;
  listed.epoch = epoch;
  for (const std::string& name : files.names()) {
    if (name.find('?') != std::string::npos) listed.marked.insert(name);
  }
  return listed;
}

// gather_files collects the names of the file loop: every normal file without
// include patterns; otherwise each name that a pattern lists, once, in the
// order of its first listing, up to the cap of the file limit. Names are kept
// by their exact text, since two Linux files may differ only in letter case.
std::vector<std::string> gather_files(const PageListSpec& spec, const FolderFiles& files) {
  if (spec.cIncl.empty()) return files.names();

  std::vector<std::string> gathered;
  std::unordered_set<std::string> seen;
  const std::vector<std::string> patterns(spec.cIncl.begin(), spec.cIncl.end());
  for (const std::string& pattern : patterns) {
    for (const std::string& name : files.matching(pattern)) {
      if (!seen.insert(name).second) continue;
      gathered.push_back(name);
      if (spec.nMaxFiles > 0) {
        const int64_t cap = kGatherFactor * spec.nMaxFiles;  // a 32-bit value: beyond it, an overflow
        if (cap > std::numeric_limits<int32_t>::max()) raise_error(err::kOverflow);
        if (static_cast<int64_t>(gathered.size()) > cap) return gathered;
      }
      if (gathered.size() % kYieldEvery == 0) host_yield();
    }
  }
  return gathered;
}

// exclude_files removes every gathered name that an exclude pattern lists.
void exclude_files(const PageListSpec& spec, const FolderFiles& files, std::vector<std::string>& gathered) {
  if (spec.cExcl.empty()) return;
  std::unordered_set<std::string> excluded;
  const std::vector<std::string> patterns(spec.cExcl.begin(), spec.cExcl.end());
  for (const std::string& pattern : patterns) {
    for (std::string& name : files.matching(pattern)) excluded.insert(std::move(name));
  }
  if (excluded.empty()) return;
  std::erase_if(gathered, [&](const std::string& name) { return excluded.count(name) != 0; });
}

// Runs one step of the walk: unguarded until the folder has armed ignoring,
// then with its errors swallowed. Answers whether the step completed.
template <class Step>
bool run_step(bool ignoring, Step step) {
  if (!ignoring) {
    step();
    return true;
  }
  try {
    step();
    return true;
  } catch (const std::exception&) {
    rethrow_if_resource_failure();
    return false;
  }
}

// limit_reached refreshes the tree's counters and answers whether the count
// that `counter` picks has reached `limit`.
template <class Counter>
bool limit_reached(PageListSpec& spec, int32_t limit, Counter counter) {
  std::shared_ptr<PathNodes> tree = spec.oPathNodes.lock();
  if (!tree) raise_error(err::kObjectNotSet);
  tree->Stat();
  return !(counter(*tree) < limit);
}

// file_loop processes the gathered names; answers whether ignoring was armed.
bool file_loop(PageListSpec& spec, const std::string& working, HeldFolder& held, const std::vector<std::string>& names,
               const SkipRules& skip, const std::shared_ptr<PathNode>& oNode) {
  bool ignoring = false;
  for (const std::string& name : names) {
    if (skip.keeps(name)) {
      ignoring = true;
      const std::string file_name = working + name;
      UniqueFd fd;
      OpenedFile opened;
      if (probe_readable(held, name, file_name, fd, opened)) {
        std::shared_ptr<PathNode> file_node;
        run_step(true, [&] {
          spec.oFileTimer = std::make_shared<CHighPerfTimer>();
          // The node's times, size and engine answers come from the file
          // just opened; it is closed before the file's pages are visited.
          const Lending lent(spec, &opened, nullptr);
          file_node = spec.AddNode(oNode, name, kNodeFile);
        });
        fd.reset();
        if (file_node) {
          int32_t pages = 0;
          const bool done = run_step(true, [&] { pages = spec.ProcessFile(file_name, file_node); });
          if (!done || pages == 0) {
            // A file without pages, or one whose processing failed, leaves the
            // tree (it is the folder's last child, so nothing shifts); its
            // element stays in the document.
            run_step(true, [&] {
              if (oNode->cNodes.find(name) == file_node) oNode->cNodes.remove(name);
            });
          }
          run_step(true, [&] {
            if (spec.nMaxFiles > 0 && spec.bContinue && !aborted()) {
              spec.bContinue = !limit_reached(spec, spec.nMaxFiles, [](const PathNodes& t) { return t.nFiles; });
            }
          });
          // The file is finished: its node goes from memory, its count stays.
          run_step(true, [&] { oNode->cNodes.retire(name, file_node.get()); });
        }
      }
    }
    if (!spec.bContinue || aborted()) break;
  }
  return ignoring;
}

// enter_folder records the folder as walked, lists the names of its file
// loop (gathered by the include patterns, less the excluded ones) and runs
// the loop, lending the listing to our engine meanwhile.
bool enter_folder(PageListSpec& spec, const std::string& working, HeldFolder& held, const SkipRules& skip,
                  const std::shared_ptr<PathNode>& oNode, WalkContext& context) {
  FolderIdentity self;
  if (held.folder.ok()) {
    held.identity = held.folder.identity();
    context.walked.insert(held.identity);
  } else if (folder_identity(working, self)) {
    held.identity = self;
    context.walked.insert(self);
  }
  const FolderFiles files = held.folder.files();
  const uint64_t listed_in = current_epoch();  // the gathering below may yield to the host
  std::vector<std::string> names = gather_files(spec, files);
  exclude_files(spec, files, names);
  const ListedFolder listed = listed_folder(working, files, listed_in);
  const Lending lent(spec, nullptr, &listed);
  return file_loop(spec, working, held, names, skip, oNode);
}

// finish_folder stamps the folder's element with its time and reports it.
void finish_folder(PageListSpec& spec, const std::shared_ptr<PathNode>& oNode, CHighPerfTimer& folder_timer,
                   bool ignoring) {
  run_step(ignoring, [&] {
    if (spec.bTimeInfo) {
      AddXmlAttribute(oNode->xNode, "TimeMS", Variant(format_pattern(folder_timer.TimeElapsed(1000), 2)));
    }
  });
  run_step(ignoring, [&] {
    XmlNodePtr element = oNode->xNode;
    basItemsList::DoCallback(element);
  });
}

// The walk keeps its open folders in a stack of its own rather than on the
// call stack, so a tree as deep as its paths allow (about 2,000 levels within
// Linux's 4,096 bytes, more through relative links) needs no more stack than
// a flat one. The folders nearest the top of the stack stay open, at most
// kHeldFolders of them, so that each opens its sub-folders relative to
// itself; a deeper tree never holds one descriptor per level: an evicted
// folder is opened again (through ".." of the sub-folder just walked, when
// that leads back to it) only when it has another sub-folder to walk.
constexpr size_t kHeldFolders = 4;

// One open folder: its files are done, its sub-folders are being walked.
struct Level {
  CHighPerfTimer timer;  // started as the folder is entered: its time covers its sub-folders
  std::string working;   // the folder's path, ending in "/"
  std::shared_ptr<PathNode> node;
  HeldFolder held;
  SkipRules skip;
  bool ignoring = false;           // armed by the file loop
  std::vector<ScanEntry> entries;  // the sub-folder scan; empty when the folder walks none
  size_t next = 0;                 // the entry to look at next
  size_t folders_end = 0;          // just past the last entry that is a folder
  bool in_sub_folder = false;      // the entry before `next` is a sub-folder being walked
};

// hold_at_most closes the open folders of the stack's lower levels so that
// no more than `count` stay open.
void hold_at_most(std::vector<Level>& levels, size_t count) {
  size_t open = 0;
  for (size_t i = levels.size(); i-- > 0;) {
    if (!levels[i].held.folder.ok()) continue;
    if (++open > count) levels[i].held.folder.close();
  }
}

// enter_level opens the folder `path` on top of the stack (relative to the
// level below when there is one: `name` is its entry there) and runs its file
// loop. The level is on the stack before any step of it can raise, so an
// error is always charged to the top level. A source on a pseudo file system
// (`listed` false) keeps its element, time and callback, with nothing below.
void enter_level(PageListSpec& spec, std::vector<Level>& levels, const std::string& path, const std::string& name,
                 std::shared_ptr<PathNode> node, WalkContext& context, bool listed = true) {
  const bool has_below = !levels.empty();
  Level& level = levels.emplace_back();
  Level* below = has_below ? &levels[levels.size() - 2] : nullptr;
  level.node = std::move(node);
  level.working = path;
  if (level.working.empty() || level.working.back() != '/') level.working += '/';
  if (!listed) return;
  hold_at_most(levels, kHeldFolders - 1);
  if (below && level.working.size() < kPathLimit) {
    const OpenFolder& parent = below->held.current(below->working);
    level.held.folder = parent.ok() ? OpenFolder::open_in(parent, name) : OpenFolder();
  } else if (level.working.size() < kPathLimit) {
    level.held.folder = OpenFolder::open(level.working);
  }
  level.held.known = current_epoch();
  level.skip = SkipRules{skip_texts(spec.cPrefixSkip), skip_texts(spec.cSuffixSkip)};
  level.ignoring = enter_folder(spec, level.working, level.held, level.skip, level.node, context);
  if (spec.bContinue && !aborted() && (spec.nLevelLimit == 0 || spec.nLevelLimit > level.node->nLevel) &&
      spec.bSub) {
    level.entries = level.held.current(level.working).scan(level.working);
    for (size_t i = 0; i < level.entries.size(); ++i) {
      if (level.entries[i].is_folder) level.folders_end = i + 1;
    }
  }
}

// leave_level closes the top level. When the level below has lost its
// folder and has another sub-folder ahead, it gets it back through ".." of
// the folder being closed, if that is still it in this stretch.
void leave_level(std::vector<Level>& levels) {
  Level& top = levels.back();
  if (levels.size() >= 2) {
    Level& below = levels[levels.size() - 2];
    if (!below.held.folder.ok() && below.next < below.folders_end && top.held.folder.ok() &&
        in_stretch(below.held.known)) {
      OpenFolder up = OpenFolder::open_in(top.held.folder, "..");
      if (up.ok() && up.identity() == below.held.identity) below.held.folder = std::move(up);
    }
  }
  levels.pop_back();
}

// after_entry ends the top level's turn on one scan entry: the folder-limit
// test after a sub-folder, the yield after every entry, and the stop test.
void after_entry(PageListSpec& spec, Level& level, bool sub_folder) {
  if (sub_folder) {
    run_step(level.ignoring, [&] {
      if (spec.nMaxDirs > 0 && spec.bContinue && !aborted()) {
        spec.bContinue = !limit_reached(spec, spec.nMaxDirs, [](const PathNodes& t) { return t.nDirs; });
      }
    });
  }
  run_step(level.ignoring, [] { host_yield(); });
  if (!spec.bContinue || aborted()) level.next = level.entries.size();
}

// advance takes one step of the top level: the end of a sub-folder's walk,
// the next scan entry (which may open a sub-folder on top), or the folder's
// own end, which closes the level.
void advance(PageListSpec& spec, std::vector<Level>& levels, WalkContext& context) {
  Level& level = levels.back();
  if (level.in_sub_folder) {
    level.in_sub_folder = false;
    after_entry(spec, level, true);
    return;
  }
  if (level.next < level.entries.size()) {
    const ScanEntry& entry = level.entries[level.next++];
    const bool walks = entry.is_folder && !entry.pseudo && context.walked.count(entry.identity) == 0;
    if (!walks || !level.skip.keeps(entry.name)) {
      after_entry(spec, level, false);
      return;
    }
    std::shared_ptr<PathNode> folder_node;
    const bool made =
        run_step(level.ignoring, [&] { folder_node = spec.AddNode(level.node, entry.name, kNodeFolder); });
    if (made && folder_node) {
      level.in_sub_folder = true;
      const std::string name = entry.name;
      enter_level(spec, levels, level.working + name + "/", name, std::move(folder_node), context);
      return;  // `level` and `entry` may have moved with the stack
    }
    after_entry(spec, level, true);
    return;
  }
  finish_folder(spec, level.node, level.timer, level.ignoring);
  leave_level(levels);
}

// walk_tree walks the folder `sPath` and everything below it depth first:
// files before sub-folders, each folder reported after its subtree. An error
// that a level does not ignore abandons that level where it stopped (its node
// and element stay, without time and callback) and passes to the level above,
// which goes on with its next entry when it has armed ignoring; past the
// source folder it leaves the walk. A resource failure always leaves it.
void walk_tree(PageListSpec& spec, const std::string& sPath, std::shared_ptr<PathNode> oNode) {
  WalkContext context;
  std::vector<Level> levels;
  bool entered = false;
  for (;;) {
    try {
      if (!entered) {
        entered = true;
        enter_level(spec, levels, sPath, "", std::move(oNode), context, !is_pseudo_file_system(sPath));
      }
      while (!levels.empty()) advance(spec, levels, context);
      return;
    } catch (const std::exception&) {
      rethrow_if_resource_failure();
      if (!levels.empty()) levels.pop_back();  // the level that raised
      while (!levels.empty() && !levels.back().ignoring) levels.pop_back();
      if (levels.empty()) throw;
    }
  }
}

}  // namespace

int32_t PageListSpec::ProcessDir(const std::string& sPath, std::shared_ptr<PathNode> oNode) {
  if (!oNode) raise_error(err::kObjectNotSet);
  walk_tree(*this, sPath, std::move(oNode));
  return 0;
}

void walk_path_item(PageListSpec& spec, const std::string& item, const std::shared_ptr<PathNode>& parent) {
  std::shared_ptr<PathNode> node = spec.AddNode(parent, item, kNodeFolder);
  if (!node) return;  // no tree: nothing could be recorded
  spec.ProcessDir(item, node);
}

}  // namespace oxitems
