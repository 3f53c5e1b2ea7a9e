// image_facts.hpp
//
// What the engine reports of one image (a TIFF directory, a JPEG or PNG file,
// or the image embedded in an X9.37 view): dimensions, sample layout,
// resolution, compression and photometric interpretation, all as TIFF codes so
// that every format answers in the same terms. Plain values; no ownership.
// Not for pixel data: the engine never decodes an image.
#pragma once

#include <cstdint>
#include <string>

namespace oxitems::engine {

// TIFF codes used for the formats that are not TIFF.
inline constexpr uint16_t kCompressionNone = 1;
inline constexpr uint16_t kCompressionJpeg = 7;
inline constexpr uint16_t kCompressionDeflate = 8;
inline constexpr uint16_t kPhotometricWhiteIsZero = 0;
inline constexpr uint16_t kPhotometricBlackIsZero = 1;
inline constexpr uint16_t kPhotometricRgb = 2;
inline constexpr uint16_t kPhotometricPalette = 3;
inline constexpr uint16_t kPhotometricSeparated = 5;
inline constexpr uint16_t kPhotometricYCbCr = 6;
inline constexpr uint16_t kResolutionUnitNone = 1;
inline constexpr uint16_t kResolutionUnitInch = 2;
inline constexpr uint16_t kResolutionUnitCentimeter = 3;

struct ImageFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits_per_sample = 1;
  uint16_t samples_per_pixel = 1;
  uint16_t extra_samples = 0;  // samples that carry no colour (alpha and the like)
  uint16_t compression = kCompressionNone;
  bool has_photometric = false;
  uint16_t photometric = 0;
  bool has_resolution = false;  // both XResolution and YResolution were given
  double x_resolution = 0;
  double y_resolution = 0;
  uint16_t resolution_unit = kResolutionUnitInch;

  // bits_per_pixel is bits per sample times the colour samples (samples per
  // pixel less the extra ones): 8-bit RGBA gives 24, gray with alpha 8.
  int32_t bits_per_pixel() const {
    const int32_t colour = extra_samples < samples_per_pixel ? samples_per_pixel - extra_samples : 0;
    return static_cast<int32_t>(bits_per_sample) * colour;
  }
};

}  // namespace oxitems::engine
