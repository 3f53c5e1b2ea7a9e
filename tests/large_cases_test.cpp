// large_cases_test.cpp
//
// The large cases, built whole through OxItems over files read by the real
// engine: a folder of 100,000 files, a tree 1,000 folders deep whose paths
// come close to Linux's 4,096-byte limit (and one 2,000 deep), a TIFF of 40,000 pages, and an
// X9.37 file of 50,000 items grouped into checks. Each must list every item
// exactly once, in order, without an overflow and without running out of
// stack. The elapsed time and the peak memory of each case are printed for
// the record; speed goals live in the benchmarks, not here.
//
// These tests carry the "large" label and a timeout of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using support::ElementCallback;
using support::RealBuildEnvironment;
using Outline = std::vector<std::string>;

constexpr size_t kPathLimit = 4096;  // bytes, the terminating NUL included

// Figures prints the time and peak memory of one case when it goes.
class Figures {
 public:
  explicit Figures(std::string name) : name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}
  ~Figures() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::printf("[ figures  ] %s: %.2f s, peak memory %lld MiB\n", name_.c_str(), seconds,
                static_cast<long long>(support::peak_memory_kib() / 1024));
    std::fflush(stdout);
  }

 private:
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

std::string one_page_tiff() {
  const std::vector<uint8_t> bytes = support::tiff_bytes({support::PageSpec{support::PageKind::kBilevelG4, 8, 8}});
  return std::string(bytes.begin(), bytes.end());
}

void write_bytes_at(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size())) << path;
  ::close(fd);
}

TEST(LargeCases, AFolderOf100000Files) {
  constexpr int kFiles = 100000;
  RealBuildEnvironment env("oxitems-large");
  const std::string page = one_page_tiff();
  char name[32];
  Outline expected{"folder $R"};
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%06d.tif", i);
    write_bytes_at(env.path(name), page);
    expected.push_back(std::string("file $R/") + name + " images=1 pages=1");
  }
  Figures figures("folder of 100,000 files");
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  auto callback = std::make_shared<ElementCallback>();
  items->set_Callback(callback);
  const std::string xml = items->BuildList(env.root());
  EXPECT_EQ(expected, support::list_outline(items->docRaw(), env.root()));
  EXPECT_EQ(2 * kFiles + 1, callback->calls) << "every page, every file and the folder";
  EXPECT_EQ(std::string::npos, xml.find("status=")) << "no cancel, no failure";
}

// Trees as deep as their paths allow: 1,000 levels of names as long as the
// limit leaves room for, and 2,000 levels of one-letter names, about the
// deepest a path within the limit can reach. A file at every level.
TEST(LargeCases, ATree1000FoldersDeepNearThePathLimit) {
  for (const int depth : {1000, 2000}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    RealBuildEnvironment env("oxitems-large");
    const std::string leaf = "/x.tif";
    const size_t per_level = (kPathLimit - 1 - env.root().size() - leaf.size()) / static_cast<size_t>(depth);
    ASSERT_GE(per_level, 2u) << "the temporary folder's path is too long for this case";
    const std::string level_name(per_level - 1, 'd');
    const std::string page = one_page_tiff();

    // Files come before the sub-folder in each folder.
    Outline expected{"folder $R"};
    std::string at = env.root();
    std::string rel;
    for (int level = 1; level <= depth; ++level) {
      at += "/" + level_name;
      rel += "/" + level_name;
      ASSERT_EQ(0, ::mkdir(at.c_str(), 0755)) << "level " << level;
      write_bytes_at(at + leaf, page);
      expected.push_back("folder $R" + rel);
      expected.push_back("file $R" + rel + leaf + " images=1 pages=1");
    }
    ASSERT_LT(at.size() + leaf.size(), kPathLimit);
    ASSERT_GT(at.size() + leaf.size() + static_cast<size_t>(depth), kPathLimit) << "the paths come close to the limit";

    Figures figures("tree " + std::to_string(depth) + " folders deep");
    // Eight MiB, the usual main-thread stack, fixed here so that the result
    // does not hang on the limits of the machine that runs the test.
    support::run_real_builds_with_stack(8u << 20, [&] {
      auto items = std::make_shared<OxItems>();
      items->ConfigureFromXml("<OxItems/>");
      items->BuildList(env.root());
      EXPECT_EQ(expected, support::list_outline(items->docRaw(), env.root()));
      const std::string deepest = env.root() + rel + leaf;
      XmlNodePtr file = items->docRaw()->selectSingleNode("//file[@path='" + deepest + "']");
      ASSERT_NE(nullptr, file);
      int folders_above = 0;
      for (XmlNodePtr up = file->parentNode(); up && up->nodeName() == "folder"; up = up->parentNode()) ++folders_above;
      EXPECT_EQ(depth + 1, folders_above) << "every level nests in the one above";
    });
  }
}

TEST(LargeCases, ATiffOf40000Pages) {
  constexpr int kPages = 40000;
  RealBuildEnvironment env("oxitems-large");
  const std::string file = support::write_pages(env.path("big.tif"), kPages);
  Figures figures("TIFF of 40,000 pages");
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  auto callback = std::make_shared<ElementCallback>();
  int64_t files_reported = 0;
  int64_t next_page = 1;
  bool in_order = true;
  callback->on_element = [&](Variant& element) {
    const std::string entry = support::element_entry(element);
    if (entry.starts_with("image:")) {
      in_order = in_order && entry == "image:" + file + "?image=" + std::to_string(next_page);
      ++next_page;
    }
    if (entry == "file:" + file) ++files_reported;
    return Variant(false);
  };
  items->set_Callback(callback);
  items->BuildList(env.root());
  EXPECT_EQ((Outline{"folder $R", "file $R/big.tif images=40000 pages=40000"}),
            support::list_outline(items->docRaw(), env.root()));
  EXPECT_TRUE(in_order) << "pages are reported once each, in order";
  EXPECT_EQ(kPages + 1, next_page);
  EXPECT_EQ(1, files_reported) << "the file did not fail past 32,767 pages";
  const XmlNodeList infos = items->docRaw()->selectNodes("//image/TiffImageInfo[@image='40000'][@images='40000']");
  EXPECT_EQ(1u, infos.size()) << "the last page is the engine's page 40000 of 40000";
}

TEST(LargeCases, AnIclFileOf50000ItemsGroupedIntoChecks) {
  constexpr size_t kItems = 50000;
  constexpr uint32_t kSeed = 20260101;
  RealBuildEnvironment env("oxitems-large");
  support::IclSampleOptions options;
  options.items = support::icl_generated_items(kItems, kSeed);
  options.items_per_bundle = 500;
  const std::string file = env.path("cash.x9");
  ASSERT_TRUE(support::write_icl_file(file, support::icl_sample_file(options))) << "seed " << kSeed;

  Figures figures("X9.37 file of 50,000 items grouped into checks");
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  auto callback = std::make_shared<ElementCallback>();
  int64_t checks_reported = 0;
  callback->on_element = [&](Variant& element) {
    if (support::element_entry(element).starts_with("check:")) ++checks_reported;
    return Variant(false);
  };
  items->set_Callback(callback);
  items->BuildList(env.root(), EGrouping::Check);

  EXPECT_EQ((Outline{"folder $R", "file $R/cash.x9 images=100000 pages=100000 items=50000"}),
            support::list_outline(items->docRaw(), env.root()))
      << "seed " << kSeed;
  const XmlDocumentPtr group = items->docGroup();
  ASSERT_NE(nullptr, group);
  const XmlNodeList checks = group->selectNodes("//check");
  ASSERT_EQ(kItems, checks.size()) << "seed " << kSeed;
  EXPECT_EQ(static_cast<int64_t>(kItems), checks_reported);
  // Item i is the check of images 2i-1 (front) and 2i (rear), in item order.
  size_t wrong = 0;
  for (size_t i = 0; i < checks.size(); ++i) {
    const XmlNodeList images = checks[i]->selectNodes("image");
    const bool right = images.size() == 2 &&
                       images[0]->getAttribute("path") == file + "?image=" + std::to_string(2 * i + 1) &&
                       images[0]->getAttribute("side") == "front" &&
                       images[1]->getAttribute("path") == file + "?image=" + std::to_string(2 * i + 2) &&
                       images[1]->getAttribute("side") == "rear";
    if (!right && wrong++ < 5) ADD_FAILURE() << "check " << i + 1 << ": " << checks[i]->xml().substr(0, 400);
  }
  EXPECT_EQ(0u, wrong) << "seed " << kSeed;
}

}  // namespace
}  // namespace oxitems
