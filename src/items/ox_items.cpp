// ox_items.cpp
//
// OxItems: creation (the engine bound once per thread), the build driver
// (BuildList, BuildListLocal), and the Log and Callback properties. The
// configuration is in configuration.cpp, the late-bound surface in
// com/ox_items_dispatch.cpp.
//
// A build holds its tree, its settings, its first node, its front/rear rules
// and its output document for its whole run, so a progress object that
// reconfigures the object or starts a nested build on it frees nothing under
// the walk, and the list is grouped with the rules it was walked under; each
// build returns the document it wrote itself.
//
// The Check grouping makes the check-list document from the raw list. When a
// single file gives no check (a front and its rear usually sit in different
// files), the file's parent folder is built again with callbacks suppressed
// and only the pairs that involve the file are kept; the result then carries
// the first pass's start time on both roots.
//
// The list's text is made only when it is asked for: BuildList returns it
// whole, WriteList streams the document's markup through a fixed buffer.
#include "items/ox_items.hpp"


#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "items/check_grouping.hpp"
#include "items/engine_calls.hpp"
#include "items/engine_requests.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "items/source_items.hpp"
#include "oxitems/class_registry.hpp"
#include "oxitems/engine.hpp"
#include "oxitems/error.hpp"
#include "runtime/date_text.hpp"
#include "runtime/file_replace.hpp"
#include "runtime/host_epoch.hpp"
#include "runtime/thread_state.hpp"
#include "util/file_system.hpp"
#include "util/file_system_object.hpp"
#include "util/log.hpp"
#include "util/timers.hpp"
#include "util/xml_document.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {

namespace {

constexpr int32_t kCheckGrouping = 3;
constexpr const char* kAbortedByUser = "AbortedByUser";

void phase_line(const char* label, const CPerfTimer& timer) {
  AddLogLine(std::string(label) + timer.PrintMsSec() + " mSec");
}

void stamp_root(const XmlDocumentPtr& document, const char* name, const std::string& value) {
  if (!document) return;
  AddXmlAttribute(document->documentElement(), name, Variant(value));
}

// The folder a single-file Check build is built again over when its first
// pass found no check, or "" for no retry. There is none for a folder source
// (no file), after a cancel of the first pass (its partial list stands,
// marked as cancelled, instead of being replaced by a build that silently
// clears the cancel), and for a source without parent folder text, such as a
// bare relative name (no folder to walk; the file's list must not give way
// to an empty one).
std::string single_file_retry_folder(const XmlDocument& group, const std::string& source) {
  const bool no_check = group.selectNodes("//check").empty();
  const bool is_file = UtilFileSystem::FileExists(source);
  if (!no_check || !is_file) return "";
  if (current_thread_state().gAborted != 0) return "";
  return create_file_system_object()->GetParentFolderName(source);
}

// Keeps the thread's progress object aside for its lifetime, with no
// progress object set, and puts it back however the scope is left (errors
// included), so a failed retry never leaves the host without its callbacks.
class DetachedCallback {
 public:
  explicit DetachedCallback(ThreadState& state) : state_(state), kept_(std::move(state.gCallback)) {
    state_.gCallback = nullptr;
  }
  ~DetachedCallback() { state_.gCallback = std::move(kept_); }
  DetachedCallback(const DetachedCallback&) = delete;
  DetachedCallback& operator=(const DetachedCallback&) = delete;

 private:
  ThreadState& state_;
  std::shared_ptr<Object> kept_;
};

}  // namespace

void bind_engine_for_thread() {
  ThreadState& state = current_thread_state();
  if (state.gEngineInfo) return;
  std::shared_ptr<Object> made = ClassRegistry::instance().create(kOrvexEngineClassId);
  auto engine = std::dynamic_pointer_cast<OrvexEngine>(made);
  if (!engine) raise_error(err::kTypeMismatch);
  auto info = std::dynamic_pointer_cast<OrvexInfo>(call_engine(*engine, [&] { return engine->InfoObject(); }));
  if (!info) raise_error(err::kTypeMismatch);
  state.gEngineInfo = std::move(info);  // the engine object is released on return
}

std::string log_header_line() { return "================ " + general_date_text(now()); }

OxItems::OxItems() { bind_engine_for_thread(); }

OxItems::~OxItems() = default;

std::string OxItems::BuildList(const std::string& source, EGrouping ItemGrouping, EBuildFlags flags,
                               const std::string& listName) {
  try {
    return BuildListLocal(source, static_cast<int32_t>(ItemGrouping), static_cast<int32_t>(flags), listName, "")
        ->xml();
  } catch (const std::bad_alloc&) {
    // Memory ran out in a step that ignores nothing: the build fails the
    // same way as where a step would have ignored the error.
    throw ResourceError::out_of_memory();
  }
}

void OxItems::MakeList(const std::string& source, EGrouping ItemGrouping, EBuildFlags flags,
                       const std::string& listName) {
  try {
    BuildListLocal(source, static_cast<int32_t>(ItemGrouping), static_cast<int32_t>(flags), listName, "");
  } catch (const std::bad_alloc&) {
    throw ResourceError::out_of_memory();  // as BuildList
  }
}

void OxItems::WriteList(const std::function<void(std::string_view piece)>& write) const {
  const XmlDocumentPtr document = docGroup_;  // held while it is written
  if (!document) raise_error(err::kObjectNotSet);
  document->write_xml(write);
}

void OxItems::WriteList(int fd) const {
  WriteList([fd](std::string_view piece) {
    if (!write_all(fd, piece)) {
      const int error = errno;
      throw Error(err::kPathFileAccess, kDefaultSource, "cannot write the list: " + std::string(std::strerror(error)));
    }
  });
}

XmlDocumentPtr OxItems::BuildListLocal(const std::string& source, int32_t ItemGrouping, int32_t flags,
                                       const std::string& listName, const std::string& fileSource) {
  // `flags` and `listName` are read by no step; they only go on to the
  // single-file retry.
  // What the component learnt of the file system before this build, or
  // while the host ran, is asked anew.
  const BuildStretch stretch;
  ThreadState& state = current_thread_state();
  const Date t0 = now();
  docRaw_.reset();
  docGroup_.reset();
  InitLog();
  state.gAborted = 0;
  AddLogLine(log_header_line());
  CPerfTimer timer;
  timer.DoStart();

  // Held for the whole build (see the file comment).
  const std::shared_ptr<PathNodes> nodes = oNodes;
  if (!nodes) raise_error(err::kObjectNotSet);
  nodes->Init();
  const XmlDocumentPtr document = nodes->xDoc;
  const std::shared_ptr<PageListSpec> spec = nodes->Spec();
  const std::shared_ptr<PathNode> first = nodes->start;
  const std::shared_ptr<CFrontRearName> rules = oFrontRear;
  spec->bCheck = ItemGrouping == kCheckGrouping;
  // Every build may go on from its start; a limit reached by an earlier build
  // of this object must not leave this one empty.
  spec->bContinue = true;

  // The source reaches the walk as exactly one item, untrimmed: the text that
  // the folder and file tests saw.
  if (UtilFileSystem::FolderExists(source) && spec->bContinue && state.gAborted == 0) {
    walk_path_item(*spec, source, first);
  }
  if (UtilFileSystem::FileExists(source) && spec->bContinue && state.gAborted == 0) {
    process_file_item(*spec, source, first, false);
  }
  timer.DoStop();
  phase_line("  BUILD: ", timer);

  timer.DoStart();
  nodes->Stat();
  timer.DoStop();
  phase_line("  START: ", timer);

  timer.DoStart();
  docRaw_ = document;
  XmlDocumentPtr raw = docRaw_;
  XmlDocumentPtr result = raw;
  timer.DoStop();
  phase_line("  WRITE: ", timer);

  timer.DoStart();
  XmlDocumentPtr group;
  if (ItemGrouping == kCheckGrouping) {
    group = BuildCheck(raw, fileSource, rules);
    docGroup_ = group;
    const std::string parent = single_file_retry_folder(*group, source);
    if (!parent.empty()) {
      // The file's parent folder is built again without callbacks, its
      // grouping limited to the pairs that involve the file. That build
      // replaces both documents and the log; its own retry never fires,
      // because its source is a folder.
      {
        const DetachedCallback detached(state);
        BuildListLocal(parent, ItemGrouping, flags, listName, source);
      }
      raw = docRaw_;
      group = docGroup_;
    }
    stamp_root(group, "time", general_date_text(t0));
    result = group;
  } else {
    group = raw;
    docGroup_ = group;
  }
  timer.DoStop();
  phase_line("  CHECK: ", timer);
  timer.DoStart();

  const std::string time_text = general_date_text(t0);
  stamp_root(group, "time", time_text);
  stamp_root(raw, "time", time_text);
  if (state.gAborted != 0) {
    stamp_root(group, "status", kAbortedByUser);
    stamp_root(raw, "status", kAbortedByUser);
  }
  return result;
}

std::string OxItems::Log() const { return GetLog(); }

std::shared_ptr<Object> OxItems::Callback() const { return current_thread_state().gCallback; }

void OxItems::set_Callback(std::shared_ptr<Object> vNewValue) { current_thread_state().gCallback = std::move(vNewValue); }

}  // namespace oxitems
