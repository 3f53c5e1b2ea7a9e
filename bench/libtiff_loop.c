/* libtiff_loop.c
 *
 * libtiff_loop ROOT: what a program built on libtiff does at least to list the
 * pages of every TIFF file of a tree with their bit depths: open each file,
 * read every directory in turn and ask for BitsPerSample and SamplesPerPixel.
 * No image data is read. libtiff's messages are silenced, as a batch tool
 * would; files it refuses are counted but add no page. It prints the same
 * line as floor_reader, so the timing script can compare the two.
 */
#include <stdint.h>
#include <stdio.h>
#include <tiffio.h>

#include "tree_walk.h"

static void read_file(const char* path, void* user) {
  struct PageTotals* t = user;
  t->files++;
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) return;
  t->tiff_files++;
  do {
    uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const unsigned depth = (unsigned)bits * samples;
    page_totals_add_page(t, depth);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: libtiff_loop ROOT\n");
    return 2;
  }
  TIFFSetErrorHandler(NULL);
  TIFFSetWarningHandler(NULL);
  struct PageTotals t = {0};
  if (tree_walk(argv[1], read_file, &t) != 0) {
    fprintf(stderr, "libtiff_loop: cannot read %s\n", argv[1]);
    return 1;
  }
  page_totals_print(&t);
  return 0;
}
