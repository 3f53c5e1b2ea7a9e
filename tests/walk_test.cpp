// walk_test.cpp
//
// The folder walk and the file and page processing on small generated trees:
// the wildcard rules and listing order, then whole documents of "Path="
// walks (compared as markup, since element order is the contract) for the
// filters, skips, limits, levels, links and the pages' bit-depth filter,
// then the callbacks: order, failures, files and folders that change under
// the walk, and the yields to the host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/ox_items.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "support/build_fixture.hpp"
#include "support/error_of.hpp"
#include "util/folder_listing.hpp"

namespace oxitems {
namespace {

using support::BuildEnvironment;
using support::RecordingCallback;
using support::ScriptedInfo;

// Letter case is ignored, also outside ASCII, and "?" takes a whole character, so the two bytes of
// one accented letter match a single "?", as does one invalid byte. A "?" may match nothing only
// before a "." or at the end: "a?.tif" matches "a.tif", but "a?b" does not match "ab", since "b"
// follows there.
TEST(Wildcard, WindowsRules) {
  static const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},       {"*.*", "a.b.c", true},        {"*", "x", true},
      {"*.tif", "A.TIF", true},      {"*.TIF", "scan.tif", true},   {"*.tif", "x.tiff", false},
      {"*.tif", "x.tif.bak", false}, {"?.tif", "ab.tif", false},    {"?.tif", "a.tif", true},
      {"a?.tif", "a.tif", true},     {"a?.tif", "ab.tif", true},    {"a?.tif", "abc.tif", false},
      {"a??", "a", true},            {"a??", "abcd", false},        {"a?b", "ab", false},
      {"*.", "README", true},        {"*.", "a.tif", false},        {"x.*", "x", true},
      {"x.*", "x.y", true},          {"x.*", "xy", false},          {"scan*", "Scan01.tif", true},
      {"*01*", "scan01.tif", true},  {"", "a", false},              {"../*", "a", false},
      {"sub/*.tif", "a.tif", false}, {"*", "", false},              {"\xC3\x84*", "\xC3\xA4x", true},
      {"?", "\xC3\xA4", true},       {"?", "\xFF", true},           {"??", "\xC3\xA4", true},
      // "?" never matches a "." and matches nothing at one; "." before "?" or "*" also matches the end.
      {"???.tif", "a.b.tif", false}, {"???.tif", "abc.tif", true},  {"???.tif", "a.tif", true},
      {"a?b", "a.b", false},         {"a*b", "a.b", true},          {"?.?", "a", true},
      {"?.?", "a.b", true},          {"?.?", "ab", false},          {"?.?", "a.bc", false},
      {"x.y.??", "x.y", true},       {"x.y.??", "x.y.z", true},     {"x.y.??", "x.yz", false},
      {"*.???", "README", true},     {"*.???", "a.tif", true},      {"*.???", "a.tiff", true},
      {"*.???", "a.b.c", true},      {"*.?", "ab", true},           {"x.?", "x.", true},
      {"*.", "a.", false},           {"a.", "a", true},             {"?", ".", false},
      {"*.*", "A.TIF", true},        {"*", "a.b.c", true},          {"X.*", "x", true},
      {"**.?*", "a", true},          {"*?", "a.", true},            {"x.y", "x.y", true},
      // Many stars against a long name that fails only at its end: no backtracking blow-up.
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*?b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
}

// Normal files and links to them are listed; dot names, pipes, dead links, folders and links to
// folders are not. Letter case decides only between names that are otherwise equal: "A.tif" comes
// before "a.tif", while "ln.tif" comes before "Z.tif".
TEST(FolderListing, NormalFilesInListingOrder) {
  BuildEnvironment env;
  for (const char* name : {"b.TIF", "a.tif", "Z.tif", "A.tif", ".hidden.tif", "dir.tif/inner.tif"}) env.make_file(name);
  // The odd entries all end in ".tif", so the pattern below cannot be what keeps them out; only
  // their kind can.
  ASSERT_EQ(0, mkfifo(env.path("pipe.tif").c_str(), 0600));
  ASSERT_EQ(0, symlink("a.tif", env.path("ln.tif").c_str()));
  ASSERT_EQ(0, symlink("gone.tif", env.path("dead.tif").c_str()));
  ASSERT_EQ(0, symlink("dir.tif", env.path("dirlink.tif").c_str()));

  const FolderFiles files = FolderFiles::read(env.root());
  const std::vector<std::string> expected{"A.tif", "a.tif", "b.TIF", "ln.tif", "Z.tif"};
  EXPECT_EQ(expected, files.names());
  EXPECT_EQ(expected, files.matching("*.TIF"));
  // The patterns are applied to the names read once above, and the result keeps the listing order.
  EXPECT_EQ((std::vector<std::string>{"A.tif", "a.tif"}), files.matching("a.*"));

  // What cannot be read as a folder lists nothing and raises nothing.
  EXPECT_TRUE(FolderFiles::read(env.path("missing")).names().empty());
  EXPECT_TRUE(FolderFiles::read(env.path("a.tif")).names().empty());
  // A name of 5000 characters is over the system's limit, so opening it fails in another way than
  // a missing folder does.
  EXPECT_TRUE(FolderFiles::read(env.root() + "/" + std::string(5000, 'x')).names().empty());
}

// The listing and the sub-folder scan sort hostile names (letter case,
// non-ASCII, invalid bytes, names that differ only in case, long names
// that agree in their first eight characters or more) as the name
// comparison orders them.
TEST(FolderListing, HostileNamesInNameOrder) {
  // The scratch folder must be on a file system that keeps names byte for byte. One that folds
  // letter case would merge "b" and "B", and the listing would come out shorter than the expected
  // names.
  static const char* const names[] = {
      "b", "B", "a.tif", "A.TIF", "A.tif", "ab", "aB", "_x", "[", "@", "\x7F", "\x01x", "\xC3\xA9",
      "\xC3\x89", "e\xCC\x81", "\xC4\xB1", "I", "i", "\xC3\x9F", "\xE1\xBA\x9E", "\xC5\xBF",
      "s", "\xE2\x84\xAA", "k", "\xFF", "\xFE", "\xC3", "\xC3\x28", "\xC9", "\xE9",
      "\xED\xA0\x80", "\xF0\x9F\x98\x80", "x\xFF", "X\xFE",
      "scan_000123.tif", "SCAN_000123.TIF", "Scan_000123.tif", "scan_000123.tiff",
      "scan_000123.ti", "scan_000123", "scan_0001", "scan_000", "scan_00", "scan_000123.t\xC3\xAF",
      "scan_000123.t\xFF", "scan_000123.T\xC3\x8F", "scan_000124.tif", "scan_000122.tif",
      "scan_00012\xC4\xB1.tif", "scan_00012I.tif", "abcdefgh", "ABCDEFGHI", "abcdefghi",
      "abcdefgh\xC3\xA9", "abcdefg\xC3\xA9", "abcdefghJ"};
  BuildEnvironment env;
  std::vector<std::string> expected;
  for (const char* name : names) {
    // Files and folders get separate parents because one folder cannot hold a file and a
    // sub-folder of the same name.
    env.make_file(std::string("files/") + name);
    env.make_folder(std::string("folders/") + name);
    expected.emplace_back(name);
  }
  // The expected order comes from the comparison itself, so this test shows that both listings
  // agree with it, not that the order is right. std::sort promises nothing about equal elements,
  // so the comparison must tell any two of these names apart.
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return text::compare_name_order(a, b) < 0; });

  EXPECT_EQ(expected, FolderFiles::read(env.path("files")).names());
  std::vector<std::string> scanned;
  for (const ScanEntry& e : scan_folder(env.path("folders"))) {
    if (e.is_folder) scanned.push_back(e.name);
  }
  EXPECT_EQ(expected, scanned);
}

// walk runs the settings lines on a new tree, then walks `source` with one
// "Path=" line and returns the root element's markup. Every information
// switch is off unless `adjust` turns one on, so the documents stay short.
std::string walk(const std::vector<std::string>& lines, const std::string& source,
                 std::shared_ptr<PathNodes>* tree = nullptr, const std::function<void(PageListSpec&)>& adjust = {}) {
  // The information requests go through the engine bound to the calling thread, so this comes
  // before any line is parsed.
  bind_engine_for_thread();
  auto nodes = std::make_shared<PathNodes>();
  PageListSpec& s = *nodes->Spec();
  s.bTiffInfo = s.bFileInfo = s.bIclInfo = s.bIclItemInfo = s.bIclImageInfo = false;
  // The adjustment runs after the switches are cleared, or it would be undone, and before the
  // settings lines, which can still override it.
  if (adjust) adjust(s);
  // Settings lines need no node and are given a null one. Their effect outlasts the Init below,
  // which makes the new document and the start node.
  for (const std::string& line : lines) s.ParseLine(line, nullptr);
  nodes->Init();
  // The "Path=" line does the walk while it is parsed, so it must come after the settings and
  // after Init, whose start node it hangs the source folder on.
  s.ParseLine("Path=" + source, nodes->start);
  // Sharing the tree keeps it alive after the return, for tests that look at its counts as well as
  // its markup.
  if (tree) *tree = nodes;
  return nodes->xDoc->documentElement()->xml();
}

class WalkTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each one has its own scratch folder
  // and scripted engine.
  BuildEnvironment env_;
};

TEST(Walk, Documents) {
  struct Case {
    const char* title;
    // Fills the scratch folder, and the engine's answers where needed, before the walk starts.
    std::function<void(BuildEnvironment&)> make;
    std::vector<std::string> lines;
    // The whole markup, with "$R" standing for the scratch folder's path, which differs from run
    // to run.
    const char* expected;
  };
  const Case cases[] = {
      {"empty folder", [](BuildEnvironment&) {}, {}, R"(<OxImageList><start><folder path="$R"/></start></OxImageList>)"},
      {"files before sub-folders, pages in order",
       [](BuildEnvironment& e) {
         // The files are made in another order than they are expected in, so the result cannot
         // just follow the order of creation.
         e.image_file("sub/x.tif", 1);
         e.image_file("z.tif", 1);
         e.image_file("a.tif", 2);
       },
       {},
       R"(<OxImageList><start><folder path="$R"><file path="$R/a.tif" images="2"><image path="$R/a.tif?image=1"/><image path="$R/a.tif?image=2"/></file><file path="$R/z.tif" images="1"><image path="$R/z.tif?image=1"/></file><folder path="$R/sub"><file path="$R/sub/x.tif" images="1"><image path="$R/sub/x.tif?image=1"/></file></folder></folder></start></OxImageList>)"},
      {"empty TIFF answer", [](BuildEnvironment& e) { e.make_file("plain.bin"); }, {},
       R"(<OxImageList><start><folder path="$R"><file path="$R/plain.bin"/></folder></start></OxImageList>)"},
      {"ICL file of 0 pages", [](BuildEnvironment& e) { e.icl_file("c.icl", 0, 2); }, {},
       R"(<OxImageList><start><folder path="$R"><file path="$R/c.icl" images="0" icl="1" iclItems="2"/></folder></start></OxImageList>)"},
      {"hidden, system, dot folders and links",
       [](BuildEnvironment& e) {
         e.image_file(".hidden.tif", 1);
         e.image_file(".dot/x.tif", 1);
         e.image_file("real/r.tif", 1);
         mkfifo(e.path("pipe.tif").c_str(), 0600);
         // The target is relative and is resolved from the folder the link lies in.
         symlink("real/r.tif", e.path("link.tif").c_str());
         // The engine is asked with the link's own path, not its target's, so the answer has to be
         // scripted under that path. The same file is listed a second time under "real".
         e.engine().answer("TiffInfoXml[" + e.path("link.tif") + "]", ScriptedInfo::file_answer(1));
       },
       {},
       R"(<OxImageList><start><folder path="$R"><file path="$R/link.tif" images="1"><image path="$R/link.tif?image=1"/></file><folder path="$R/real"><file path="$R/real/r.tif" images="1"><image path="$R/real/r.tif?image=1"/></file></folder></folder></start></OxImageList>)"},
      {"two include patterns differing in case",
       [](BuildEnvironment& e) {
         // Both patterns match both names, since letter case is ignored, yet each file must appear
         // once and in listing order, not grouped by pattern.
         e.image_file("b.tif", 1);
         e.image_file("A.TIF", 1);
         e.image_file("c.jpg", 1);
       },
       {"Incl=*.TIF;*.tif"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/A.TIF" images="1"><image path="$R/A.TIF?image=1"/></file><file path="$R/b.tif" images="1"><image path="$R/b.tif?image=1"/></file></folder></start></OxImageList>)"},
      {"names that differ only in case are two files",
       [](BuildEnvironment& e) {
         // The one pattern matches both names without regard to case, and neither file may be
         // dropped as a repeat of the other.
         e.image_file("a.tif", 1);
         e.image_file("A.tif", 1);
       },
       {"Incl=a.tif"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/A.tif" images="1"><image path="$R/A.tif?image=1"/></file><file path="$R/a.tif" images="1"><image path="$R/a.tif?image=1"/></file></folder></start></OxImageList>)"},
      {"exclude wins over include",
       [](BuildEnvironment& e) {
         e.image_file("a.tif", 1);
         // This file matches both include patterns and still goes, because one matching exclude
         // pattern is enough.
         e.image_file("b.tif", 1);
       },
       {"Incl=*.tif;b*", "Excl=B*"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/a.tif" images="1"><image path="$R/a.tif?image=1"/></file></folder></start></OxImageList>)"},
      {"skip prefixes and suffixes, files and folders",
       [](BuildEnvironment& e) {
         e.image_file("TMP_a.tif", 1);
         // Shorter than the prefix "tmp_", so it is kept. The prefix and suffix are compared
         // without regard to letter case, and the prefix also removes "TMP_dir" with all that is
         // in it.
         e.image_file("tmp", 1);
         e.image_file("keep.tif.BAK", 1);
         e.image_file("TMP_dir/x.tif", 1);
         e.image_file("ok/y.tif", 1);
       },
       {"PrefixSkip=tmp_", "SuffixSkip=.bak"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/tmp" images="1"><image path="$R/tmp?image=1"/></file><folder path="$R/ok"><file path="$R/ok/y.tif" images="1"><image path="$R/ok/y.tif?image=1"/></file></folder></folder></start></OxImageList>)"},
      {"level limit 2: the source and its direct sub-folders",
       [](BuildEnvironment& e) {
         // "deep" would be the third level. It gets no element at all, not an empty one.
         e.make_file("s/deep/z.bin");
         e.make_file("s/y.bin");
       },
       {"Levels=2"},
       R"(<OxImageList><start><folder path="$R"><folder path="$R/s"><file path="$R/s/y.bin"/></folder></folder></start></OxImageList>)"},
      {"level limit 1", [](BuildEnvironment& e) { e.make_file("s/y.bin"); }, {"Levels=1"},
       R"(<OxImageList><start><folder path="$R"/></start></OxImageList>)"},
      {"no sub-folders whatever the level limit", [](BuildEnvironment& e) { e.make_file("s/y.bin"); },
       {"Levels=0", "Sub=0"}, R"(<OxImageList><start><folder path="$R"/></start></OxImageList>)"},
      {"file limit: 0-page files do not count, the walk ends after the second counted file",
       [](BuildEnvironment& e) {
         // The two .bin files have no pages and do not count, so "d.tif" is the second counted
         // file. "c.bin" is still listed because it comes before the limit is reached; "e.tif" and
         // the sub-folder come after it.
         e.make_file("a.bin");
         e.image_file("b.tif", 1);
         e.make_file("c.bin");
         e.image_file("d.tif", 1);
         e.image_file("e.tif", 1);
         e.image_file("sub/f.tif", 1);
       },
       {"MaxFiles=2"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/a.bin"/><file path="$R/b.tif" images="1"><image path="$R/b.tif?image=1"/></file><file path="$R/c.bin"/><file path="$R/d.tif" images="1"><image path="$R/d.tif?image=1"/></file></folder></start></OxImageList>)"},
      {"the gathering stops at 5 x MaxFiles + 1 names, before the exclusion",
       [](BuildEnvironment& e) {
         // The cap is 5 x 2 + 1 = 11 names, f00 to f10, and the exclusion then removes all of
         // them. f11 to f49 would pass it but were never gathered. No file has been counted by
         // then, so the walk goes on into "sub".
         for (int i = 0; i < 50; ++i) e.image_file((i < 10 ? "f0" : "f") + std::to_string(i) + ".tif", 1);
         e.image_file("sub/fs.tif", 1);
       },
       {"MaxFiles=2", "Incl=f*.tif", "Excl=f0*;f10.tif"},
       R"(<OxImageList><start><folder path="$R"><folder path="$R/sub"><file path="$R/sub/fs.tif" images="1"><image path="$R/sub/fs.tif?image=1"/></file></folder></folder></start></OxImageList>)"},
      {"without include patterns every name is gathered",
       [](BuildEnvironment& e) {
         // The same files and exclusions, but with no cap on the names: f00 to f10 drop out, f11
         // and f12 reach the limit of 2, and the walk ends before "sub".
         for (int i = 0; i < 50; ++i) e.image_file((i < 10 ? "f0" : "f") + std::to_string(i) + ".tif", 1);
         e.image_file("sub/s.tif", 1);
       },
       {"MaxFiles=2", "Excl=f0*;f10.tif"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/f11.tif" images="1"><image path="$R/f11.tif?image=1"/></file><file path="$R/f12.tif" images="1"><image path="$R/f12.tif?image=1"/></file></folder></start></OxImageList>)"},
      {"folder limit",
       [](BuildEnvironment& e) {
         // The source folder counts as the first of the three, so "a" and "b" fill the limit and
         // "c" gets no element.
         e.make_file("a/1.bin");
         e.make_file("b/2.bin");
         e.make_file("c/3.bin");
       },
       {"MaxDirs=3"},
       R"(<OxImageList><start><folder path="$R"><folder path="$R/a"><file path="$R/a/1.bin"/></folder><folder path="$R/b"><file path="$R/b/2.bin"/></folder></folder></start></OxImageList>)"},
      {"page limit: the page that reaches it is kept, the walk ends after its file",
       [](BuildEnvironment& e) {
         // The "images" attribute gives the file's own page count, 5, while only the 3 pages
         // within the limit have elements. "b.tif" is not reached.
         e.image_file("a.tif", 5);
         e.image_file("b.tif", 2);
       },
       {"MaxPages=3"},
       R"(<OxImageList><start><folder path="$R"><file path="$R/a.tif" images="5"><image path="$R/a.tif?image=1"/><image path="$R/a.tif?image=2"/><image path="$R/a.tif?image=3"/></file></folder></start></OxImageList>)"},
      {"symbolic-link loops end; a folder reached through two links is listed once",
       [](BuildEnvironment& e) {
         // "up" leads back to the source, "self" to "a", and "b" to "a" again. Each ends at a
         // folder that has been walked already, so none of the links gets an element; "a" is
         // listed under its own name because it sorts before "b".
         e.make_file("a/x.bin");
         symlink("..", e.path("a/up").c_str());
         symlink(".", e.path("a/self").c_str());
         symlink("a", e.path("b").c_str());
       },
       {},
       R"(<OxImageList><start><folder path="$R"><folder path="$R/a"><file path="$R/a/x.bin"/></folder></folder></start></OxImageList>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A new scratch folder and engine for each case keep one case's files and answers out of the
    // next.
    BuildEnvironment env;
    c.make(env);
    EXPECT_EQ(env.expand(c.expected), walk(c.lines, env.root())) << c.title;
  }
}

TEST_F(WalkTest, TrailingSeparatorWalksIdentically) {
  env_.image_file("a.tif", 1);
  env_.make_file("s/b.bin");
  const std::string plain = walk({}, env_.root());
  const std::string trailing = walk({}, env_.root() + "/");
  // The source's element keeps the separator it was given, but the paths below it do not get a
  // second one.
  EXPECT_EQ(env_.expand(R"(<OxImageList><start><folder path="$R/"><file path="$R/a.tif" images="1"><image path="$R/a.tif?image=1"/></file><folder path="$R/s"><file path="$R/s/b.bin"/></folder></folder></start></OxImageList>)"),
            trailing);
  std::string expected_plain = trailing;
  // The source's path attribute is the one place where the root is followed by a slash and a
  // closing quote; a child's path has a name after the slash. The length of root + 2 covers the
  // slash and the quote, and the quote is put back.
  expected_plain.replace(expected_plain.find(env_.root() + "/\""), env_.root().size() + 2, env_.root() + "\"");
  EXPECT_EQ(expected_plain, plain);
}

// The file's answer gives 4 pages, and the pages' own answers give depths of 1, 24 and 8. A "-"
// entry removes a depth: "-24" leaves pages 1 and 3, "-8;-24" leaves page 1, and "-bw;-gs" removes
// depths 1 and 8 and leaves page 2.
TEST_F(WalkTest, BitDepthFilterAsksForEachPage) {
  const std::string file = env_.make_file("mixed.tif");
  ScriptedInfo& engine = env_.engine();
  engine.answer("TiffInfoXml[" + file + "]", ScriptedInfo::file_answer(4));
  engine.answer("TiffInfoXml[" + file + "?1]", ScriptedInfo::page_answer(1, 4, 1));
  engine.answer("TiffInfoXml[" + file + "?2]", ScriptedInfo::page_answer(2, 4, 24));
  engine.answer("TiffInfoXml[" + file + "?3]", ScriptedInfo::page_answer(3, 4, 8));
  // page 4: no answer, depth 0, rejected
  static const struct {
    const char* bpp;
    const char* pages;  // the accepted page numbers
  } cases[] = {{"Bpp=-24", "13"}, {"Bpp=-8;-24", "1"}, {"Bpp=-bw;-gs", "2"}, {"Bpp=-1;-8;-24", ""}};
  for (const auto& c : cases) {
    // Only the recorded requests are dropped. The scripted answers must stay, as each later row
    // needs them.
    engine.clear_records();
    const std::string xml = walk({c.bpp}, env_.root());
    std::string accepted;
    for (char p : std::string("1234")) {
      // The closing quote belongs to the search text, so that a page number matches only as a
      // whole.
      if (xml.find("?image=" + std::string(1, p) + "\"") != std::string::npos) accepted += p;
    }
    EXPECT_EQ(c.pages, accepted) << c.bpp;
    EXPECT_EQ(6u, engine.requests().size()) << c.bpp;  // the file's two requests and one per page
  }
  // All depths accepted and no TIFF information: no page request at all.
  engine.clear_records();
  // The depth is the only reason to ask for single pages here, because walk switches the TIFF
  // information off.
  walk({}, env_.root());
  EXPECT_EQ((std::vector<std::string>{"TiffInfoXml[" + file + "]", "IclInfoXml[" + file + "]"}), engine.requests());
}

TEST_F(WalkTest, PageAndItemInformation) {
  env_.icl_file("c.icl", 2, 1);
  // Only page 1 gets this answer, so page 2 must come out without an IclImageInfo element, not
  // with an empty one.
  env_.engine().answer("IclImageInfoXml[" + env_.path("c.icl") + "?image=1]", ScriptedInfo::image_answer(1, "front"));
  const std::string xml = walk({}, env_.root(), nullptr,
                               [](PageListSpec& s) { s.bTiffInfo = s.bIclItemInfo = s.bIclImageInfo = true; });
  // Items come before pages inside the file element, and a page's TIFF part before its ICL part.
  EXPECT_EQ(env_.expand(
                R"(<OxImageList><start><folder path="$R"><file path="$R/c.icl" images="2" icl="1" iclItems="1"><TiffInfo><pages>2</pages><FileType>TIFF file</FileType></TiffInfo>)"
                R"(<iclItem path="$R/c.icl?item=1" front="1" rear="2"><IclItemInfo><front>1</front><rear>2</rear></IclItemInfo></iclItem>)"
                R"(<image path="$R/c.icl?image=1"><TiffImageInfo image="1" images="2"><Format>TIFF</Format><BitsPerPixel>1</BitsPerPixel></TiffImageInfo><IclImageInfo><item>1</item><side>front</side></IclImageInfo></image>)"
                R"(<image path="$R/c.icl?image=2"><TiffImageInfo image="2" images="2"><Format>TIFF</Format><BitsPerPixel>1</BitsPerPixel></TiffImageInfo></image></file></folder></start></OxImageList>)"),
            xml);
}

// A page is reported before its file, and a file before its folder. A folder comes after
// everything below it, so the source is last, and a host that is told of a folder knows that its
// contents are complete.
TEST_F(WalkTest, CallbacksArePostOrder) {
  env_.image_file("a.tif", 2);
  env_.image_file("s/t/x.tif", 1);
  env_.make_file("s/y.bin");
  auto callback = std::make_shared<RecordingCallback>();
  current_thread_state().gCallback = callback;
  walk({}, env_.root());
  EXPECT_EQ((std::vector<std::string>{"image:$R/a.tif?image=1", "image:$R/a.tif?image=2", "file:$R/a.tif",
                                      "file:$R/s/y.bin", "image:$R/s/t/x.tif?image=1", "file:$R/s/t/x.tif",
                                      "folder:$R/s/t", "folder:$R/s", "folder:$R"}),
            support::relative_entries(callback->entries, env_.root()));
}

TEST_F(WalkTest, FailingPageCallbackFailsItsFileOnly) {
  env_.image_file("a.tif", 5);
  env_.image_file("b.tif", 1);
  auto callback = std::make_shared<RecordingCallback>();
  callback->decide = [](const std::string& entry) -> Variant {
    // The error comes on page 2 of 5. Pages 3 to 5 are not visited and "a.tif" gets no file
    // callback, but the walk goes on with "b.tif" and still reports the folder.
    if (entry.ends_with("a.tif?image=2")) throw Error(1234, "Host", "refused");
    return Variant(false);
  };
  current_thread_state().gCallback = callback;
  std::shared_ptr<PathNodes> tree;
  const std::string xml = walk({}, env_.root(), &tree);
  EXPECT_EQ((std::vector<std::string>{"image:$R/a.tif?image=1", "image:$R/a.tif?image=2", "image:$R/b.tif?image=1",
                                      "file:$R/b.tif", "folder:$R"}),
            support::relative_entries(callback->entries, env_.root()));
  EXPECT_NE(std::string::npos, xml.find("a.tif?image=2")) << "visited pages keep their elements";
  EXPECT_EQ(std::string::npos, xml.find("a.tif?image=3"));
  tree->Stat();
  // Markup and tree part here: the document keeps the elements of pages 1 and 2, while the counts
  // cover only "b.tif" and its one page.
  EXPECT_EQ(1, tree->nFiles) << "the failed file leaves the tree";
  EXPECT_EQ(1, tree->nPages);
}

TEST_F(WalkTest, FilesAndFoldersThatChangeUnderTheWalk) {
  env_.image_file("a.tif", 1);
  env_.image_file("b.tif", 1);
  env_.image_file("c.tif", 1);
  env_.image_file("d.tif", 1);
  env_.make_file("s1/x.bin");
  env_.make_file("s2/y.bin");
  auto callback = std::make_shared<RecordingCallback>();
  BuildEnvironment& env = env_;
  callback->decide = [&env](const std::string& entry) -> Variant {
    // This callback runs after the source's names have been listed, so "b.tif" and "c.tif" are
    // still due when they vanish. Neither leaves a file element, and neither stops the walk before
    // "d.tif".
    if (entry == "file:" + env.path("a.tif")) {
      std::filesystem::remove(env.path("b.tif"));  // gone before its probe
      std::filesystem::remove(env.path("c.tif"));  // replaced by a folder
      std::filesystem::create_directory(env.path("c.tif"));
    }
    // "s2" already has its node by now, since the sub-folders are scanned before the first of them
    // is walked.
    if (entry == "folder:" + env.path("s1")) std::filesystem::remove_all(env.path("s2"));
    return Variant(false);
  };
  current_thread_state().gCallback = callback;
  const std::string xml = walk({}, env_.root());
  // c.tif, now a folder made during the file loop, is walked as one; s2,
  // gone before its listing, keeps the node the scan gave it and lists nothing.
  EXPECT_EQ(env_.expand(R"(<OxImageList><start><folder path="$R"><file path="$R/a.tif" images="1"><image path="$R/a.tif?image=1"/></file><file path="$R/d.tif" images="1"><image path="$R/d.tif?image=1"/></file><folder path="$R/c.tif"/><folder path="$R/s1"><file path="$R/s1/x.bin"/></folder><folder path="$R/s2"/></folder></start></OxImageList>)"),
            xml);
}

TEST_F(WalkTest, YieldsOncePerScanEntryAndPerHundredGatheredNames) {
  // 250 names pass two full hundreds and stop short of a third, so a yield at the end of the
  // gathering would show up as one too many.
  for (int i = 0; i < 250; ++i) env_.make_file("f" + std::to_string(1000 + i));
  env_.make_folder("sub");
  int yields = 0;
  set_yield_hook([&yields] { ++yields; });
  walk({}, env_.root());
  // The source's scan: ".", "..", 250 files and "sub"; the sub-folder's: "." and "..".
  EXPECT_EQ(253 + 2, yields);
  yields = 0;
  // With an include pattern the names are gathered one by one, which adds the two yields. The walk
  // above had no pattern and yielded only for scan entries.
  walk({"Incl=f*"}, env_.root());
  EXPECT_EQ(253 + 2 + 2, yields);  // and after the 100th and 200th gathered name
}

// An error in a sub-folder's walk passes through a folder that has not yet
// probed a file of its own, and is swallowed by one that has: the walk then
// goes on with the next sub-folder. Two faults of the host are used: a yield
// that throws while "sub" gathers its names (before its first probe; "sub"
// keeps its element, without TimeMS and without its callback), and a
// callback that throws for the empty folder "e".
TEST(WalkErrors, PassUpUntilTheFirstProbeOfAFolder) {
  // The rows differ in one thing that decides the outcome: once the source has probed "z.bin" it
  // swallows either fault and the caller sees 0; without that file the error reaches the caller
  // with its own number.
  static const struct {
    bool root_has_file;
    bool fail_in_yield;  // else in the callback of "e"
    int32_t error;       // what reaches the caller; 0 for none
  } cases[] = {
      {false, true, 4321}, {true, true, 0}, {false, false, 4322}, {true, false, 0},
  };
  for (const auto& c : cases) {
    const std::string title = std::string(c.root_has_file ? "root with a file, " : "root without files, ") +
                              (c.fail_in_yield ? "yield fails" : "callback fails");
    BuildEnvironment env;
    // A name that sorts before the folders would put its own scan yield ahead of theirs, and the
    // sixth yield would no longer fall inside "sub".
    if (c.root_has_file) env.make_file("z.bin");  // sorts after the folders
    env.make_folder("e");
    // Exactly 100 names are needed to bring on the gathering yield, which comes after the 100th
    // name and before the first file is probed.
    for (int i = 0; i < 100; ++i) env.make_file("sub/f" + std::to_string(100 + i));
    env.make_file("w/z.bin");
    // Yields: the source's "." and "..", then "e"'s "." and "..", the source's
    // "e" entry, and the 100th name that "sub" gathers.
    int yields = 0;
    set_yield_hook([&] {
      // The count goes on after the sixth yield, so the fault happens once and the rest of the
      // walk runs undisturbed.
      if (++yields == 6 && c.fail_in_yield) throw Error(4321, "Host", "yield");
    });
    auto callback = std::make_shared<RecordingCallback>();
    callback->decide = [&](const std::string& entry) -> Variant {
      // "e" is empty and so has probed no file of its own, which is why its error is not held
      // there but passes up to the source.
      if (!c.fail_in_yield && entry == "folder:" + env.path("e")) throw Error(4322, "Host", "callback");
      return Variant(false);
    };
    current_thread_state().gCallback = callback;
    std::string xml;
    const int32_t error = support::error_of([&] {
      // The time attribute marks what was finished. The test clock stands still, so a finished
      // element shows ".", the timer's text for zero, and an interrupted folder has no TimeMS at
      // all.
      xml = walk({"Incl=*"}, env.root(), nullptr, [](PageListSpec& s) { s.bTimeInfo = true; });
    });
    current_thread_state().gCallback = nullptr;
    // The hook refers to variables of this loop pass, so it must be removed before they go out of
    // scope.
    set_yield_hook(nullptr);
    EXPECT_EQ(c.error, error) << title;
    // When the error reaches the caller, walk has returned no markup and there is no document to
    // compare.
    if (c.error != 0) continue;
    const std::vector<std::string> entries = support::relative_entries(callback->entries, env.root());
    if (c.fail_in_yield) {
      // "sub" shows an element without TimeMS and without files, while "w" after it is complete:
      // the error cost one folder, not the walk.
      EXPECT_EQ(env.expand(R"(<OxImageList><start><folder path="$R" TimeMS="."><file path="$R/z.bin" TimeMS="."/>)"
                           R"(<folder path="$R/e" TimeMS="."/><folder path="$R/sub"/>)"
                           R"(<folder path="$R/w" TimeMS="."><file path="$R/w/z.bin" TimeMS="."/></folder>)"
                           R"(</folder></start></OxImageList>)"),
                xml)
          << title;
      EXPECT_EQ((std::vector<std::string>{"file:$R/z.bin", "folder:$R/e", "file:$R/w/z.bin", "folder:$R/w", "folder:$R"}),
                entries)
          << title;
    } else {
      // f199 is the last file of "sub", so finding it shows that the folder after the failed "e"
      // was walked to its end.
      EXPECT_NE(std::string::npos, xml.find(env.expand(R"(<file path="$R/sub/f199" TimeMS="."/>)"))) << title;
      // Stops the test here if there are too few entries, because the range below steps back two
      // from the end.
      ASSERT_GE(entries.size(), 3u) << title;
      EXPECT_EQ((std::vector<std::string>{"folder:$R/w", "folder:$R"}),
                std::vector<std::string>(entries.end() - 2, entries.end()))
          << title;
    }
  }
}

// The cap of 5 x 500000000 + 1 is 2500000001, above the 32-bit limit of 2147483647. Reckoning it
// raises the error, so one small file is enough; the include pattern is needed because only then
// is there a cap.
TEST_F(WalkTest, GatheringCapBeyond32BitsOverflows) {
  env_.make_file("a.bin");
  try {
    walk({"MaxFiles=500000000", "Incl=*"}, env_.root());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(err::kOverflow, e.number());
  }
}

}  // namespace
}  // namespace oxitems

namespace oxitems {
namespace {

// The "File=" line of a multi-line settings text: a final "?" and a page number
// select one page under a root node; any other suffix stays in the node's
// name while the file before it is processed.
TEST(FileLine, PageSelector) {
  // Page numbers start at 1, so "?2" selects a page and gives a root element with one image, while
  // "?0" selects none and the line is handled as a whole file with all 3 pages. In both cases the
  // image paths are built on the node's full name, which is how "?2?image=2" comes about.
  BuildEnvironment env;
  const std::string file = env.image_file("a.tif", 3);
  // The file node is named, and its file information asked for, with the whole item.
  env.engine().answer("TiffInfoXml[" + file + "?0]", ScriptedInfo::file_answer(3));
  static const struct {
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"?2", R"(<start><root path="$R/a.tif?2"><image path="$R/a.tif?2?image=2"/></root></start>)"},
      {"?0", R"(<start><file path="$R/a.tif?0" images="3"><image path="$R/a.tif?0?image=1"/><image path="$R/a.tif?0?image=2"/><image path="$R/a.tif?0?image=3"/></file></start>)"},
      {"", R"(<start><file path="$R/a.tif" images="3"><image path="$R/a.tif?image=1"/><image path="$R/a.tif?image=2"/><image path="$R/a.tif?image=3"/></file></start>)"},
  };
  bind_engine_for_thread();
  for (const auto& c : cases) {
    auto nodes = std::make_shared<PathNodes>();
    PageListSpec& s = *nodes->Spec();
    s.bTiffInfo = s.bFileInfo = s.bIclInfo = s.bIclItemInfo = s.bIclImageInfo = false;
    nodes->Init();
    EXPECT_TRUE(s.ParseLine("File=" + file + c.suffix, nodes->start));
    // The markup is taken from the start node and not from the document, so the expected text has
    // no list element around it.
    EXPECT_EQ(env.expand(c.expected), nodes->start->xNode->xml()) << c.suffix;
  }
  // After a cancel neither line makes a node.
  auto nodes = std::make_shared<PathNodes>();
  nodes->Init();
  // Set after the start node exists, so that an empty result can only come from the two lines
  // being ignored. The flag belongs to the thread, and is put back to 0 below so that later tests
  // on this thread are not cancelled.
  current_thread_state().gAborted = -1;
  nodes->Spec()->ParseLine("File=" + file, nodes->start);
  nodes->Spec()->ParseLine("Path=" + env.root(), nodes->start);
  current_thread_state().gAborted = 0;
  EXPECT_EQ("<start/>", nodes->start->xNode->xml());
}

}  // namespace
}  // namespace oxitems
