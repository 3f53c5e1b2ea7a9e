// Differential tests of our TIFF directory reader against libtiff: the same
// page counts and tag values on every valid file, whether libtiff wrote it or
// we wrote its tags byte by byte as other writers do; on damaged files never
// more pages than libtiff can read, and an error whenever pages were lost.
#include "engine/tiff_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/libtiff_reference.hpp"
#include "support/raw_tiff.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_cases.hpp"
#include "support/tiff_writer.hpp"

namespace oxitems::engine {
namespace {

using support::PageKind;
using support::PageSpec;
using support::TiffOptions;

struct Sample {
  const char* name;
  std::vector<PageSpec> pages;
  TiffOptions options;
};

std::vector<Sample> samples() {
  const std::vector<PageSpec> mixed = {{PageKind::kBilevelG4, 200, 90, 200}, {PageKind::kGray8, 30, 20, 300},
                                       {PageKind::kRgb24, 17, 5, 150},     {PageKind::kRgba32, 9, 9, 96},
                                       {PageKind::kGray16, 8, 8, 72},      {PageKind::kGray8, 40, 40, 240, true}};
  std::vector<PageSpec> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({i % 2 ? PageKind::kBilevelG4 : PageKind::kGray8, 24, 16, 200});
  return {
      {"one-bilevel", {{PageKind::kBilevelG4, 1728, 64, 200}}, {}},
      {"mixed-le", mixed, {false, false}},
      {"mixed-be", mixed, {false, true}},
      {"mixed-big-le", mixed, {true, false}},
      {"mixed-big-be", mixed, {true, true}},
      {"ten", ten, {}},
  };
}

TiffStructure ours(const std::string& path) {
  FileSource source(path);
  EXPECT_TRUE(source.ok()) << path;
  return read_tiff(source);
}

void expect_same_tags(const ImageFacts& o, const support::LibtiffPage& l, const std::string& where) {
  EXPECT_EQ(l.width, o.width) << where;
  EXPECT_EQ(l.height, o.height) << where;
  EXPECT_EQ(l.bits_per_sample, o.bits_per_sample) << where;
  EXPECT_EQ(l.samples_per_pixel, o.samples_per_pixel) << where;
  EXPECT_EQ(l.extra_samples, o.extra_samples) << where;
  EXPECT_EQ(l.compression, o.compression) << where;
  EXPECT_EQ(l.has_photometric, o.has_photometric) << where;
  if (l.has_photometric) {
    EXPECT_EQ(l.photometric, o.photometric) << where;
  }
  EXPECT_EQ(l.resolution_unit, o.resolution_unit) << where;
  EXPECT_EQ(l.has_resolution, o.has_resolution) << where;
  EXPECT_NEAR(l.x_resolution, o.x_resolution, 1e-3) << where;
  EXPECT_NEAR(l.y_resolution, o.y_resolution, 1e-3) << where;
}

class TiffReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { support::quiet_libtiff(); }
  support::ScratchFolder dir_{"oxitems-tiff"};
};

TEST_F(TiffReaderTest, ValidFilesMatchLibtiff) {
  for (const auto& s : samples()) {
    const std::string path = dir_.file(std::string(s.name) + ".tif");
    support::write_tiff(path, s.pages, s.options);
    const auto reference = support::read_with_libtiff(path);
    ASSERT_TRUE(reference.opened) << s.name;
    const auto mine = ours(path);
    EXPECT_EQ("", mine.error) << s.name;
    EXPECT_EQ(s.options.big_tiff, mine.big_tiff) << s.name;
    EXPECT_EQ(s.options.big_endian, mine.big_endian) << s.name;
    ASSERT_EQ(reference.pages.size(), mine.pages.size()) << s.name;
    EXPECT_EQ(s.pages.size(), mine.pages.size()) << s.name;
    EXPECT_EQ(support::directory_offsets(path), mine.directory_offsets) << s.name;
    for (size_t i = 0; i < mine.pages.size(); ++i) {
      const std::string where = std::string(s.name) + " page " + std::to_string(i + 1);
      expect_same_tags(mine.pages[i], reference.pages[i], where);
      EXPECT_EQ(support::bits_per_pixel_of(s.pages[i].kind), mine.pages[i].bits_per_pixel()) << where;
    }
  }
  // The same bytes read from memory, as for images inside X9.37 files.
  const auto bytes = support::tiff_bytes(samples()[1].pages, samples()[1].options);
  const auto from_memory = read_tiff(MemorySource(bytes.data(), bytes.size()));
  EXPECT_EQ(samples()[1].pages.size(), from_memory.pages.size());
  EXPECT_EQ("", from_memory.error);
}

// Hand-made directories, written as other writers write them: the same pages
// and facts as libtiff where libtiff reads them; fewer pages, with an error,
// only where we are deliberately stricter.
TEST_F(TiffReaderTest, HandMadeFilesMatchLibtiff) {
  for (const auto& c : support::hand_made_tiffs()) {
    const std::string path = dir_.file(c.name + ".tif");
    support::write_file(path, c.bytes);
    const auto reference = support::read_with_libtiff(path);
    const auto mine = ours(path);
    const std::string where = c.name + ": " + mine.error;
    EXPECT_EQ(c.big_tiff, mine.big_tiff) << where;
    ASSERT_EQ(c.pages, mine.pages.size()) << where;
    ASSERT_EQ(mine.pages.size(), mine.page_errors.size()) << where;
    if (c.stricter) {
      EXPECT_LT(mine.pages.size(), reference.pages.size()) << where;
    } else {
      ASSERT_EQ(reference.pages.size(), mine.pages.size()) << where;
    }
    if (c.mention.empty()) {
      EXPECT_EQ("", mine.error) << where;
    } else {
      EXPECT_NE(std::string::npos, mine.error.find(c.mention)) << where;
      // The damage is named with the page it concerns.
      if (!mine.pages.empty()) {
        EXPECT_NE(std::string::npos, mine.page_errors.back().find(c.mention)) << where;
      }
    }
    for (size_t i = 0; i < mine.pages.size(); ++i) {
      const std::string page = where + " page " + std::to_string(i + 1);
      const auto& facts = mine.pages[i];
      auto theirs = reference.pages[i];
      if (c.resolution_left_out) {
        EXPECT_FALSE(facts.has_resolution) << page;
        EXPECT_TRUE(theirs.has_resolution && (theirs.x_resolution == 0 || theirs.y_resolution == 0)) << page;
        theirs.has_resolution = false;
        theirs.x_resolution = theirs.y_resolution = 0;
      }
      expect_same_tags(facts, theirs, page);
      EXPECT_EQ(c.bits_per_pixel, facts.bits_per_pixel()) << page;
    }
  }
}

// The bases of the damage tests: the libtiff samples, and files written the
// way other writers write their tags (count 1 for per-sample tags, LONG and
// SRATIONAL types, duplicated tags), byte by byte.
struct DamageBase {
  std::string name;
  std::vector<uint8_t> bytes;
  size_t pages;
};

std::vector<DamageBase> damage_bases() {
  std::vector<DamageBase> bases;
  for (const auto& s : samples()) bases.push_back({s.name, support::tiff_bytes(s.pages, s.options), s.pages.size()});
  using support::RawTag;
  for (const auto& options : {support::RawTiffOptions{false, false, 512}, support::RawTiffOptions{true, true, 512}}) {
    auto rgb = support::raw_page(12, 10, 3, options);
    rgb = support::set_tag(rgb, RawTag{258, 4, {8}});
    rgb = support::set_tag(rgb, RawTag{282, 10, {300, 1}});
    rgb = support::set_tag(rgb, RawTag{283, 10, {600, 2}});
    rgb = support::set_tag(rgb, RawTag{339, 3, {1}});
    auto rgba = support::set_tag(support::raw_page(8, 8, 4, options), RawTag{258, 1, {8}});
    rgba = support::set_tag(rgba, RawTag{280, 3, {0}});
    rgba = support::set_tag(rgba, RawTag{281, 4, {255}});
    auto gray = support::raw_page(20, 20, 1, options);
    const uint16_t wide = options.big_tiff ? 16 : 3;  // LONG8 in BigTIFF, SHORT otherwise
    for (uint16_t tag : {256, 257, 278}) gray = support::set_tag(gray, RawTag{tag, wide, {20}});
    gray.push_back(RawTag{258, 3, {16}});  // a duplicate: the first value, 8, counts
    gray.push_back(RawTag{282, 5, {1, 1}});
    auto two_strips = support::set_tag(support::raw_page(8, 16, 1, options), RawTag{278, 3, {8}});
    const uint64_t data = raw_data_offset(options);
    two_strips = support::set_tag(two_strips, RawTag{273, 4, {data, data + 64}});
    two_strips = support::set_tag(two_strips, RawTag{279, 3, {64, 64}});
    const std::string name = options.big_tiff ? "other-writers-big-be" : "other-writers-le";
    bases.push_back({name, support::raw_tiff_bytes({rgb, rgba, gray, two_strips, rgb}, options), 5});
  }
  return bases;
}

// The other-writer bases read as libtiff reads them before any damage.
TEST_F(TiffReaderTest, OtherWritersMatchLibtiff) {
  for (const auto& base : damage_bases()) {
    const std::string path = dir_.file(base.name + ".tif");
    support::write_file(path, base.bytes);
    const auto reference = support::read_with_libtiff(path);
    const auto mine = ours(path);
    ASSERT_EQ(base.pages, reference.pages.size()) << base.name;
    ASSERT_EQ(base.pages, mine.pages.size()) << base.name << ": " << mine.error;
    EXPECT_EQ(support::directory_offsets(path), mine.directory_offsets) << base.name;
    for (size_t i = 0; i < mine.pages.size(); ++i)
      expect_same_tags(mine.pages[i], reference.pages[i], base.name + " page " + std::to_string(i + 1));
  }
}

// Cut every base at many points: never more pages than libtiff reads, and
// an error whenever a page was lost.
TEST_F(TiffReaderTest, TruncatedFilesNeverOutcountLibtiff) {
  for (const auto& base : damage_bases()) {
    const std::string whole = dir_.file(base.name + ".tif");
    support::write_file(whole, base.bytes);
    const auto& bytes = base.bytes;
    const auto offsets = support::directory_offsets(whole);
    std::vector<size_t> cuts = {0, 1, 4, 7, 8, 12, 15, bytes.size() - 1, bytes.size() - 2, bytes.size() - 5};
    for (uint64_t at : offsets)
      for (uint64_t delta : {0, 1, 2, 9, 13, 30, 100}) cuts.push_back(static_cast<size_t>(at + delta));
    for (size_t cut : cuts) {
      if (cut >= bytes.size()) continue;
      const std::string path = dir_.file("cut.tif");
      support::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
      const auto reference = support::read_with_libtiff(path);
      const auto mine = ours(path);
      const std::string where = base.name + " cut at " + std::to_string(cut);
      EXPECT_LE(mine.pages.size(), reference.pages.size()) << where;
      if (mine.pages.size() < base.pages) {
        EXPECT_NE("", mine.error) << where;
      }
    }
  }
}

// Flip bytes of the directories and the values before them (seeded, so every
// run tries the same damage): never more pages than libtiff reads.
TEST_F(TiffReaderTest, CorruptDirectoriesNeverOutcountLibtiff) {
  std::mt19937 random(20240115);
  for (const auto& base : damage_bases()) {
    const std::string whole = dir_.file(base.name + ".tif");
    support::write_file(whole, base.bytes);
    const auto offsets = support::directory_offsets(whole);
    for (int trial = 0; trial < 600; ++trial) {
      auto damaged = base.bytes;
      const uint64_t at = offsets[random() % offsets.size()] + random() % 464 - 64;
      if (at >= damaged.size()) continue;
      damaged[at] = static_cast<uint8_t>(random());
      const std::string path = dir_.file("flip.tif");
      support::write_file(path, damaged);
      const auto reference = support::read_with_libtiff(path);
      const auto mine = ours(path);
      EXPECT_LE(mine.pages.size(), reference.pages.size())
          << base.name << " byte " << at << " set to " << int(damaged[at]) << ": " << mine.error;
      // A flip may end the chain cleanly (a next link of 0); pages that
      // libtiff still reads and we do not must come with an error.
      if (mine.pages.size() < reference.pages.size()) {
        EXPECT_NE("", mine.error) << base.name << " byte " << at;
      }
    }
  }
}

}  // namespace
}  // namespace oxitems::engine
