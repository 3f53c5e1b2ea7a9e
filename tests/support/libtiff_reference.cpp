// libtiff_reference.cpp
//
// The libtiff side of the differential test and benchmark.
#include "support/libtiff_reference.hpp"

#include <tiffio.h>

namespace oxitems::support {
namespace {

// Walks a TIFF's directory chain with libtiff and copies tags into plain structs that outlive the
// handle. TIFFOpen has already loaded the first directory, so both readers handle the current one
// before TIFFReadDirectory moves on. A file that cannot be opened yields no pages or a count of 0.
LibtiffPage page_of(TIFF* tif) {
  LibtiffPage p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits_per_sample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples_per_pixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &p.resolution_unit);
  p.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric) == 1;
  const bool x = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.x_resolution) == 1;
  const bool y = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.y_resolution) == 1;
  // One axis alone does not count as a resolution, though its value is still stored.
  p.has_resolution = x && y;
  uint16_t count = 0;
  uint16_t* types = nullptr;
  // The array behind types belongs to libtiff, so it is not freed here.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) == 1) p.extra_samples = count;
  return p;
}

}  // namespace

LibtiffFile read_with_libtiff(const std::string& path) {
  LibtiffFile out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  out.opened = true;
  do {
    out.pages.push_back(page_of(tif));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return out;
}

int count_with_libtiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return 0;
  int n = 0;
  do {
    ++n;
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return n;
}

}  // namespace oxitems::support
