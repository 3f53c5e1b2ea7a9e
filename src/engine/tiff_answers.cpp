// tiff_answers.cpp
//
// TiffInfo answer texts for TIFF, BigTIFF, JPEG and PNG files.
#include "engine/tiff_answers.hpp"

#include <charconv>
#include <cmath>

#include "engine/answer_writer.hpp"

namespace oxitems::engine {
namespace {

// Writes a parsed file structure as a TiffInfo answer, either about the whole file or about one
// page. Both forms begin with the same root, index 0 standing for the file, and then add their own
// elements. The sink overloads do the work; the string overloads run them on an AnswerWriter and
// return its finished text, so the two cannot drift apart.
std::string file_type(const FileStructure& file) {
  const char* order = file.big_endian ? "big-endian" : "little-endian";
  switch (file.format) {
    case FileFormat::kTiff: return std::string("Tagged Image File Format, ") + order;
    case FileFormat::kBigTiff: return std::string("BigTIFF (64-bit offsets), ") + order;
    case FileFormat::kJpeg: return "JPEG image";
    case FileFormat::kPng: return "Portable Network Graphics image";
    case FileFormat::kIcl: {
      const IclFile& icl = *file.icl;
      const char* framing = icl.framing == IclFraming::kLengthPrefix ? "length-prefixed records"
                            : icl.framing == IclFraming::kRdw        ? "records with descriptor words"
                                                                     : "records without prefix";
      return std::string("X9.37 image cash letter, ") + (icl.charset == IclCharset::kEbcdic ? "EBCDIC" : "ASCII") +
             " text, " + framing;
    }
    case FileFormat::kUnknown: break;
  }
  return "";
}

// Leaves TiffInfo open for the caller's elements; each path through the caller must close it.
void write_root(AnswerSink& w, const FileStructure& file, int64_t index) {
  w.open("TiffInfo");
  w.attribute("index", std::to_string(index));
  w.element("pages", file.page_count());
  w.element("format", format_name(file.format));
}

}  // namespace

std::string number_text(double value) {
  if (!std::isfinite(value)) return "0";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  // Fixed notation spells out every digit, so a value near 1e70 does not fit the 64 characters and
  // becomes "0".
  if (ec != std::errc()) return "0";
  std::string s(buffer, end);
  // "200.0000" shrinks to "200." and then "200"; the point stops the loop before it reaches the
  // zeros of the number itself.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0", hence the last
  // test.
  return s == "-0" ? std::string("0") : s;
}

void tiff_file_answer(const FileStructure& file, AnswerSink& w) {
  write_root(w, file, 0);
  w.element("FileType", file_type(file));
  w.element("size", static_cast<int64_t>(file.size));
  if (!file.error.empty()) w.element("error", file.error);
  w.close();
}

std::string tiff_file_answer(const FileStructure& file) {
  AnswerWriter w;
  tiff_file_answer(file, w);
  return w.finish();
}

void tiff_page_answer(FileStructure& file, int64_t page, AnswerSink& w) {
  write_root(w, file, page);
  // Pages count from 1, so 0 and negative numbers also end here, before file.page is asked for
  // them.
  if (page < 1 || page > file.page_count()) {
    w.close();
    return;
  }
  const PageView view = file.page(page);
  w.open("image");
  w.attribute("number", std::to_string(page));
  if (view.facts) {
    const ImageFacts& f = *view.facts;
    w.element("BitsPerPixel", f.bits_per_pixel());
    w.element("Width", static_cast<int64_t>(f.width));
    w.element("Height", static_cast<int64_t>(f.height));
    // read_tiff sets both resolutions to 0 unless it could read the two of them; the flag keeps
    // those zeros from passing for measured values.
    if (f.has_resolution) {
      w.element("XResolution", number_text(f.x_resolution));
      w.element("YResolution", number_text(f.y_resolution));
    }
    w.element("ResolutionUnit", static_cast<int64_t>(f.resolution_unit));
    w.element("Compression", static_cast<int64_t>(f.compression));
    if (f.has_photometric) w.element("Photometric", static_cast<int64_t>(f.photometric));
    // A page can have both facts and an error: read_tiff keeps a page whose faults it could work
    // around, and they are told here beside its values.
    if (!view.error.empty()) w.element("error", view.error);
  } else {
    w.element("BitsPerPixel", int64_t{0});
    w.element("error", view.error);
  }
  w.close();  // image
  w.close();  // TiffInfo
}

std::string tiff_page_answer(FileStructure& file, int64_t page) {
  AnswerWriter w;
  tiff_page_answer(file, page, w);
  return w.finish();
}

}  // namespace oxitems::engine
