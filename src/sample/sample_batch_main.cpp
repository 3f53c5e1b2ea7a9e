// sample_batch_main.cpp
//
// oxitems-sample-batch DIR [--files N] [--seed S] [--tiff-only]: writes a
// reproducible scan batch (see tests/support/sample_batch.hpp) and prints what
// it wrote. --tiff-only writes valid TIFF files alone (the TIFF mix of the
// batch), for timing against readers that read TIFF only.
// Exit codes: 0 written, 2 bad arguments, 1 the batch could not be written.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/sample_batch.hpp"
#include "support/tiff_writer.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: oxitems-sample-batch DIR [--files N] [--seed S] [--tiff-only]\n");
  return 2;
}

bool number_argument(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!text[0] || *end || value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  oxitems::support::BatchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    if (arg == "--tiff-only") {
      options.tiff_only = true;
    } else if ((arg == "--files" || arg == "--seed") && i + 1 < argc) {
      if (!number_argument(argv[++i], arg == "--files" ? 1 : 0, arg == "--files" ? 1000000 : 0xFFFFFFFFL, value))
        return usage();
      if (arg == "--files") {
        options.files = static_cast<int>(value);
      } else {
        options.seed = static_cast<uint32_t>(value);
      }
    } else if (dir.empty() && !arg.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      return usage();
    }
  }
  if (dir.empty()) return usage();
  try {
    oxitems::support::quiet_libtiff();
    const auto s = oxitems::support::write_sample_batch(dir, options);
    std::printf("%s: %d files in %d folders: %d TIFF (%d pages), %d front/rear pairs, %d front/rear folder pairs, "
                "%d X9.37 (%d items), %d JPEG/PNG, %d damaged, %d not images\n",
                dir.c_str(), s.files, s.folders, s.tiff_files, s.pages, s.pairs, s.side_pairs, s.icl_files, s.icl_items, s.other_images,
                s.damaged, s.non_images);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oxitems-sample-batch: %s\n", e.what());
    return 1;
  }
  return 0;
}
