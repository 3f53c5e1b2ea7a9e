// page_list_spec_walk.cpp
//
// The folder walk (ProcessDir) and the folder item of a "Path=" line.
//
// One folder is read twice at most: once for its normal files (every include
// and exclude pattern works on that one snapshot) and once more, after the
// file loop, for its sub-folders, so a folder made by a callback during the
// file loop is still found. A folder already walked by the same walk (device
// and inode) is passed over, so symbolic-link loops end and a folder reached
// through two links is listed once; pseudo file systems are never entered.
//
// Errors: until the first readability probe of a folder every error leaves
// the walk of that folder; from the probe on, a step that raises is abandoned
// and the walk goes on with the next step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "items/engine_requests.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "items/source_items.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/number_text.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "util/folder_listing.hpp"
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

// probe_readable opens the file for reading and closes it again. A name that
// is no longer a regular file (replaced by a folder, a pipe or a device since
// the listing) counts as unreadable.
bool probe_readable(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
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

void walk_folder(PageListSpec& spec, const std::string& sPath, std::shared_ptr<PathNode> oNode, WalkContext& context);

// The walk recurses once per folder level, and a tree may be as deep as its
// paths allow (about 2,000 levels within Linux's 4,096 bytes). The steps
// that need large frames (listing, gathering, the file loop, the folder's
// stamp and callback) therefore run in frames of their own, never inlined
// into the recursion, so that each level keeps only a small frame on the
// stack; sanitizer builds, whose frames are several times larger, walk the
// deepest trees too.

// file_loop processes the gathered names; answers whether ignoring was armed.
[[gnu::noinline]] bool file_loop(PageListSpec& spec, const std::string& working, const std::vector<std::string>& names,
               const SkipRules& skip, const std::shared_ptr<PathNode>& oNode) {
  bool ignoring = false;
  for (const std::string& name : names) {
    if (skip.keeps(name)) {
      ignoring = true;
      const std::string file_name = working + name;
      if (probe_readable(file_name)) {
        std::shared_ptr<PathNode> file_node;
        run_step(true, [&] {
          spec.oFileTimer = std::make_shared<CHighPerfTimer>();
          file_node = spec.AddNode(oNode, name, kNodeFile);
        });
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
        }
      }
    }
    if (!spec.bContinue || aborted()) break;
  }
  return ignoring;
}

void sub_folder_scan(PageListSpec& spec, const std::string& working, const SkipRules& skip,
                     const std::shared_ptr<PathNode>& oNode, WalkContext& context, bool ignoring) {
  const std::vector<ScanEntry> entries = scan_folder(working);
  for (const ScanEntry& entry : entries) {
    if (entry.is_folder && !entry.pseudo && context.walked.count(entry.identity) == 0 && skip.keeps(entry.name)) {
      std::shared_ptr<PathNode> folder_node;
      const bool made = run_step(ignoring, [&] { folder_node = spec.AddNode(oNode, entry.name, kNodeFolder); });
      if (made && folder_node) {
        run_step(ignoring, [&] { walk_folder(spec, working + entry.name + "/", folder_node, context); });
      }
      run_step(ignoring, [&] {
        if (spec.nMaxDirs > 0 && spec.bContinue && !aborted()) {
          spec.bContinue = !limit_reached(spec, spec.nMaxDirs, [](const PathNodes& t) { return t.nDirs; });
        }
      });
    }
    run_step(ignoring, [] { host_yield(); });
    if (!spec.bContinue || aborted()) break;
  }
}

// enter_folder records the folder as walked and lists the names of its file
// loop: gathered by the include patterns, less the excluded ones.
[[gnu::noinline]] std::vector<std::string> enter_folder(const PageListSpec& spec, const std::string& working,
                                                        WalkContext& context) {
  FolderIdentity self;
  if (folder_identity(working, self)) context.walked.insert(self);
  const FolderFiles files = FolderFiles::read(working);
  std::vector<std::string> names = gather_files(spec, files);
  exclude_files(spec, files, names);
  return names;
}

// finish_folder stamps the folder's element with its time and reports it.
[[gnu::noinline]] void finish_folder(PageListSpec& spec, const std::shared_ptr<PathNode>& oNode,
                                     CHighPerfTimer& folder_timer, bool ignoring) {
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

void walk_folder(PageListSpec& spec, const std::string& sPath, std::shared_ptr<PathNode> oNode, WalkContext& context) {
  CHighPerfTimer folder_timer;
  std::string working = sPath;
  if (working.empty() || working.back() != '/') working += '/';

  const SkipRules skip{skip_texts(spec.cPrefixSkip), skip_texts(spec.cSuffixSkip)};
  const bool ignoring = file_loop(spec, working, enter_folder(spec, working, context), skip, oNode);

  if (spec.bContinue && !aborted() && (spec.nLevelLimit == 0 || spec.nLevelLimit > oNode->nLevel) && spec.bSub) {
    sub_folder_scan(spec, working, skip, oNode, context, ignoring);
  }
  finish_folder(spec, oNode, folder_timer, ignoring);
}

}  // namespace

int32_t PageListSpec::ProcessDir(const std::string& sPath, std::shared_ptr<PathNode> oNode) {
  if (!oNode) raise_error(err::kObjectNotSet);
  WalkContext context;
  walk_folder(*this, sPath, std::move(oNode), context);
  return 0;
}

void walk_path_item(PageListSpec& spec, const std::string& item, const std::shared_ptr<PathNode>& parent) {
  std::shared_ptr<PathNode> node = spec.AddNode(parent, item, kNodeFolder);
  if (!node) return;  // no tree: nothing could be recorded
  spec.ProcessDir(item, node);
}

}  // namespace oxitems
