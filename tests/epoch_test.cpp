// epoch_test.cpp
//
// The per-thread epoch and what it saves: every kind of call into host code
// moves it, and a build start does; our engine checks a path's identity once
// per stretch between two moves (a change made inside a stretch need not be
// seen, one made by host code is seen at the next request); a walk lends its
// open files and its listings, so a build without host calls makes no lookup
// of its own in the engine (but for a listed name that a page request could
// mean); and the walk's folders held open stay few in a deep tree, which
// lists as a path-by-path walk would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "engine/orvex_engine.hpp"
#include "items/engine_requests.hpp"
#include "oxitems/class_registry.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/oxitems.hpp"
#include "runtime/host_epoch.hpp"
#include "runtime/inert_hooks.hpp"
#include "runtime/thread_state.hpp"
#include "support/real_build.hpp"
#include "support/scratch_folder.hpp"
#include "support/scripted_engine.hpp"
#include "support/tiff_writer.hpp"
#include "util/file_system_object.hpp"

namespace oxitems {
namespace {

using support::PageKind;
using support::PageSpec;
using Outline = std::vector<std::string>;

// What one host call saw: whether host code counted as running inside it, and
// the epochs before, inside and after.
struct Seen {
  bool running = false;
  uint64_t inside = 0;
};

void note(Seen& seen) {
  seen.running = host_code_running();
  seen.inside = current_epoch();
}

// A progress object that notes what it sees; `inert` makes it one of the
// component's own that touch nothing.
class NotingCallback : public Dispatch, public InertProgressObject {
 public:
  explicit NotingCallback(bool inert) : inert_(inert) {}
  Seen seen;
  bool inert() const override { return inert_; }
  Variant Invoke(std::string_view, std::vector<Variant>&) override {
    note(seen);
    return Variant(false);
  }

 private:
  bool inert_;
};

// A progress object handing each element to a function, inert or not.
class CountingCallback : public support::ElementCallback, public InertProgressObject {
 public:
  explicit CountingCallback(bool inert) : inert_(inert) {}
  bool inert() const override { return inert_; }

 private:
  bool inert_;
};

// A file-system object of the host's.
class NotingFileSystem : public FileSystemObject {
 public:
  explicit NotingFileSystem(Seen* seen) : seen_(seen) {}
  bool FileExists(const std::string&) const override {
    note(*seen_);
    return false;
  }

 private:
  Seen* seen_;
};

// An engine information object of the host's.
class NotingInfo : public support::ScriptedInfo {
 public:
  Seen seen;
  std::string InfoCommand(const std::string&) override {
    note(seen);
    return "";
  }
};

// seen_by_callback reports one element to a progress object, inert or not.
Seen seen_by_callback(bool inert) {
  auto callback = std::make_shared<NotingCallback>(inert);
  current_thread_state().gCallback = callback;
  XmlNodePtr element = XmlDocument::create()->createElement("file");
  basItemsList::DoCallback(element);
  current_thread_state().gCallback.reset();
  return callback->seen;
}

TEST(Epoch, MovesAroundEveryCallIntoHostCodeAndAtEveryBuildStart) {
  reset_thread_state_for_testing();
  static const struct {
    const char* call;
    bool host;  // a call into host code; otherwise the component's own
    void (*run)(Seen& seen);
  } cases[] = {
      {"the yield hook", true,
       [](Seen& seen) {
         set_yield_hook([&seen] { note(seen); });
         host_yield();
         set_yield_hook(nullptr);
       }},
      {"an inert yield hook of our own", false,
       [](Seen& seen) {
         set_inert_yield_hook([&seen] { note(seen); });
         host_yield();
         set_yield_hook(nullptr);
       }},
      {"the message-box hook", true,
       [](Seen& seen) {
         set_message_box_hook([&seen](const std::string&) { note(seen); });
         show_message_box("x");
         set_message_box_hook(nullptr);
       }},
      {"a factory the host registered", true,
       [](Seen& seen) {
         ClassRegistry::instance().add("Epoch.Test", [&seen]() -> std::shared_ptr<Object> {
           note(seen);
           return std::make_shared<NotingCallback>(false);
         });
         ClassRegistry::instance().create("Epoch.Test");
         ClassRegistry::instance().remove("Epoch.Test");
       }},
      {"a method of the host's file-system class", true,
       [](Seen& seen) {
         ClassRegistry::instance().add(kFileSystemObjectClass,
                                       [&seen] { return std::make_shared<NotingFileSystem>(&seen); });
         const auto fso = create_file_system_object();
         ClassRegistry::instance().add(kFileSystemObjectClass, [] { return std::make_shared<FileSystemObject>(); });
         fso->FileExists("/");
       }},
      {"the host's engine", true,
       [](Seen& seen) {
         auto engine = std::make_shared<NotingInfo>();
         current_thread_state().gEngineInfo = engine;
         basItemsList::GetInfoNode("TiffInfoXml[/x]");
         current_thread_state().gEngineInfo.reset();
         seen = engine->seen;
       }},
      {"the progress callback", true, [](Seen& seen) { seen = seen_by_callback(false); }},
      {"an inert progress object of our own", false, [](Seen& seen) { seen = seen_by_callback(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const BuildStretch build;
    EXPECT_FALSE(host_code_running()) << "a build runs the component's code";
    const uint64_t before = current_epoch();
    Seen seen;
    c.run(seen);
    EXPECT_EQ(c.host, seen.running);
    EXPECT_EQ(c.host, seen.inside > before) << "moved as the call started";
    EXPECT_EQ(c.host, current_epoch() > seen.inside) << "moved as the call ended";
    EXPECT_FALSE(host_code_running()) << "back in the build";
  }
  // A build start moves it, nested or not, and host code runs again after.
  EXPECT_TRUE(host_code_running());
  const uint64_t outside = current_epoch();
  {
    const BuildStretch outer;
    const uint64_t in_outer = current_epoch();
    EXPECT_GT(in_outer, outside);
    {
      const HostCall host;
      const BuildStretch nested;
      EXPECT_FALSE(host_code_running());
    }
    EXPECT_GT(current_epoch(), in_outer);
    EXPECT_FALSE(host_code_running());
  }
  EXPECT_TRUE(host_code_running());
}

// The engine inside one stretch, and across a host call.
TEST(Epoch, TheEngineChecksAPathOncePerStretch) {
  support::quiet_libtiff();
  support::ScratchFolder dir("oxitems-epoch");
  const std::string path = dir.file("a.tif");
  support::write_tiff(path, {{PageKind::kGray8, 40, 30}, {PageKind::kGray8, 40, 30}});
  engine::OrvexEngineInfo info;
  const auto width_of_page = [&](int page) {
    const std::string answer = info.InfoCommand("TiffInfoXml[" + path + "?" + std::to_string(page) + "]");
    const size_t at = answer.find("<Width>");
    return at == std::string::npos ? std::string() : answer.substr(at + 7, answer.find('<', at + 7) - at - 7);
  };
  const auto rewrite = [&](uint32_t width) {
    support::write_tiff(path, {{PageKind::kGray8, width, 30}, {PageKind::kGray8, width, 30}});
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + width, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  };

  const BuildStretch build;
  EXPECT_EQ("40", width_of_page(1));
  EXPECT_EQ(2u, info.counters().lookups) << "\"a.tif?1\", then \"a.tif\"";
  info.InfoCommand("TiffInfoXml[" + path + "]");
  info.InfoCommand("IclInfoXml[" + path + "]");
  EXPECT_EQ("40", width_of_page(2));
  EXPECT_EQ(3u, info.counters().checks) << "one check per path in the stretch";

  // Changed with no host call in between: the stretch keeps the file as it
  // was at its first request.
  rewrite(41);
  EXPECT_EQ("40", width_of_page(1));
  EXPECT_EQ(3u, info.counters().checks);
  EXPECT_EQ(1u, info.counters().opens);

  // Host code ran: the next request sees the change, checking each path once more.
  { const HostCall host; }
  EXPECT_EQ("41", width_of_page(1));
  EXPECT_EQ("41", width_of_page(1));
  EXPECT_EQ(5u, info.counters().checks);
  EXPECT_EQ(2u, info.counters().opens);

  // Changed by host code that runs between the requests (the host asks the
  // engine itself): every such request checks anew.
  const HostCall host;
  rewrite(42);
  EXPECT_EQ("42", width_of_page(1));
  ::unlink(path.c_str());
  EXPECT_EQ("", width_of_page(1));
}

// count_descriptors counts this process's open descriptors.
int64_t count_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

engine::OrvexEngineInfo& bound_engine() {
  engine::OrvexEngineInfo* info = engine::own_engine(current_thread_state().gEngineInfo.get());
  if (!info) throw std::runtime_error("the real engine is not bound");
  return *info;
}

// A build over real files with no host call inside (no callback, or an inert
// one) looks nothing up in the engine: every file is the walk's open file and
// no "path?n" names a listed file. With a callback that is host code, each
// callback costs at most one "path?n" lookup and one check of the path, and a
// file the callback changes is read anew for the next page.
TEST(Epoch, AWalkLendsItsFilesAndListingsToTheEngine) {
  support::RealBuildEnvironment env("oxitems-epoch");
  const std::vector<std::string> files = {"a.tif", "b.tif", "sub/c.tif", "sub/deeper/d.tif"};
  for (const std::string& name : files) {
    support::make_folders(std::filesystem::path(env.path(name)).parent_path());
    support::write_tiff(env.path(name), std::vector<PageSpec>(3, PageSpec{PageKind::kGray8, 40, 30}));
  }
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  engine::OrvexEngineInfo& info = bound_engine();

  for (const bool inert_callback : {false, true}) {
    SCOPED_TRACE(inert_callback ? "an inert callback" : "no callback");
    if (inert_callback) items->set_Callback(std::make_shared<NotingCallback>(true));
    const engine::EngineCounters before = info.counters();
    items->BuildList(env.root());
    EXPECT_EQ(0u, info.counters().lookups - before.lookups) << "no lookup of a path, no failing \"path?n\"";
    EXPECT_EQ(0u, info.counters().opens - before.opens) << "no file opened twice";
    // Parsed through the walk's descriptor the first time, from the cache the second.
    EXPECT_EQ(inert_callback ? 0u : files.size(), info.counters().adopted - before.adopted);
    EXPECT_EQ(files.size(), info.counters().checks - before.checks) << "one identity check per file";
  }

  // A callback of the host's rewrites b.tif once its first page is reported.
  auto callback = std::make_shared<support::ElementCallback>();
  bool rewritten = false;
  callback->on_element = [&](Variant& element) {
    if (support::element_entry(element) == "image:" + env.path("b.tif") + "?image=1" && !rewritten) {
      support::write_tiff(env.path("b.tif"), std::vector<PageSpec>(3, PageSpec{PageKind::kGray8, 41, 30}));
      struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
      ::utimensat(AT_FDCWD, env.path("b.tif").c_str(), times, 0);
      rewritten = true;
    }
    return Variant(false);
  };
  items->set_Callback(callback);
  const engine::EngineCounters before = info.counters();
  items->BuildList(env.root());
  ASSERT_TRUE(rewritten);
  const auto widths = [&](const std::string& name) {
    std::string out;
    for (const XmlNodePtr& w : items->docRaw()->selectNodes("//file[@path='" + env.path(name) + "']//Width")) {
      out += w->text() + " ";
    }
    return out;
  };
  EXPECT_EQ("40 41 41 ", widths("b.tif")) << "the change is seen at the request after the callback";
  EXPECT_EQ("40 40 40 ", widths("a.tif"));
  const uint64_t lookups = info.counters().lookups - before.lookups;
  EXPECT_GT(lookups, 0u);
  EXPECT_LE(lookups, 2 * static_cast<uint64_t>(callback->calls)) << "at most two lookups a callback";
  EXPECT_EQ(0u, info.counters().opens - before.opens - 1) << "only the changed file is opened again";
}

// A listed name that a page request could mean ("a.tif?1" beside "a.tif") is
// the one name the engine looks up, and the whole item still names that file:
// page 1 of "a.tif" is asked as the file "a.tif?1", which has no page answer.
TEST(Epoch, AListedNameWithASelectorIsLookedUp) {
  support::RealBuildEnvironment env("oxitems-epoch");
  support::write_tiff(env.path("a.tif"), std::vector<PageSpec>(2, PageSpec{PageKind::kGray8, 40, 30}));
  support::write_tiff(env.path("a.tif?1"), {PageSpec{PageKind::kGray8, 50, 30}});
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  engine::OrvexEngineInfo& info = bound_engine();
  const engine::EngineCounters before = info.counters();
  items->BuildList(env.root());
  EXPECT_EQ((Outline{"folder $R", "file $R/a.tif images=2 pages=1", "file $R/a.tif?1 images=1 pages=1"}),
            support::list_outline(items->docRaw(), env.root()));
  EXPECT_EQ(1u, info.counters().lookups - before.lookups) << "\"a.tif?1\", once";
}

// A tree deeper than the folders the walk holds open, with sub-folders to
// walk after deep ones at several levels: it lists as a walk by paths lists
// it, and the build holds few descriptors at any callback.
TEST(Epoch, ADeepTreeHoldsFewFoldersOpenAndListsInOrder) {
  support::RealBuildEnvironment env("oxitems-epoch");
  // r/a/b/c/d/e/f/g with a sibling folder "z" after the deep one at each level
  // and a file in every folder.
  Outline expected{"folder $R"};
  std::vector<std::string> chain;
  std::string at;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    at += std::string("/") + name;
    chain.push_back(at);
  }
  // Files come before sub-folders; the deep branch before "z".
  std::function<void(size_t)> expect_level = [&](size_t level) {
    const std::string folder = level == 0 ? "" : chain[level - 1];
    support::write_pages(env.root() + folder + "/x.tif", 1);
    expected.push_back("file $R" + folder + "/x.tif images=1 pages=1");
    if (level < chain.size()) {
      expected.push_back("folder $R" + chain[level]);
      expect_level(level + 1);
    }
    if (level > 0) {
      support::write_pages(env.root() + folder + "/z/x.tif", 1);
      expected.push_back("folder $R" + folder + "/z");
      expected.push_back("file $R" + folder + "/z/x.tif images=1 pages=1");
    }
  };
  expect_level(0);

  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  // An inert callback leaves the epoch alone (folders left behind are opened
  // again through ".."); one of the host's moves it at every element (each
  // folder is looked up again by its path before it is used).
  for (const bool inert : {true, false}) {
    SCOPED_TRACE(inert ? "inert callback" : "host callback");
    const int64_t before = count_descriptors();
    int64_t most = 0;
    auto callback = std::make_shared<CountingCallback>(inert);
    callback->on_element = [&](Variant&) {
      most = std::max(most, count_descriptors());
      return Variant(false);
    };
    items->set_Callback(callback);
    items->BuildList(env.root());
    EXPECT_EQ(expected, support::list_outline(items->docRaw(), env.root()));
    EXPECT_LE(most - before, 4) << "descriptors open at once during the build";
    EXPECT_EQ(before, count_descriptors()) << "descriptors left open";
  }
}

}  // namespace
}  // namespace oxitems
