// property_test.cpp
//
// Properties of whole builds over random small trees, read by the real
// engine: random names (letter case, blanks, dots, non-ASCII, hidden names),
// depths, page counts, damaged and foreign files, X9.37 files, include and
// exclude patterns and level limits. For every tree:
//   - two builds give the same list;
//   - the list is well-formed XML;
//   - every listed file exists, and every file that passes the filters is
//     listed exactly once, every folder within the level limit too;
//   - no item is invented: an intact file lists exactly its pages and items,
//     a damaged one never more than were written.
// The seeds are fixed and printed with every failure.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oxitems/oxitems.hpp"
#include "support/build_fixture.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using support::RealBuildEnvironment;

enum class Kind { kTiff, kDamagedTiff, kForeign, kEmpty, kIcl };

struct PlannedFile {
  std::string path;  // full path
  int level = 1;     // level of its folder: the source folder is 1
  std::string name;
  Kind kind = Kind::kTiff;
  int pages = 0;     // pages written (TIFF), images written (X9.37)
  int items = 0;     // X9.37 items
};

// One include or exclude pattern, with the plain meaning the model checks
// it by: a name that ends with, begins with or holds a text, letter case
// aside (ASCII).
struct Pattern {
  std::string wildcard;
  enum { kEndsWith, kBeginsWith, kHolds } form;
  std::string text;  // lower case
};

const std::vector<Pattern>& pattern_pool() {
  static const std::vector<Pattern> pool = {
      {"*.tif", Pattern::kEndsWith, ".tif"}, {"*.TIF", Pattern::kEndsWith, ".tif"},
      {"*.x9", Pattern::kEndsWith, ".x9"},   {"*.tiff", Pattern::kEndsWith, ".tiff"},
      {"a*", Pattern::kBeginsWith, "a"},     {"B*", Pattern::kBeginsWith, "b"},
      {"*1*", Pattern::kHolds, "1"},         {"* *", Pattern::kHolds, " "},
      {"*_*", Pattern::kHolds, "_"},
  };
  return pool;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool model_match(const Pattern& p, const std::string& name) {
  const std::string n = ascii_lower(name);
  switch (p.form) {
    case Pattern::kEndsWith: return n.size() > p.text.size() && n.ends_with(p.text);
    case Pattern::kBeginsWith: return n.starts_with(p.text);
    case Pattern::kHolds: return n.find(p.text) != std::string::npos;
  }
  return false;
}

// A random tree and its filters.
class RandomTree {
 public:
  RandomTree(uint32_t seed, const std::string& root) : random_(seed), root_(root) {
    levels_ = pick(0, 3);
    for (size_t i = 0; i < pattern_pool().size(); ++i) {
      const int roll = pick(0, 9);
      if (roll == 0) include_.push_back(pattern_pool()[i]);
      if (roll == 1) exclude_.push_back(pattern_pool()[i]);
    }
    fill(root_, 1);
  }

  std::string configuration() const {
    std::string xml = "<OxItems>";
    if (levels_ != 0) xml += "<SubDirLevels>" + std::to_string(levels_) + "</SubDirLevels>";
    for (const Pattern& p : include_) xml += "<IncludeFiles>" + p.wildcard + "</IncludeFiles>";
    for (const Pattern& p : exclude_) xml += "<ExcludeFiles>" + p.wildcard + "</ExcludeFiles>";
    return xml + "</OxItems>";
  }

  // expected_files: the files the filters pass.
  std::map<std::string, PlannedFile> expected_files() const {
    std::map<std::string, PlannedFile> out;
    for (const PlannedFile& f : files_) {
      if (!within_levels(f.level) || f.name.starts_with(".")) continue;
      bool in = include_.empty();
      for (const Pattern& p : include_) in = in || model_match(p, f.name);
      for (const Pattern& p : exclude_) in = in && !model_match(p, f.name);
      if (in) out.emplace(f.path, f);
    }
    return out;
  }

  int file_count() const { return static_cast<int>(files_.size()); }

  // expected_folders: the source folder and every walked folder.
  std::multiset<std::string> expected_folders() const {
    std::multiset<std::string> out{root_};
    for (const auto& [path, level] : folders_) {
      if (within_levels(level)) out.insert(path);
    }
    return out;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  bool within_levels(int level) const { return levels_ == 0 || level <= levels_; }

  std::string random_name(std::set<std::string>& used) {
    static const std::vector<std::string> parts = {"a", "A", "b", "B", "1", "_", " ", "-", "x", "\xC3\xA9", "."};
    static const std::vector<std::string> extensions = {".tif", ".TIF", ".tiff", ".x9", "", ".tif.bak"};
    for (;;) {
      std::string name = pick(0, 9) == 0 ? "." : "";
      const int length = pick(1, 5);
      for (int i = 0; i < length; ++i) name += parts[static_cast<size_t>(pick(0, static_cast<int>(parts.size()) - 1))];
      name += extensions[static_cast<size_t>(pick(0, static_cast<int>(extensions.size()) - 1))];
      if (name == "." || name == ".." || !used.insert(name).second) continue;
      return name;
    }
  }

  void fill(const std::string& folder, int level) {
    std::set<std::string> used;
    const int files = pick(0, 5);
    for (int i = 0; i < files; ++i) add_file(folder, level, random_name(used));
    if (level >= 4) return;
    const int subs = pick(0, level == 1 ? 3 : 2);
    for (int i = 0; i < subs; ++i) {
      const std::string name = random_name(used);
      const std::string path = folder + "/" + name;
      support::make_folders(path);
      if (!name.starts_with(".")) folders_.emplace_back(path, level + 1);
      if (!name.starts_with(".")) fill(path, level + 1);
    }
  }

  void add_file(const std::string& folder, int level, const std::string& name) {
    PlannedFile f;
    f.path = folder + "/" + name;
    f.level = level;
    f.name = name;
    const int roll = pick(0, 9);
    if (roll <= 4) {
      f.kind = Kind::kTiff;
      f.pages = pick(1, 4);
      support::write_pages(f.path, f.pages);
    } else if (roll <= 6) {
      f.kind = Kind::kDamagedTiff;
      f.pages = pick(1, 4);
      support::write_pages(f.path, f.pages);
      struct stat st {};
      ::stat(f.path.c_str(), &st);
      support::truncate_file(f.path, static_cast<uint64_t>(pick(0, static_cast<int>(st.st_size) - 1)));
    } else if (roll == 7) {
      f.kind = Kind::kForeign;
      std::string bytes;
      for (int i = pick(1, 300); i > 0; --i) bytes += static_cast<char>(pick(0, 255));
      support::write_text(f.path, bytes);
    } else if (roll == 8) {
      f.kind = Kind::kEmpty;
      support::write_text(f.path, "");
    } else {
      f.kind = Kind::kIcl;
      f.items = pick(1, 3);
      f.pages = 2 * f.items;
      support::IclSampleOptions options;
      options.items = support::icl_generated_items(static_cast<size_t>(f.items), static_cast<uint32_t>(pick(0, 1000)));
      support::write_icl_file(f.path, support::icl_sample_file(options));
    }
    files_.push_back(f);
  }

  std::mt19937 random_;
  std::string root_;
  int levels_ = 0;
  std::vector<Pattern> include_;
  std::vector<Pattern> exclude_;
  std::vector<PlannedFile> files_;
  std::vector<std::pair<std::string, int>> folders_;
};

std::string build(const std::string& configuration, const std::string& source, XmlDocumentPtr* raw) {
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml(configuration);
  const std::string xml = items->BuildList(source);
  if (raw) *raw = items->docRaw();
  return support::without_time(xml);
}

TEST(Properties, RandomTreesListEveryFileThatPassesTheFiltersOnceAndInventNothing) {
  // What the seeds covered, so that a generator gone flat cannot pass unseen.
  std::map<Kind, int> kinds_listed;
  int filtered_out = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RealBuildEnvironment env("oxitems-property");
    const RandomTree tree(seed, env.root());
    SCOPED_TRACE(tree.configuration());

    XmlDocumentPtr raw;
    const std::string first = build(tree.configuration(), env.root(), &raw);
    EXPECT_EQ(first, build(tree.configuration(), env.root(), nullptr)) << "seed " << seed;

    pugi::xml_document reparsed;
    EXPECT_TRUE(reparsed.load_buffer(first.data(), first.size())) << "seed " << seed;

    std::multiset<std::string> folders;
    for (const XmlNodePtr& folder : raw->selectNodes("//folder")) folders.insert(folder->getAttribute("path").value_or(""));
    EXPECT_EQ(tree.expected_folders(), folders) << "seed " << seed;

    const std::map<std::string, PlannedFile> expected = tree.expected_files();
    std::multiset<std::string> listed;
    for (const XmlNodePtr& file : raw->selectNodes("//file")) {
      const std::string path = file->getAttribute("path").value_or("");
      listed.insert(path);
      struct stat st {};
      EXPECT_TRUE(::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "listed but no file: " << path;
      const auto planned = expected.find(path);
      if (planned == expected.end()) continue;  // reported by the comparison below
      const PlannedFile& f = planned->second;
      ++kinds_listed[f.kind];
      const size_t pages = file->selectNodes("image").size();
      const size_t items = file->selectNodes("iclItem").size();
      switch (f.kind) {
        case Kind::kTiff:
          EXPECT_EQ(std::to_string(f.pages), file->getAttribute("images").value_or("")) << path;
          EXPECT_EQ(static_cast<size_t>(f.pages), pages) << path;
          break;
        case Kind::kIcl:
          EXPECT_EQ(static_cast<size_t>(f.pages), pages) << path;
          EXPECT_EQ(static_cast<size_t>(f.items), items) << path;
          break;
        case Kind::kDamagedTiff: EXPECT_LE(pages, static_cast<size_t>(f.pages)) << path; break;
        case Kind::kForeign:
        case Kind::kEmpty: EXPECT_EQ(0u, pages + items) << path; break;
      }
    }
    std::multiset<std::string> wanted;
    for (const auto& [path, f] : expected) wanted.insert(path);
    EXPECT_EQ(wanted, listed) << "seed " << seed;
    filtered_out += tree.file_count() - static_cast<int>(expected.size());
  }
  for (Kind kind : {Kind::kTiff, Kind::kDamagedTiff, Kind::kForeign, Kind::kEmpty, Kind::kIcl}) {
    EXPECT_GE(kinds_listed[kind], 5) << "kind " << static_cast<int>(kind);
  }
  EXPECT_GE(filtered_out, 20) << "files left out by patterns, levels and hidden names";
  std::printf("[ covered  ] listed: %d intact, %d damaged, %d foreign, %d empty, %d X9.37; filtered out: %d\n",
              kinds_listed[Kind::kTiff], kinds_listed[Kind::kDamagedTiff], kinds_listed[Kind::kForeign],
              kinds_listed[Kind::kEmpty], kinds_listed[Kind::kIcl], filtered_out);
}

}  // namespace
}  // namespace oxitems
