// sample_batch.cpp
//
// The sample batch: a fixed folder plan, files drawn from a seeded generator.
#include "support/sample_batch.hpp"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/icl_writer.hpp"
#include "support/image_writer.hpp"
#include "support/tiff_writer.hpp"

namespace oxitems::support {
namespace {

namespace fs = std::filesystem;

// Folders that single scans go to, below the root.
const char* const kScanFolders[] = {"intake", "intake/2024-01-15", "intake/2024-01-16", "intake/2024-01-16/rescans",
                                    "archive/2023/q4"};
const char* const kPairFolder = "pairs";
const char* const kSideFolders[] = {"sides/front", "sides/rear"};
const char* const kOtherFolder = "misc";
const char* const kIclFolder = "cash-letters";

// Every random choice comes from the one generator, so adding, removing or reordering a draw
// changes all files that follow it for a given seed. The object serves one write() call: the
// serial number and the totals are not reset.
class Batch {
 public:
  Batch(std::string root, const BatchOptions& options) : root_(std::move(root)), options_(options),
                                                         random_(options.seed) {}

  BatchSummary write() {
    make_folders();
    // Each pass adds one or two to summary_.files. The pair branches need room for two, so the
    // loop ends exactly on options_.files; with 0 it only makes folders.
    while (summary_.files < options_.files) {
      const int left = options_.files - summary_.files;
      // Drawn even when tiff_only ignores it, so skipping it there would shift that mode's files.
      // With one file left, a roll of 70 fails both pair tests and falls through to other_image().
      const unsigned roll = pick(100);
      if (options_.tiff_only || roll < 62) {
        single_scan();
      } else if (roll < 76 && left >= 2) {
        named_pair();
      } else if (roll < 88 && left >= 2) {
        side_pair();
      } else if (roll < 90) {
        other_image();
      } else if (roll < 95) {
        cash_letter();
      } else if (roll < 98) {
        damaged();
      } else {
        non_image();
      }
    }
    return summary_;
  }

 private:
  // Gives 0 to n - 1; n must not be 0. The standard fixes mt19937's output but not how its
  // distributions map it, so the plain remainder keeps draws the same across libraries.
  unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

  void make_folders() {
    std::vector<std::string> all(std::begin(kScanFolders), std::end(kScanFolders));
    // With tiff_only, single_scan() is the only writer used, and it needs just the scan folders.
    if (!options_.tiff_only) {
      all.push_back(kPairFolder);
      all.insert(all.end(), std::begin(kSideFolders), std::end(kSideFolders));
      all.push_back(kOtherFolder);
      all.push_back(kIclFolder);
    }
    fs::create_directories(root_);
    for (const auto& f : all) fs::create_directories(root_ + "/" + f);
    // Counts what is on disk, so parents made along the way count and the root does not. The five
    // scan folders make seven in a new root, as archive and archive/2023 are added; folders from
    // an earlier run count too.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_directory()) ++summary_.folders;
  }

  // One serial runs across all stems, so no two names in a batch share a number: scan_000001 may
  // be followed by check_000002.
  std::string next_name(const char* stem) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s_%06d", stem, ++serial_);
    return buffer;
  }

  // pages draws a 1- to 10-page document; most pages of one document share a depth.
  std::vector<PageSpec> pages() {
    // Repeated entries are weights: three draws in five give bilevel, one gray and one RGB.
    static const PageKind kKinds[] = {PageKind::kBilevelG4, PageKind::kBilevelG4, PageKind::kBilevelG4,
                                      PageKind::kGray8, PageKind::kRgb24};
    const unsigned count = 1 + pick(10);
    const PageKind main = kKinds[pick(5)];
    std::vector<PageSpec> out;
    // One page in four draws its kind again and may land on the main kind. In a bilevel document a
    // page therefore stays bilevel with a chance of 3/4 + 1/4 * 3/5 = 0.9.
    for (unsigned i = 0; i < count; ++i) out.push_back(page(pick(4) == 0 ? kKinds[pick(5)] : main));
    return out;
  }

  PageSpec page(PageKind kind) {
    switch (kind) {
      // Widths run from 1200 to 1352 in steps of 8, so a one-bit row fills whole bytes. Braces
      // evaluate left to right, which fixes the width's draw before the height's.
      case PageKind::kBilevelG4: return {kind, 1200 + 8 * pick(20), 550 + 4 * pick(20), 200};
      case PageKind::kGray8: return {kind, 300 + pick(40), 140 + pick(20), 100};
      default: return {kind, 200 + pick(40), 90 + pick(20), 100};
    }
  }

  // For valid files only: damaged() calls write_tiff() itself, which keeps its file out of
  // tiff_paths and the page count.
  void tiff(const std::string& path, const std::vector<PageSpec>& spec) {
    write_tiff(path, spec);
    ++summary_.files;
    ++summary_.tiff_files;
    summary_.pages += static_cast<int>(spec.size());
    summary_.tiff_paths.push_back(path);
  }

  void single_scan() {
    const char* folder = kScanFolders[pick(std::size(kScanFolders))];
    tiff(root_ + "/" + folder + "/" + next_name("scan") + ".tif", pages());
  }

  void named_pair() {
    // The name is taken once, since a second next_name() call would give the two sides different
    // numbers.
    const std::string stem = root_ + "/" + kPairFolder + "/" + next_name("check");
    tiff(stem + "_front.tif", {page(PageKind::kBilevelG4)});
    tiff(stem + "_rear.tif", {page(pick(3) == 0 ? PageKind::kGray8 : PageKind::kBilevelG4)});
    ++summary_.pairs;
  }

  void side_pair() {
    const std::string name = next_name("item") + ".tif";
    tiff(root_ + "/" + kSideFolders[0] + "/" + name, {page(PageKind::kBilevelG4)});
    tiff(root_ + "/" + kSideFolders[1] + "/" + name, {page(PageKind::kBilevelG4)});
    ++summary_.side_pairs;
  }

  void other_image() {
    const std::string stem = root_ + "/" + kOtherFolder + "/" + next_name("photo");
    if (pick(2) == 0) {
      write_jpeg(stem + ".jpg", {static_cast<uint16_t>(320 + pick(200)), static_cast<uint16_t>(240 + pick(100)), 3, 1,
                                 300, 300});
    } else {
      write_png(stem + ".png", {64 + pick(64), 48 + pick(32), 8, pick(2) == 0 ? uint8_t{2} : uint8_t{0}, 11811});
    }
    ++summary_.files;
    ++summary_.other_images;
  }

  // cash_letter writes an X9.37 file of 1 to 24 checks with a front and a rear
  // each, in either character set, mostly length-prefixed.
  void cash_letter() {
    IclSampleOptions o;
    o.charset = pick(2) == 0 ? IclCharset::kEbcdic : IclCharset::kAscii;
    // Out of ten draws, 0 to 7 give length prefixes, 8 gives RDW and 9 gives plain framing.
    const unsigned framing = pick(10);
    o.framing = framing < 8 ? IclFraming::kLengthPrefix : framing == 8 ? IclFraming::kRdw : IclFraming::kPlain;
    o.items = icl_generated_items(1 + pick(24), static_cast<uint32_t>(random_()));
    o.items_per_bundle = 10;
    const std::string path = root_ + "/" + kIclFolder + "/" + next_name("letter") + (pick(2) == 0 ? ".icl" : ".x937");
    if (!write_icl_file(path, icl_sample_file(o))) throw std::runtime_error("cannot write " + path);
    ++summary_.files;
    ++summary_.icl_files;
    summary_.icl_items += static_cast<int>(o.items.size());
  }

  // damaged writes a multi-page TIFF and then breaks it: cut short, or its chain made to loop.
  void damaged() {
    const std::string path = root_ + "/" + kScanFolders[pick(std::size(kScanFolders))] + "/" + next_name("broken") +
                             ".tif";
    std::vector<PageSpec> spec = {page(PageKind::kBilevelG4), page(PageKind::kBilevelG4), page(PageKind::kGray8)};
    write_tiff(path, spec);
    if (pick(2) == 0) {
      // The offsets are read while the chain is whole. Cutting 7 bytes into the second directory
      // of a classic TIFF leaves its 2-byte entry count and 5 bytes of its first entry.
      const auto offsets = directory_offsets(path);
      truncate_file(path, offsets[1] + 7);
    } else {
      link_last_directory_to_first(path);
    }
    ++summary_.files;
    ++summary_.damaged;
  }

  void non_image() {
    const std::string stem = root_ + "/" + kOtherFolder + "/" + next_name("notes");
    const std::string text = "batch notes, seed " + std::to_string(options_.seed) + "\n";
    // Half of these text files are named .tif, so the extension alone does not tell a reader what
    // they hold.
    write_file(stem + (pick(2) == 0 ? ".txt" : ".tif"), std::vector<uint8_t>(text.begin(), text.end()));
    ++summary_.files;
    ++summary_.non_images;
  }

  std::string root_;
  BatchOptions options_;
  std::mt19937 random_;
  int serial_ = 0;
  BatchSummary summary_;
};

}  // namespace

BatchSummary write_sample_batch(const std::string& root, const BatchOptions& options) {
  return Batch(root, options).write();
}

}  // namespace oxitems::support
