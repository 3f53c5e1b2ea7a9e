// fault_test.cpp
//
// Faults met by a whole build through OxItems, over files read by the real
// engine: files and folders that vanish, shrink or change kind from inside a
// callback while the walk is in their folder, symbolic-link loops, nested
// builds and callbacks that remove or replace the element they are given,
// file names holding every byte and text that is no UTF-8, and the
// diagnostic file meeting a planted link or a file where its folder belongs.
// Each case checks what remains listed: nothing lost that is still there,
// nothing invented, and a list that is well-formed XML.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/oxitems.hpp"
#include "runtime/diagnostic_file.hpp"
#include "support/build_fixture.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/scripted_engine.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;
using support::ElementCallback;
using support::RealBuildEnvironment;
using support::element_entry;
using support::list_outline;
using support::write_pages;
using support::write_text;

// Every information switch at its default: the real scenario.
constexpr const char* kDefaults = "<OxItems/>";

using Outline = std::vector<std::string>;

// reparsed_files parses the returned text on its own and returns the "path"
// of every "file" element; the parse must succeed.
std::vector<std::string> reparsed_files(const std::string& xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  // This function returns a value, so gtest's fatal ASSERT macros, which return void, cannot be
  // used in it. A failed parse is recorded as a test failure and the loop below still runs over
  // whatever nodes the parser kept.
  EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  std::vector<std::string> paths;
  // An element without a "path" attribute still adds an entry, an empty string, so the size of the
  // result is the number of "file" elements even when one of them is malformed.
  for (const pugi::xpath_node& n : doc.select_nodes("//file")) paths.emplace_back(n.node().attribute("path").value());
  return paths;
}

// A build whose callback runs `action` once, at the element named `trigger`
// ("image:$R/a.tif?image=1", "file:$R/a.tif", "folder:$R/b").
struct FaultBuild {
  // Held by reference, so the environment must outlive run(). The callers fill this struct by
  // aggregate initialisation, which makes the order of the three fields part of its interface.
  RealBuildEnvironment& env;
  std::string trigger;
  std::function<void()> action;

  // Builds once on a fresh object and returns the outline of the raw document. The action changes
  // the disk from inside BuildList, so the outline shows what the walk made of a change that came
  // halfway. The returned text is checked separately for being parseable.
  Outline run() {
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(kDefaults);
    auto callback = std::make_shared<ElementCallback>();
    const std::string wanted = support::with_root(trigger, env.root());
    bool fired = false;
    callback->on_element = [&](Variant& element) {
      // The flag is tested first and set before the action runs, so the action can run at most
      // once in a build even if the same entry were reported again. The comparison is of the whole
      // entry, so "image:$R/a.tif?image=1" does not fire at the file's own entry "file:$R/a.tif".
      if (!fired && element_entry(element) == wanted) {
        fired = true;
        action();
      }
      return Variant(false);
    };
    items->set_Callback(callback);
    const std::string xml = items->BuildList(env.root());
    // Without this check a mistyped trigger would go unnoticed in the "nothing changes" cases,
    // whose expected outline is just what a build without any action gives.
    EXPECT_TRUE(fired) << "the trigger " << trigger << " was never reported";
    // Called for its parse check alone; the returned paths are not needed here.
    reparsed_files(xml);
    return list_outline(items->docRaw(), env.root());
  }
};

// cut_after_first_page truncates a TIFF where its second directory begins:
// the first page stays whole, every later page is gone.
void cut_after_first_page(const std::string& path) {
  // The path must name a TIFF with at least two directories. The size check keeps offsets[1] in
  // range; being fatal, it leaves this helper but not the calling test, which goes on with an
  // uncut file and a recorded failure.
  const std::vector<uint64_t> offsets = support::directory_offsets(path);
  ASSERT_GE(offsets.size(), 2u);
  // The offset of the second directory becomes the new length, so the bytes from 0 to offsets[1] -
  // 1 remain. A page is left whole only while its data lies before that offset, which ties this
  // helper to the layout that write_pages produces.
  support::truncate_file(path, offsets[1]);
}

// The file has to go first, because a folder cannot be created under a name that a regular file
// holds. The new folder is empty and keeps the file's name, which is why an outline can hold an
// entry such as "folder $R/b.tif".
void replace_by_folder(const std::string& path) {
  fs::remove(path);
  fs::create_directory(path);
}

// A pipe without a writer: whoever opens it for reading and blocks waits forever.
void replace_by_pipe(const std::string& path) {
  fs::remove(path);
  // mkfifo fails on a name that exists, so the removal must come before it. Mode 0600 lets the
  // owner open the pipe, so an open for reading would block rather than be refused, and a walk
  // that made this mistake would hang the test.
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)) << path;
}

// Takes the folder with its contents: a plain fs::remove fails on a folder that is not empty.
void replace_by_file(const std::string& path) {
  fs::remove_all(path);
  write_text(path, "a regular file where a folder was");
}

TEST(FaultFiles, ChangedFromACallbackWhileTheWalkIsInTheirFolder) {
  struct Case {
    const char* title;
    const char* trigger;
    // The environment is a parameter because the table is built before any environment exists; the
    // loop below creates one for each case and passes it in.
    std::function<void(RealBuildEnvironment&)> action;
    Outline expected;
  };
  // In these outlines images= is the page count noted on the file element and pages= is the number
  // of page elements below it. The two part when a file changes between the count and the reading
  // of its pages. The files of a folder come before its sub-folders, so at the entry of a.tif the
  // walk has yet to read b.tif.
  const Outline undisturbed{"folder $R", "file $R/a.tif images=3 pages=3", "file $R/b.tif images=3 pages=3",
                            "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"};
  // What is listed depends on when the change falls. Cutting b.tif at the entry of a.tif precedes
  // its count, giving images=1 pages=1. Cutting a.tif at its own first page follows the count,
  // giving images=3 pages=1. A file emptied to zero bytes is still a file and stays with images=-
  // pages=0, while one that has become a folder or a pipe no longer appears as a file.
  const std::vector<Case> cases = {
      {"nothing changes", "file:$R/a.tif", [](RealBuildEnvironment&) {}, undisturbed},
      {"the next file deleted", "file:$R/a.tif",
       [](RealBuildEnvironment& e) { fs::remove(e.path("b.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/c.tif images=1 pages=1", "folder $R/sub",
        "file $R/sub/d.tif images=2 pages=2"}},
      {"the next file truncated after its first page", "file:$R/a.tif",
       [](RealBuildEnvironment& e) { cut_after_first_page(e.path("b.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/b.tif images=1 pages=1",
        "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"the next file truncated to nothing", "file:$R/a.tif",
       [](RealBuildEnvironment& e) { support::truncate_file(e.path("b.tif"), 0); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/b.tif images=- pages=0",
        "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"the next file rewritten with fewer pages", "file:$R/a.tif",
       [](RealBuildEnvironment& e) { write_pages(e.path("b.tif"), 2); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/b.tif images=2 pages=2",
        "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"the next file replaced by a folder, which the sub-folder scan then walks", "file:$R/a.tif",
       [](RealBuildEnvironment& e) { replace_by_folder(e.path("b.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/c.tif images=1 pages=1", "folder $R/b.tif",
        "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      // The file's page count was read before the change; the pages that are
      // gone are asked for and not listed.
      {"the file in hand deleted at its first page", "image:$R/a.tif?image=1",
       [](RealBuildEnvironment& e) { fs::remove(e.path("a.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=1", "file $R/b.tif images=3 pages=3",
        "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"the file in hand truncated at its first page", "image:$R/a.tif?image=1",
       [](RealBuildEnvironment& e) { cut_after_first_page(e.path("a.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=1", "file $R/b.tif images=3 pages=3",
        "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"the file in hand replaced by a folder at its second page", "image:$R/a.tif?image=2",
       [](RealBuildEnvironment& e) { replace_by_folder(e.path("a.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=2", "file $R/b.tif images=3 pages=3",
        "file $R/c.tif images=1 pages=1", "folder $R/a.tif", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"the next file replaced by a named pipe", "file:$R/a.tif",
       [](RealBuildEnvironment& e) { replace_by_pipe(e.path("b.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/c.tif images=1 pages=1", "folder $R/sub",
        "file $R/sub/d.tif images=2 pages=2"}},
      {"the file in hand replaced by a named pipe at its first page", "image:$R/a.tif?image=1",
       [](RealBuildEnvironment& e) { replace_by_pipe(e.path("a.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=1", "file $R/b.tif images=3 pages=3",
        "file $R/c.tif images=1 pages=1", "folder $R/sub", "file $R/sub/d.tif images=2 pages=2"}},
      {"a file of a later folder deleted", "file:$R/c.tif",
       [](RealBuildEnvironment& e) { fs::remove(e.path("sub/d.tif")); },
       {"folder $R", "file $R/a.tif images=3 pages=3", "file $R/b.tif images=3 pages=3",
        "file $R/c.tif images=1 pages=1", "folder $R/sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The actions delete and rewrite files, so each case needs a folder tree of its own; sharing
    // one would carry damage from case to case.
    RealBuildEnvironment env("oxitems-fault");
    write_pages(env.path("a.tif"), 3);
    write_pages(env.path("b.tif"), 3);
    write_pages(env.path("c.tif"), 1);
    write_pages(env.path("sub/d.tif"), 2);
    // The lambda holds c and env by reference; both live until run() has returned.
    FaultBuild build{env, c.trigger, [&] { c.action(env); }};
    EXPECT_EQ(c.expected, build.run()) << c.title;
  }
}

TEST(FaultFolders, ChangedFromACallbackListWhatRemains) {
  struct Case {
    const char* title;
    const char* trigger;
    std::function<void(RealBuildEnvironment&)> action;
    Outline expected;
  };
  // The cases turn on what was already found when the change came. At "folder:$R/a" the source has
  // been scanned, so a removed b keeps its empty element. At "file:$R/b/y1.tif" the sub-folders of
  // b have not been scanned, so a replaced b/deep leaves no element at all. Removing b itself at
  // that point keeps y1.tif, which was already reported, and loses y2.tif and deep.
  const std::vector<Case> cases = {
      {"nothing changes", "folder:$R/a", [](RealBuildEnvironment&) {},
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b",
        "file $R/b/y1.tif images=1 pages=1", "file $R/b/y2.tif images=1 pages=1", "folder $R/b/deep",
        "file $R/b/deep/z.tif images=1 pages=1", "folder $R/c", "file $R/c/w.tif images=1 pages=1"}},
      // The scan of the source found b before it went: b keeps its element
      // and lists nothing; c follows.
      {"a later folder removed", "folder:$R/a", [](RealBuildEnvironment& e) { fs::remove_all(e.path("b")); },
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b", "folder $R/c",
        "file $R/c/w.tif images=1 pages=1"}},
      {"a later folder replaced by a regular file", "folder:$R/a",
       [](RealBuildEnvironment& e) { replace_by_file(e.path("b")); },
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b", "folder $R/c",
        "file $R/c/w.tif images=1 pages=1"}},
      {"the folder in hand removed at its first file", "file:$R/b/y1.tif",
       [](RealBuildEnvironment& e) { fs::remove_all(e.path("b")); },
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b",
        "file $R/b/y1.tif images=1 pages=1", "folder $R/c", "file $R/c/w.tif images=1 pages=1"}},
      {"the folder in hand replaced by a regular file at its first file", "file:$R/b/y1.tif",
       [](RealBuildEnvironment& e) { replace_by_file(e.path("b")); },
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b",
        "file $R/b/y1.tif images=1 pages=1", "folder $R/c", "file $R/c/w.tif images=1 pages=1"}},
      {"a sub-folder replaced by a regular file before the scan reaches it", "file:$R/b/y1.tif",
       [](RealBuildEnvironment& e) { replace_by_file(e.path("b/deep")); },
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b",
        "file $R/b/y1.tif images=1 pages=1", "file $R/b/y2.tif images=1 pages=1", "folder $R/c",
        "file $R/c/w.tif images=1 pages=1"}},
      {"a sub-folder of a later folder removed", "folder:$R/a",
       [](RealBuildEnvironment& e) { fs::remove_all(e.path("b/deep")); },
       {"folder $R", "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/b",
        "file $R/b/y1.tif images=1 pages=1", "file $R/b/y2.tif images=1 pages=1", "folder $R/c",
        "file $R/c/w.tif images=1 pages=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RealBuildEnvironment env("oxitems-fault");
    // Folder b carries two files and a sub-folder so that a change at y1.tif has both a later file
    // and a later sub-folder to affect; a and c show that the folders on either side are
    // untouched.
    write_pages(env.path("a/x.tif"), 1);
    write_pages(env.path("b/y1.tif"), 1);
    write_pages(env.path("b/y2.tif"), 1);
    write_pages(env.path("b/deep/z.tif"), 1);
    write_pages(env.path("c/w.tif"), 1);
    FaultBuild build{env, c.trigger, [&] { c.action(env); }};
    EXPECT_EQ(c.expected, build.run()) << c.title;
  }
}

TEST(FaultFolders, SymbolicLinkLoopsListEachFolderOnce) {
  RealBuildEnvironment env("oxitems-fault");
  write_pages(env.path("a/x.tif"), 1);
  write_pages(env.path("a/b/c/y.tif"), 2);
  ASSERT_EQ(0, symlink("../../..", env.path("a/b/c/to-source").c_str()));  // back to the source
  // A relative target is resolved from the folder that holds the link, so ".." inside a/b leads to
  // a, a folder the walk is still in.
  ASSERT_EQ(0, symlink("..", env.path("a/b/up").c_str()));
  ASSERT_EQ(0, symlink(env.path("a").c_str(), env.path("a/b/c/absolute-a").c_str()));
  ASSERT_EQ(0, symlink("z", env.path("a/b/z").c_str()));  // a link to itself: neither file nor folder
  // This link closes no loop. It is a second way to a/b, which is already listed under its own
  // path, so "via-link" must not appear in the outline.
  ASSERT_EQ(0, symlink("a/b", env.path("via-link").c_str()));

  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml(kDefaults);
  // One object builds twice, so any record of folders visited in the first build must not carry
  // over: the second would then leave out folders that it has to list.
  for (const std::string& source : {env.root(), env.root() + "/"}) {
    SCOPED_TRACE(source);
    reparsed_files(items->BuildList(source));
    // The trailing slash stays in the source folder's own entry and nowhere else; the entries
    // below it must have a single slash, "$R/a" and not "$R//a".
    const std::string top = source == env.root() ? "$R" : "$R/";
    EXPECT_EQ((Outline{"folder " + top, "folder $R/a", "file $R/a/x.tif images=1 pages=1", "folder $R/a/b",
                       "folder $R/a/b/c", "file $R/a/b/c/y.tif images=2 pages=2"}),
              list_outline(items->docRaw(), env.root()));
  }
}

// Counts matches that do not overlap, going on after the end of each match. The needle must not be
// empty, since the search would then stay at one position and never end.
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The build of `source` on a fresh object, without callbacks: what an
// undisturbed build lists.
std::string plain_build(const std::string& source) {
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml(kDefaults);
  // The time in the text differs between builds, so it is taken out here and from the texts
  // compared with this one.
  return support::without_time(items->BuildList(source));
}

TEST(FaultCallbacks, NestedBuildsOnTheSameObjectFromEveryKindOfCallback) {
  RealBuildEnvironment env("oxitems-fault");
  write_pages(env.path("a.tif"), 2);
  write_pages(env.path("s/b.tif"), 2);
  write_pages(env.path("s/t/c.tif"), 1);
  write_pages(env.path("other/o.tif"), 3);
  // These reference texts come from separate objects without callbacks, so they cannot share a
  // disturbance with the builds under test.
  const std::string outer_alone = plain_build(env.root());
  const std::string other_alone = plain_build(env.path("other"));

  static const struct {
    const char* trigger;
    const char* nested_source;  // relative to the scratch folder; "" for the scratch folder itself
  } cases[] = {
      {"image:$R/a.tif?image=1", "other"},  {"file:$R/a.tif", "other"}, {"image:$R/s/b.tif?image=2", "other"},
      {"folder:$R/s/t", "other"},           {"folder:$R/s", ""},        {"folder:$R", "other"},
      {"file:$R/s/t/c.tif", "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(kDefaults);
    // The callback reaches the object through a weak pointer and so adds no ownership; lock()
    // keeps the object alive for the length of the nested call.
    std::weak_ptr<OxItems> weak = items;
    const std::string nested_source = *c.nested_source ? env.path(c.nested_source) : env.root();
    const std::string wanted = support::with_root(c.trigger, env.root());
    std::string nested;
    int depth = 0;
    auto callback = std::make_shared<ElementCallback>();
    callback->on_element = [&](Variant& element) {
      // The nested build reports its elements to this same callback. While it runs, nested is
      // still empty, so depth is what stops it from starting a further build. With the trigger
      // "folder:$R/s" and the source "" it walks the same tree and meets the same entry again, and
      // without depth it would recurse without end. Once it has returned, the filled nested text
      // prevents a second start.
      if (depth == 0 && nested.empty() && element_entry(element) == wanted) {
        ++depth;
        nested = weak.lock()->BuildList(nested_source);
        --depth;
      }
      return Variant(false);
    };
    items->set_Callback(callback);
    const std::string outer = support::without_time(items->BuildList(env.root()));
    EXPECT_EQ(outer_alone, outer);
    // An empty nested_source means that the nested build repeats the outer one, so both must give
    // the same text. For "other" the reference above is reused; for "s" it is built here.
    EXPECT_EQ(*c.nested_source ? (std::string(c.nested_source) == "other" ? other_alone : plain_build(nested_source))
                               : outer_alone,
              support::without_time(nested));
    // Read after both builds have ended: the object must show the outer build's document again,
    // not the one the nested build left behind.
    EXPECT_EQ(outer, support::without_time(items->docRaw()->xml())) << "the outer build's documents stay";
    // The separator must occur once in the log, so a nested build may neither add its own section
    // nor leave one in place of the outer log.
    EXPECT_EQ(1u, count_of(items->Log(), "================ ")) << "the log of one build: " << items->Log();
  }
}

// The check grouping's callbacks: a nested build (and a new configuration)
// from inside the grouping of the outer build, and a callback that takes
// its check out of the grouped document.
TEST(FaultCallbacks, NestedBuildsAndRemovalsFromCheckCallbacks) {
  RealBuildEnvironment env("oxitems-fault");
  write_pages(env.path("a.tif"), 2);
  write_pages(env.path("b.tif"), 2);
  support::IclSampleOptions options;
  options.items = support::icl_generated_items(3, 7);
  ASSERT_TRUE(support::write_icl_file(env.path("cash.x9"), support::icl_sample_file(options)));
  write_pages(env.path("other/c.tif"), 2);
  const std::string rules = "<OxItems><FrontRearMatch>1/2</FrontRearMatch></OxItems>";
  // Reference builds use the same rules as the object under test but have no callback. The
  // grouping is a parameter because one nested build below runs with EGrouping::Image.
  const auto alone = [&](const std::string& source, EGrouping grouping) {
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(rules);
    return support::without_time(items->BuildList(source, grouping));
  };
  const std::string outer_alone = alone(env.root(), EGrouping::Check);
  // The sum is three items from cash.x9 plus one front and rear pair from each of a.tif, b.tif and
  // other/c.tif, 3 + 3 = 6. It is fatal because the counts in the table below rest on it.
  ASSERT_EQ(6u, count_of(outer_alone, "<check ")) << "three items and a pair in each of the three files";

  struct Case {
    const char* title;
    std::function<std::string(OxItems& self, Variant& check)> action;  // the nested build's text, or ""
    std::string nested_expected;
    // The value 6 also means that nothing was removed, and the loop then compares the whole text
    // with the undisturbed build.
    size_t checks_left;
  };
  const std::vector<Case> cases = {
      {"a nested check build of another folder",
       [&](OxItems& self, Variant&) { return self.BuildList(env.path("other"), EGrouping::Check); },
       alone(env.path("other"), EGrouping::Check), 6},
      {"a nested plain build of the same folder",
       [&](OxItems& self, Variant&) { return self.BuildList(env.root()); }, alone(env.root(), EGrouping::Image), 6},
      {"a new configuration, then a nested build",
       [&](OxItems& self, Variant&) {
         // Replaces the configuration of the object whose build is still running. The nested build
         // must follow the new settings, while the outer one must still give its six checks under
         // the rules it started with.
         self.ConfigureFromXml("<OxItems/>");
         return self.BuildList(env.path("other"), EGrouping::Check);
       },
       [&] {
         // The helper above cannot supply this text because it applies the FrontRearMatch rules,
         // whereas the nested build runs after they have been replaced by the defaults.
         auto items = std::make_shared<OxItems>();
         items->ConfigureFromXml("<OxItems/>");
         return support::without_time(items->BuildList(env.path("other"), EGrouping::Check));
       }(),
       6},
      {"the check taken out of the grouped document",
       [&](OxItems&, Variant& check) {
         XmlNodePtr node = check.object_as<XmlNode>();
         node->parentNode()->removeChild(node);
         return std::string();
       },
       "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(rules);
    std::weak_ptr<OxItems> weak = items;
    std::string nested;
    bool fired = false;
    auto callback = std::make_shared<ElementCallback>();
    callback->on_element = [&](Variant& element) {
      // The first check reported starts the action. The flag is set beforehand because a nested
      // check build reports checks to this callback too, and each of them would otherwise start
      // another build.
      if (!fired && element_entry(element).starts_with("check:")) {
        fired = true;
        nested = c.action(*weak.lock(), element);
      }
      return Variant(false);
    };
    items->set_Callback(callback);
    const std::string outer = support::without_time(items->BuildList(env.root(), EGrouping::Check));
    EXPECT_TRUE(fired);
    EXPECT_EQ(c.checks_left, count_of(outer, "<check ")) << outer;
    if (c.checks_left == 6) {
      EXPECT_EQ(outer_alone, outer);
    }
    EXPECT_EQ(c.nested_expected, support::without_time(nested));
    // A check build is compared through the grouped document, where the plain builds above use
    // docRaw.
    EXPECT_EQ(outer, support::without_time(items->docGroup()->xml())) << "the outer build's documents stay";
    reparsed_files(outer);
  }
}

// Callbacks that edit the document through the element they are given. The
// document is the host's to change; the walk must go on over it without
// touching freed memory, and the list is the document as the host left it.
TEST(FaultCallbacks, CallbacksThatRemoveOrReplaceTheirElement) {
  RealBuildEnvironment env("oxitems-fault");
  write_pages(env.path("a.tif"), 2);
  write_pages(env.path("s/b.tif"), 2);
  write_pages(env.path("s/t/c.tif"), 1);
  write_pages(env.path("u/d.tif"), 1);
  const std::string source_folder = "folder:" + env.root();
  const std::string folder_s = "folder:" + env.path("s");

  using Edit = std::function<void(Variant& element, const std::string& entry)>;
  const auto remove_it = [](Variant& element) {
    XmlNodePtr node = element.object_as<XmlNode>();
    // An element that has already been detached has no parent, and there is then nothing to
    // remove.
    if (XmlNodePtr parent = node->parentNode()) parent->removeChild(node);
  };
  const Outline undisturbed{"folder $R",        "file $R/a.tif images=2 pages=2",     "folder $R/s",
                            "file $R/s/b.tif images=2 pages=2", "folder $R/s/t", "file $R/s/t/c.tif images=1 pages=1",
                            "folder $R/u",      "file $R/u/d.tif images=1 pages=1"};
  struct Case {
    const char* title;
    Edit edit;
    Outline expected;
  };
  const std::vector<Case> cases = {
      {"every page element removed",
       [&](Variant& e, const std::string& entry) {
         // Removing the pages leaves the count on the file element as it was, hence images=2
         // pages=0 in the outline.
         if (entry.starts_with("image:")) remove_it(e);
       },
       {"folder $R", "file $R/a.tif images=2 pages=0", "folder $R/s", "file $R/s/b.tif images=2 pages=0",
        "folder $R/s/t", "file $R/s/t/c.tif images=1 pages=0", "folder $R/u", "file $R/u/d.tif images=1 pages=0"}},
      {"the file element removed at its first page, while its pages are still coming",
       [&](Variant& e, const std::string& entry) {
         // Matching the first page makes this run once for each file. The file element already
         // hangs in its folder at that moment, and the pages that follow go to an element no
         // longer in the document, so no file remains in the outline.
         if (!entry.ends_with("?image=1")) return;
         XmlNodePtr file = e.object_as<XmlNode>()->parentNode();
         file->parentNode()->removeChild(file);
       },
       {"folder $R", "folder $R/s", "folder $R/s/t", "folder $R/u"}},
      {"a folder element removed while its parent still gets children",
       [&](Variant& e, const std::string& entry) {
         // The element goes with everything below it, so s/b.tif and s/t vanish as well, while the
         // source folder still receives u afterwards.
         if (entry == folder_s) remove_it(e);
       },
       {"folder $R", "file $R/a.tif images=2 pages=2", "folder $R/u", "file $R/u/d.tif images=1 pages=1"}},
      {"the source folder's element removed at the end",
       [&](Variant& e, const std::string& entry) {
         if (entry == source_folder) remove_it(e);
       },
       {}},
      {"each file element replaced in its folder by a new element",
       [&](Variant& e, const std::string& entry) {
         if (!entry.starts_with("file:")) return;
         XmlNodePtr node = e.object_as<XmlNode>();
         XmlNodePtr parent = node->parentNode();
         // The replacement has to come from the same document. It gets a path but neither a count
         // nor page elements, which the outline shows as images=- pages=0.
         XmlNodePtr other = node->ownerDocument()->createElement("file");
         other->setAttribute("path", "replaced");
         parent->appendChild(other);
         parent->removeChild(node);
         e = Variant(other);
       },
       {"folder $R", "file replaced images=- pages=0", "folder $R/s", "file replaced images=- pages=0",
        "folder $R/s/t", "file replaced images=- pages=0", "folder $R/u", "file replaced images=- pages=0"}},
      {"the argument set to another element or to nothing changes nothing",
       [&](Variant& e, const std::string& entry) {
         // The node is fetched before e is overwritten, and both tests look at the entry text, so
         // changing e in the first line cannot affect the second. The result shows that the list
         // follows edits to the document and not the value left in the argument.
         XmlNodePtr node = e.object_as<XmlNode>();
         if (entry.starts_with("image:")) e = Variant(node->ownerDocument()->createElement("elsewhere"));
         if (entry.starts_with("file:")) e = Variant(std::shared_ptr<Object>());
       },
       undisturbed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(kDefaults);
    auto callback = std::make_shared<ElementCallback>();
    callback->on_element = [&](Variant& element) {
      // The entry is read before the edit, which may detach the element or put something else into
      // the argument.
      const std::string entry = element_entry(element);
      c.edit(element, entry);
      return Variant(false);
    };
    items->set_Callback(callback);
    const std::string xml = items->BuildList(env.root());
    reparsed_files(xml);
    EXPECT_EQ(c.expected, list_outline(items->docRaw(), env.root())) << c.title;
    // Six pages (2 + 2 + 1 + 1), four files and four folders, counting the source itself, make 14
    // calls. Elements that are removed must still be reported, so the number is the same for each
    // case.
    EXPECT_EQ(14, callback->calls) << "every page, file and folder is still reported: " << c.title;
  }
}

// One name per byte from 1 to 255 but "/", names that are no UTF-8, and names
// full of XML's special characters: every file is listed once, and the list
// parses. Bytes that XML cannot carry print as U+FFFD, so the names that
// then print alike are counted rather than compared.
TEST(FaultNames, EveryByteNoUtf8AndXmlSpecialCharacters) {
  RealBuildEnvironment env("oxitems-fault");
  const std::vector<uint8_t> page = support::tiff_bytes({support::PageSpec{support::PageKind::kBilevelG4, 8, 8}});
  const std::string one_page(page.begin(), page.end());
  std::vector<std::string> names;
  // The counter is an int because an unsigned char can never exceed 255 and the loop would not
  // end. Byte 0 is left out since it ends a path, and "/" since it separates folders, which leaves
  // 254 names.
  for (int b = 1; b <= 255; ++b) {
    if (b == '/') continue;
    names.push_back(std::string("a") + static_cast<char>(b) + "b.tif");
  }
  // Two of these names, "x.tif?1" and "y.tif?image=2", end like a page address, so a file name cut
  // at its question mark would be looked up under the wrong path.
  for (const char* odd : {"\xC3(.tif", "\xFF\xFE.tif", "\xC0\xAF.tif", "\xED\xA0\x80.tif", "\xF4\x90\x80\x80.tif",
                          "caf\xC3\xA9.tif", "&amp;<x>\"'.tif", "]]>.tif", "a]b[c.tif", "x.tif?1", "y.tif?image=2",
                          "--><!--.tif", "\t\r\n.tif"}) {
    names.emplace_back(odd);
  }
  for (const std::string& name : names) {
    const std::string path = env.root() + "/" + name;
    // The names go to the system call as raw bytes. The one-page image is the same for all of
    // them, so any difference in the list comes from the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(one_page.size()), ::write(fd, one_page.data(), one_page.size()));
    ::close(fd);
  }

  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml(kDefaults);
  const std::string xml = items->BuildList(env.root());
  const std::vector<std::string> listed = reparsed_files(xml);
  // Checked first, 254 + 13 = 267 names: the comparisons below sort names into groups and say less
  // about a file that is lost or listed twice.
  ASSERT_EQ(names.size(), listed.size());

  // What each name must print as: itself when it is UTF-8 that XML can carry,
  // else with U+FFFD in place of every byte that cannot be carried.
  const auto printable = [](const std::string& name) {
    for (unsigned char ch : name) {
      // The unsigned type matters, as bytes from 0x80 up would be negative in a signed char. Tab,
      // line feed and carriage return count as printable, but a parser turns them into blanks when
      // they stand raw in an attribute, so they match below only if the list writes them as
      // character references.
      if (ch >= 0x80 || (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')) return false;
    }
    return true;
  };
  std::multiset<std::string> expected_exact, listed_exact;
  size_t replaced_expected = 0;
  for (const std::string& name : names) {
    // The test above refuses anything beyond ASCII, so the one name that is valid UTF-8 has to be
    // admitted by hand. Of the 267 names, 106 must come back exactly and 161 with a replacement:
    // 28 control bytes, 128 high bytes and five of the odd names.
    if (printable(name) || name == "caf\xC3\xA9.tif") {
      expected_exact.insert(env.root() + "/" + name);
    } else {
      ++replaced_expected;
    }
  }
  size_t replaced_listed = 0;
  for (const std::string& path : listed) {
    // These three bytes are U+FFFD in UTF-8. No name above contains them, so finding them means
    // that the list replaced something.
    if (path.find("\xEF\xBF\xBD") != std::string::npos) {
      ++replaced_listed;
    } else {
      listed_exact.insert(path);
    }
  }
  EXPECT_EQ(expected_exact, listed_exact);
  EXPECT_EQ(replaced_expected, replaced_listed);

  // The DOM keeps the exact bytes: every file was read by the engine.
  const XmlDocumentPtr doc = items->docRaw();
  std::set<std::string> in_dom;
  for (const XmlNodePtr& file : doc->selectNodes("//file")) {
    // A count of one together with one page element shows that the engine opened the file under
    // its exact bytes; a name altered on the way would not have been found on disk.
    EXPECT_EQ("1", file->getAttribute("images").value_or("")) << file->getAttribute("path").value_or("");
    EXPECT_EQ(1u, file->selectNodes("image").size()) << file->getAttribute("path").value_or("");
    in_dom.insert(file->getAttribute("path").value_or(""));
  }
  std::set<std::string> expected_dom;
  for (const std::string& name : names) expected_dom.insert(env.root() + "/" + name);
  EXPECT_EQ(expected_dom, in_dom);
}

// The diagnostic file of an engine answer that does not parse, met by a
// build: the build goes on, the bad page is dropped, every other item stays.
class FaultDiagnosticFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because a later setenv may invalidate the pointer from getenv. A
    // variable that is unset and one that is empty are both kept as an empty string, and TearDown
    // then unsets the variable.
    previous_ = std::getenv(kDiagnosticFileVariable) ? std::getenv(kDiagnosticFileVariable) : "";
    // The hook is global and captures this fixture, so TearDown has to clear it before the fixture
    // is destroyed.
    set_message_box_hook([this](const std::string& text) { messages_.push_back(text); });
    const std::string a = env_.image_file("a.tif", 2);
    env_.image_file("b.tif", 1);
    // The answer for page 1 of a.tif closes "image" while "BitsPerPixel" is still open, so it
    // cannot be parsed. Page 2 and b.tif keep their normal answers.
    env_.engine().answer("TiffInfoXml[" + a + "?1]", "<TiffInfo><image><BitsPerPixel>1</image></TiffInfo>");
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    if (previous_.empty()) {
      ::unsetenv(kDiagnosticFileVariable);
    } else {
      ::setenv(kDiagnosticFileVariable, previous_.c_str(), 1);
    }
  }

  // A test must set the diagnostic variable before calling this. The log is copied because the
  // object ends with this function, and the checks read it afterwards.
  std::string build() {
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml(kDefaults);
    const std::string xml = items->BuildList(env_.root());
    log_ = items->Log();
    reparsed_files(xml);
    return xml;
  }

  void expect_the_rest_listed(const std::string& xml) {
    // The closing quote in the search text marks the end of the attribute, so that page 1 could
    // not be mistaken for a page 10.
    EXPECT_EQ(std::string::npos, xml.find("a.tif?image=1\"")) << "the page whose answer does not parse";
    EXPECT_NE(std::string::npos, xml.find("a.tif?image=2\""));
    EXPECT_NE(std::string::npos, xml.find("b.tif?image=1\""));
    EXPECT_NE(std::string::npos, log_.find("Parse Error lxc = ")) << log_;
    EXPECT_NE(std::string::npos, log_.find("  CHECK: ")) << "the build ran to its end";
  }

  support::BuildEnvironment env_;
  std::vector<std::string> messages_;
  std::string log_;
  std::string previous_;
};

// A file that cannot be opened reads as an empty string. The stream also follows symbolic links,
// so the content alone does not tell a regular file from a link.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FaultDiagnosticFile, ALinkPlantedAtItsNameIsReplacedNotFollowed) {
  support::ScratchFolder cache("oxitems-cache");
  const std::string victim = cache.file("victim.txt");
  const std::string diagnostic = cache.file("a.xml");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // build starts.
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(0, ::symlink(victim.c_str(), diagnostic.c_str()));
  ::setenv(kDiagnosticFileVariable, diagnostic.c_str(), 1);

  expect_the_rest_listed(build());
  EXPECT_EQ("keep me", read_all(victim));
  struct stat st {};
  // lstat looks at the name itself. With stat, a link left in place would pass the next check,
  // because the file it points to is regular.
  ASSERT_EQ(0, ::lstat(diagnostic.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  // The diagnostic file holds the engine's answer unchanged, so the text that failed to parse can
  // be inspected as it came.
  EXPECT_EQ("<TiffInfo><image><BitsPerPixel>1</image></TiffInfo>", read_all(diagnostic));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FaultDiagnosticFile, AFileWhereItsFolderBelongsShowsTheMessageAndTheBuildGoesOn) {
  support::ScratchFolder cache("oxitems-cache");
  // The configured path needs "oxitems" to be a folder with "deeper" inside it. A regular file of
  // that name makes it impossible to create either the folders or the diagnostic file.
  std::ofstream(cache.file("oxitems")) << "a regular file where the folder should be";
  ::setenv(kDiagnosticFileVariable, cache.file("oxitems/deeper/a.xml").c_str(), 1);

  expect_the_rest_listed(build());
  // Fatal, since the next line reads the first message. Finding "Error :" at position 0 there
  // means that the message begins with it.
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ(0u, messages_[0].find("Error :")) << messages_[0];
  // The file in the way must survive: failing to write the diagnostic file is no reason to delete
  // what stands at its place.
  EXPECT_EQ("a regular file where the folder should be", read_all(cache.file("oxitems")));
}

}  // namespace
}  // namespace oxitems
