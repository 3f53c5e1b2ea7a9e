// tiff_cases.hpp
//
// The hand-made TIFF fixtures: one small file per way other writers (and
// damage) lay out a directory, each with what our reader must make of it.
// Shared by the reader's differential test against libtiff and by the test
// that runs the oxitems command on the same files.
//
// Thread rules: none.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxitems::support {

struct HandMadeTiff {
  HandMadeTiff(std::string case_name, std::vector<uint8_t> file_bytes, size_t page_count = 1,
               std::string error_mention = "", int depth = 24, bool big = false, bool refused_by_us = false,
               bool resolution_dropped = false)
      : name(std::move(case_name)), bytes(std::move(file_bytes)), pages(page_count), mention(std::move(error_mention)),
        bits_per_pixel(depth), big_tiff(big), stricter(refused_by_us), resolution_left_out(resolution_dropped) {}

  std::string name;  // also the fixture's file name, without ".tif"
  std::vector<uint8_t> bytes;
  size_t pages = 1;         // the pages our reader lists
  std::string mention;      // a text the error must hold; "" when the file must read without error
  int bits_per_pixel = 24;  // the depth of every page listed
  bool big_tiff = false;
  // libtiff reads more pages than we list: where it guesses (missing byte
  // counts, a palette page without a colour map) we refuse, with an error.
  bool stricter = false;
  // One resolution cannot be used: we leave out both, where libtiff keeps the
  // other one and reports 0 for the bad one.
  bool resolution_left_out = false;
};

std::vector<HandMadeTiff> hand_made_tiffs();

}  // namespace oxitems::support
