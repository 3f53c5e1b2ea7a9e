// header_fixtures.cpp
//
// The JPEG and PNG fixture table, built segment by segment and chunk by chunk.
#include "support/header_fixtures.hpp"

#include <initializer_list>

#include "support/image_writer.hpp"

namespace oxitems::support {
namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

void put16(Bytes& out, uint32_t v, bool big = true) {
  const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
  append(out, big ? std::initializer_list<uint8_t>{hi, lo} : std::initializer_list<uint8_t>{lo, hi});
}

void put32(Bytes& out, uint32_t v, bool big = true) {
  put16(out, big ? v >> 16 : v & 0xFFFF, big);
  put16(out, big ? v & 0xFFFF : v >> 16, big);
}

// A JPEG written marker by marker, after its start-of-image marker.
struct Jpeg {
  Bytes b;

  Jpeg() {
    b.push_back(0xFF);
    b.push_back(0xD8);
  }

  Jpeg& raw(std::initializer_list<uint8_t> bytes) {
    append(b, bytes);
    return *this;
  }
  Jpeg& jfif(uint8_t units, uint16_t x, uint16_t y) {
    Bytes body = {'J', 'F', 'I', 'F', 0, 1, 1, units};
    put16(body, x);
    put16(body, y);
    append(body, {0, 0});
    segment(b, 0xE0, body);
    return *this;
  }
  Jpeg& tables() {
    Bytes dqt(65, 1);
    dqt[0] = 0;
    segment(b, 0xDB, dqt);
    return *this;
  }
  Jpeg& adobe(uint8_t transform) {
    segment(b, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
    return *this;
  }
  // frame writes a frame header; `length` other than 0 replaces the right one,
  // the body padded or cut to fit it.
  Jpeg& frame(uint8_t code, uint8_t precision, uint8_t components, uint16_t length = 0) {
    Bytes body = {precision};
    put16(body, 16);  // height
    put16(body, 24);  // width
    body.push_back(components);
    for (uint8_t c = 1; c <= components; ++c) append(body, {c, 0x11, 0});
    if (length != 0) body.resize(length - 2u, 0);
    segment(b, code, body);
    return *this;
  }
  Jpeg& scan() {
    segment(b, 0xDA, {1, 1, 0, 0, 63, 0});
    append(b, {0x00, 0x00, 0xFF, 0xD9});
    return *this;
  }
  // exif writes an APP1 EXIF segment whose IFD0 holds `entries`; a RATIONAL
  // or SRATIONAL entry's value is num/den, written after the directory.
  struct Entry {
    uint16_t tag, type;
    uint32_t num, den;
  };
  Jpeg& exif(bool big, std::initializer_list<Entry> entries) {
    Bytes body = {'E', 'x', 'i', 'f', 0, 0};
    Bytes tiff = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    put16(tiff, 42, big);
    put32(tiff, 8, big);
    put16(tiff, static_cast<uint32_t>(entries.size()), big);
    uint32_t data_at = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    Bytes data;
    for (const Entry& e : entries) {
      put16(tiff, e.tag, big);
      put16(tiff, e.type, big);
      put32(tiff, 1, big);
      if (e.type == 5 || e.type == 10) {
        put32(tiff, data_at, big);
        put32(data, e.num, big);
        put32(data, e.den, big);
        data_at += 8;
      } else {
        put16(tiff, e.num, big);
        put16(tiff, 0, big);
      }
    }
    put32(tiff, 0, big);
    tiff.insert(tiff.end(), data.begin(), data.end());
    body.insert(body.end(), tiff.begin(), tiff.end());
    segment(b, 0xE1, body);
    return *this;
  }
};

// A PNG holding only its header chunk (with a right CRC) and its end chunk.
Bytes png_header_only(uint8_t depth, uint8_t colour_type) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put32(ihdr, 8);
  put32(ihdr, 4);
  append(ihdr, {depth, colour_type, 0, 0, 0});
  chunk(b, "IHDR", ihdr);
  chunk(b, "IEND", {});
  return b;
}

}  // namespace

std::vector<HeaderFixture> header_fixtures() {
  constexpr uint16_t kX = 282, kY = 283, kUnit = 296;
  constexpr uint8_t kBaseline = 0xC0, kExtended = 0xC1, kLossless = 0xC3;
  std::vector<HeaderFixture> t = {
      {"plain.jpg", jpeg_bytes({}), "JPEG", 1, 24, 6, "300", 2, ""},
      // Stray bytes between segments (JFIF ends at 20), with 0xFF 0x00 and fill bytes among them.
      {"stray-between.jpg", Jpeg().jfif(1, 200, 200).raw({0x12, 0x34, 0x56}).tables().frame(kBaseline, 8, 3).scan().b,
       "JPEG", 1, 24, 6, "200", 2, "3 stray bytes at offset 20 before the marker at offset 23"},
      {"stray-fill.jpg", Jpeg().jfif(1, 200, 200).raw({0xAB, 0xFF, 0x00, 0xFF, 0xFF}).frame(kBaseline, 8, 1).scan().b,
       "JPEG", 1, 8, 1, "200", 2, "3 stray bytes at offset 20 before the marker at offset 25"},
      // Stray bytes right after the start-of-image marker: a JPEG only when a well-formed segment follows.
      {"stray-start.jpg", Jpeg().raw({0x00, 0x11, 0x22}).jfif(1, 200, 200).frame(kBaseline, 8, 3).scan().b, "JPEG", 1,
       24, 6, "200", 2, "3 stray bytes at offset 2 before the marker at offset 5"},
      {"stray-start-end.jpg", Jpeg().raw({0x00, 0x11, 0xFF, 0xD9}).b, "", 0, 0, -1, "", 0, ""},
      {"stray-start-unknown.jpg", Jpeg().raw({0x41, 0xFF, 0x02, 0x00, 0x04, 0x00, 0x00}).frame(kBaseline, 8, 3).b, "",
       0, 0, -1, "", 0, ""},
      {"stray-start-too-long.jpg", Jpeg().raw({0x20, 0xFF, 0xE0, 0x7F, 0xFF, 0x00}).b, "", 0, 0, -1, "", 0, ""},
      // Frame headers a decoder refuses.
      {"bad-frame-length.jpg", Jpeg().jfif(1, 200, 200).frame(kBaseline, 8, 3, 20).scan().b, "JPEG", 0, 0, -1, "", 0,
       "frame header length 20 at offset 20"},
      {"components-0.jpg", Jpeg().frame(kBaseline, 8, 0).scan().b, "JPEG", 0, 0, -1, "", 0, "gives 0 components"},
      {"components-5.jpg", Jpeg().frame(kBaseline, 8, 5).scan().b, "JPEG", 0, 0, -1, "", 0, "gives 5 components"},
      {"precision-7.jpg", Jpeg().frame(kBaseline, 7, 1).scan().b, "JPEG", 0, 0, -1, "", 0, "gives precision 7 "},
      {"precision-13.jpg", Jpeg().frame(kExtended, 13, 3).scan().b, "JPEG", 0, 0, -1, "", 0, "gives precision 13 "},
      {"lossless-1.jpg", Jpeg().frame(kLossless, 1, 1).scan().b, "JPEG", 0, 0, -1, "", 0, "gives precision 1 "},
      {"lossless-17.jpg", Jpeg().frame(kLossless, 17, 1).scan().b, "JPEG", 0, 0, -1, "", 0, "gives precision 17 "},
      {"lossless-16.jpg", Jpeg().frame(kLossless, 16, 1).scan().b, "JPEG", 1, 16, 1, "", 2, ""},
      {"extended-12.jpg", Jpeg().frame(kExtended, 12, 1).scan().b, "JPEG", 1, 12, 1, "", 2, ""},
      // Frame length 8, precision 255, 1 x 1 pixels, 255 components: no page of 65,025 bits.
      {"fuzz-12-bytes.jpg", Jpeg().raw({0xFF, 0xC0, 0x00, 0x08, 0xFF, 0x00, 0x01, 0x00, 0x01, 0xFF}).b, "JPEG", 0, 0,
       -1, "", 0, "gives 255 components"},
      {"cut-after-frame.jpg", Jpeg().jfif(1, 200, 200).frame(kBaseline, 8, 3).b, "JPEG", 1, 24, 6, "200", 2,
       "before its image data"},
      // The Adobe colour transform: 0 is RGB for 3 components and CMYK for 4, unless a JFIF marker says YCbCr.
      {"adobe-rgb.jpg", Jpeg().adobe(0).frame(kBaseline, 8, 3).scan().b, "JPEG", 1, 24, 2, "", 2, ""},
      {"adobe-cmyk.jpg", Jpeg().adobe(0).frame(kBaseline, 8, 4).scan().b, "JPEG", 1, 32, 5, "", 2, ""},
      {"adobe-ycc.jpg", Jpeg().adobe(1).frame(kBaseline, 8, 3).scan().b, "JPEG", 1, 24, 6, "", 2, ""},
      {"adobe-after-frame.jpg", Jpeg().frame(kBaseline, 8, 3).adobe(0).scan().b, "JPEG", 1, 24, 2, "", 2, ""},
      {"adobe-under-jfif.jpg", Jpeg().jfif(1, 200, 200).adobe(0).frame(kBaseline, 8, 3).scan().b, "JPEG", 1, 24, 6,
       "200", 2, ""},
      // EXIF IFD0 resolution where there is no JFIF density.
      {"exif-no-jfif.jpg", Jpeg().exif(false, {{kX, 5, 72, 1}, {kY, 5, 72, 1}, {kUnit, 3, 2, 0}}).frame(kBaseline, 8, 3).scan().b,
       "JPEG", 1, 24, 6, "72", 2, ""},
      {"exif-units-0.jpg",
       Jpeg().jfif(0, 1, 1).exif(true, {{kUnit, 3, 3, 0}, {kX, 5, 400, 2}, {kY, 10, 200, 1}}).frame(kBaseline, 8, 3).scan().b,
       "JPEG", 1, 24, 6, "200", 3, ""},
      {"exif-no-unit.jpg", Jpeg().exif(false, {{kX, 5, 150, 2}, {kY, 5, 75, 1}}).frame(kBaseline, 8, 1).scan().b,
       "JPEG", 1, 8, 1, "75", 2, ""},
      {"exif-under-jfif.jpg",
       Jpeg().jfif(2, 118, 118).exif(false, {{kX, 5, 72, 1}, {kY, 5, 72, 1}, {kUnit, 3, 2, 0}}).frame(kBaseline, 8, 3).scan().b,
       "JPEG", 1, 24, 6, "118", 3, ""},
      {"exif-zero-denominator.jpg", Jpeg().exif(false, {{kX, 5, 72, 0}, {kY, 5, 72, 1}}).frame(kBaseline, 8, 3).scan().b,
       "JPEG", 1, 24, 6, "", 2, "EXIF XResolution"},
  };
  // PNG: a header chunk whose CRC is wrong.
  Bytes bad_crc = png_bytes({});
  bad_crc[29] ^= 0x01;
  t.push_back({"bad-crc.png", bad_crc, "PNG", 0, 0, -1, "", 0, "CRC"});
  // Every colour type / bit depth pair the PNG standard allows, and pairs it does not.
  static const struct {
    uint8_t colour_type;
    int colour_samples;
    int photometric;
    std::vector<uint8_t> legal, illegal;
  } kPairs[] = {
      {0, 1, 1, {1, 2, 4, 8, 16}, {0, 3, 32}},
      {2, 3, 2, {8, 16}, {1, 2, 4}},
      {3, 1, 3, {1, 2, 4, 8}, {16}},
      {4, 1, 1, {8, 16}, {1, 4}},
      {6, 3, 2, {8, 16}, {2, 4}},
  };
  for (const auto& p : kPairs) {
    for (uint8_t depth : p.legal) {
      const std::string name = "c" + std::to_string(p.colour_type) + "-d" + std::to_string(depth) + ".png";
      t.push_back({name, png_bytes({8, 4, depth, p.colour_type, 0}), "PNG", 1, depth * p.colour_samples,
                   p.photometric, "", 2, ""});
    }
    for (uint8_t depth : p.illegal) {
      const std::string name = "c" + std::to_string(p.colour_type) + "-d" + std::to_string(depth) + "-illegal.png";
      t.push_back({name, png_header_only(depth, p.colour_type), "PNG", 0, 0, -1, "", 0,
                   "bit depth " + std::to_string(depth) + " at offset 24"});
    }
  }
  for (uint8_t colour_type : {1, 5, 7}) {
    t.push_back({"c" + std::to_string(colour_type) + "-undefined.png", png_header_only(8, colour_type), "PNG", 0, 0, -1,
                 "", 0, "colour type " + std::to_string(colour_type)});
  }
  return t;
}

}  // namespace oxitems::support
