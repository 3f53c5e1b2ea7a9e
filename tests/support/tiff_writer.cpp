// tiff_writer.cpp
//
// libtiff-backed sample writers, to files and to memory, and the damage helpers.
#include "support/tiff_writer.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace oxitems::support {
namespace {

// A growable memory file for TIFFClientOpen.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // May lie past the end after a seek: a read there gives 0 bytes, and a write fills the gap with
  // zeros.
  uint64_t position = 0;
};

tmsize_t memory_read(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  // Comes before the subtraction below, which would wrap for a position past the end.
  if (f->position >= f->bytes.size()) return 0;
  const auto n = std::min<uint64_t>(static_cast<uint64_t>(size), f->bytes.size() - f->position);
  std::memcpy(buffer, f->bytes.data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t memory_write(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto n = static_cast<uint64_t>(size);
  // Grows only when the write passes the end, so going back to patch an earlier offset keeps what
  // follows. With 10 bytes held, writing 4 at position 16 gives 20 bytes, and bytes 10 to 15 are
  // zero.
  if (f->position + n > f->bytes.size()) f->bytes.resize(f->position + n);
  std::memcpy(f->bytes.data() + f->position, buffer, n);
  f->position += n;
  return size;
}

toff_t memory_seek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
  // toff_t is unsigned, so a negative step arrives as a huge value and the sum wraps back to the
  // right place: position 100 with a step of -8 gives 92.
  f->position = base + offset;
  return f->position;
}

// Frees nothing: the MemoryFile belongs to tiff_bytes(), which reads its bytes after the close.
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 says that mapping is not available, so libtiff uses the read and seek callbacks.
int memory_map(thandle_t, void**, toff_t*) { return 0; }
void memory_unmap(thandle_t, void*, toff_t) {}

// In libtiff modes "b" and "l" choose big- or little-endian order; "b" does not mean binary as it
// does for fopen. The "8" asks for BigTIFF.
const char* mode_of(const TiffOptions& o) {
  if (o.big_tiff) return o.big_endian ? "w8b" : "w8l";
  return o.big_endian ? "wb" : "wl";
}

// Pixel patterns: bars and gradients that compress well and differ per page.
uint8_t gray_at(uint32_t x, uint32_t y, size_t page) {
  return static_cast<uint8_t>((x * 3 + y * 5 + page * 40) & 0xFF);
}

// Bars fill rows 6 to 11 of every 24 and move by 7 columns per page. The x % 97 term inks column 0
// in each row, so no row is blank.
bool ink_at(uint32_t x, uint32_t y, size_t page) {
  return ((y / 6) % 4 == 1 && ((x + page * 7) / 9) % 3 != 0) || x % 97 == 0;
}

struct Layout {
  uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_LZW;
  bool alpha = false;
};

Layout layout_of(PageKind kind) {
  switch (kind) {
    // White is zero here, so the bits that fill_row() sets for ink come out black.
    case PageKind::kBilevelG4: return {1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false};
    case PageKind::kGray8: return {8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false};
    case PageKind::kRgb24: return {8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false};
    case PageKind::kRgba32: return {8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, true};
    case PageKind::kGray16: return {16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false};
  }
  return {};
}

// One row of packed samples.
void fill_row(const PageSpec& spec, const Layout& l, uint32_t y, size_t page, std::vector<uint8_t>& row) {
  // Rounds up to whole bytes: 1201 one-bit pixels need (1201 + 7) / 8 = 151.
  const size_t row_bytes = (static_cast<size_t>(spec.width) * l.bits * l.samples + 7) / 8;
  // The buffer is reused from row to row and the one-bit path only sets bits, so ink from the row
  // before would remain without this clearing.
  row.assign(row_bytes, 0);
  for (uint32_t x = 0; x < spec.width; ++x) {
    if (l.bits == 1) {
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (ink_at(x, y, page)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      continue;
    }
    for (uint16_t s = 0; s < l.samples; ++s) {
      const bool is_alpha = l.alpha && s == l.samples - 1;
      // Each colour sample is 60 above the one before, wrapping at 256, so a base of 90 gives 90,
      // 150 and 210. Alpha is fully opaque.
      const uint8_t v = is_alpha ? 255 : static_cast<uint8_t>(gray_at(x, y, page) + s * 60);
      if (l.bits == 16) {
        const size_t at = (static_cast<size_t>(x) * l.samples + s) * 2;
        // Both bytes are equal, so the 16-bit sample has the same value in either byte order.
        row[at] = v;
        row[at + 1] = v;
      } else {
        row[static_cast<size_t>(x) * l.samples + s] = v;
      }
    }
  }
}

// The layout tags must be set before any pixel data is written, since libtiff sizes and encodes
// strips or tiles from them. The page index counts from 0.
void write_page(TIFF* tif, const PageSpec& spec, size_t page, size_t page_count) {
  const Layout l = layout_of(spec.kind);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, page_count > 1 ? FILETYPE_PAGE : 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.resolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.resolution);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (page_count > 1)
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(page_count));
  if (l.alpha) {
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint8_t> row;
  if (spec.tiled) {
    constexpr uint32_t kTile = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    const size_t pixel_bits = static_cast<size_t>(l.bits) * l.samples;
    const size_t tile_row = (kTile * pixel_bits + 7) / 8;
    std::vector<uint8_t> tile(tile_row * kTile);
    for (uint32_t ty = 0; ty < spec.height; ty += kTile) {
      for (uint32_t tx = 0; tx < spec.width; tx += kTile) {
        // Tiles at the right and bottom edges are filled only in part, so the last tile's pixels
        // would show there without this.
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < kTile && ty + y < spec.height; ++y) {
          fill_row(spec, l, ty + y, page, row);
          // Tile columns start at multiples of 16, so this is a whole byte even at one bit per
          // pixel.
          const size_t from = tx * pixel_bits / 8;
          // Clips the copy at the right edge. A 40-pixel RGB row has 120 bytes; the tile at x = 32
          // starts at byte 96 and takes 24 of its 48 bytes per row.
          const size_t n = std::min(tile_row, row.size() > from ? row.size() - from : 0);
          std::memcpy(tile.data() + y * tile_row, row.data() + from, n);
        }
        const ttile_t index = TIFFComputeTile(tif, tx, ty, 0, 0);
        if (TIFFWriteEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
          throw std::runtime_error("libtiff could not write a tile");
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    for (uint32_t y = 0; y < spec.height; ++y) {
      fill_row(spec, l, y, page, row);
      if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) throw std::runtime_error("libtiff could not write a row");
    }
  }
  // Ends this page; the next call's tags then go into a new directory.
  if (!TIFFWriteDirectory(tif)) throw std::runtime_error("libtiff could not write a directory");
}

// Takes over the handle and closes it on success and on failure alike. A null handle is turned
// into an exception here, so callers can pass the result of an open call straight in.
void write_all(TIFF* tif, const std::vector<PageSpec>& pages) {
  if (!tif) throw std::runtime_error("libtiff could not open the output");
  try {
    for (size_t i = 0; i < pages.size(); ++i) write_page(tif, pages[i], i, pages.size());
  } catch (...) {
    TIFFClose(tif);
    throw;
  }
  TIFFClose(tif);
}

struct Header {
  bool big_endian = false, big_tiff = false;
};

Header header_of(const std::vector<uint8_t>& b) {
  if (b.size() < 8) throw std::runtime_error("not a TIFF file");
  Header h;
  h.big_endian = b[0] == 'M';
  // The version number sits in bytes 2 and 3, and its low byte comes last in big-endian files. 43
  // marks BigTIFF.
  h.big_tiff = (h.big_endian ? b[3] : b[2]) == 43;
  return h;
}

uint64_t get(const std::vector<uint8_t>& b, uint64_t at, int width, bool big_endian) {
  if (at + width > b.size()) throw std::runtime_error("offset outside the file");
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) {
    // Takes the most significant byte first in either order. Little-endian 2C 01 is read as 01,
    // then 2C, giving 0x012C = 300.
    const uint8_t byte = b[at + (big_endian ? i : width - 1 - i)];
    v = v << 8 | byte;
  }
  return v;
}

// Overwrites in place and never grows the buffer; bits of the value above the given width are
// dropped.
void put(std::vector<uint8_t>& b, uint64_t at, int width, bool big_endian, uint64_t value) {
  if (at + width > b.size()) throw std::runtime_error("offset outside the file");
  for (int i = 0; i < width; ++i) {
    const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
    b[at + (big_endian ? width - 1 - i : i)] = byte;
  }
}

}  // namespace

int bits_per_pixel_of(PageKind kind) {
  switch (kind) {
    case PageKind::kBilevelG4: return 1;
    case PageKind::kGray8: return 8;
    case PageKind::kRgb24: return 24;
    case PageKind::kRgba32: return 24;  // the alpha sample carries no colour
    case PageKind::kGray16: return 16;
  }
  return 0;
}

// The handlers are global to the process, so this silences all later libtiff calls, whose failures
// then show only in their return values.
void quiet_libtiff() {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

void write_tiff(const std::string& path, const std::vector<PageSpec>& pages, const TiffOptions& options) {
  if (pages.empty()) throw std::runtime_error("a TIFF file needs a page");
  std::remove(path.c_str());
  write_all(TIFFOpen(path.c_str(), mode_of(options)), pages);
}

std::vector<uint8_t> tiff_bytes(const std::vector<PageSpec>& pages, const TiffOptions& options) {
  if (pages.empty()) throw std::runtime_error("a TIFF file needs a page");
  // Must outlive write_all(), because libtiff writes through this object until TIFFClose returns.
  MemoryFile file;
  write_all(TIFFClientOpen("memory", mode_of(options), &file, memory_read, memory_write, memory_seek, memory_close,
                           memory_size, memory_map, memory_unmap),
            pages);
  return file.bytes;
}

// Holds at least one offset on return. The walk stops at the end of the chain or at the first
// directory libtiff cannot read, so later ones in a damaged file are not listed.
std::vector<uint64_t> directory_offsets(const std::string& path) {
  std::vector<uint64_t> out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) throw std::runtime_error("libtiff could not open " + path);
  do {
    out.push_back(TIFFCurrentDirOffset(tif));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return out;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void truncate_file(const std::string& path, uint64_t size) {
  auto bytes = read_file(path);
  // The minimum keeps a size beyond the end from padding the file with zeros.
  bytes.resize(std::min<uint64_t>(size, bytes.size()));
  write_file(path, bytes);
}

void patch_file(const std::string& path, uint64_t offset, const std::vector<uint8_t>& patch) {
  auto bytes = read_file(path);
  if (offset + patch.size() > bytes.size()) throw std::runtime_error("patch outside the file");
  std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  write_file(path, bytes);
}

// The link is 4 bytes at offset 4 in a classic header and 8 bytes at offset 8 in a BigTIFF one.
// The new offset is not compared with the file size, so it may point past the end.
void set_first_directory(const std::string& path, uint64_t offset) {
  auto bytes = read_file(path);
  const Header h = header_of(bytes);
  if (h.big_tiff) {
    put(bytes, 8, 8, h.big_endian, offset);
  } else {
    put(bytes, 4, 4, h.big_endian, offset);
  }
  write_file(path, bytes);
}

void link_last_directory_to_first(const std::string& path) {
  // Collected before the patch, while the chain still has an end.
  const auto offsets = directory_offsets(path);
  auto bytes = read_file(path);
  const Header h = header_of(bytes);
  const uint64_t last = offsets.back();
  const uint64_t count = get(bytes, last, h.big_tiff ? 8 : 2, h.big_endian);
  // The link follows the entries: a 2-byte count and 12 bytes per entry, or 8 and 20 in BigTIFF. A
  // classic directory at 1000 with 15 entries has its link at 1000 + 2 + 180 = 1182. In a one-page
  // file the directory ends up linked to itself.
  const uint64_t link = last + (h.big_tiff ? 8 + count * 20 : 2 + count * 12);
  put(bytes, link, h.big_tiff ? 8 : 4, h.big_endian, offsets.front());
  write_file(path, bytes);
}

}  // namespace oxitems::support
