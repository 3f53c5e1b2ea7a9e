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

struct Totals {
  long files, tiff_files, pages, depth1, depth8, depth24, depth_other;
};

static void read_file(const char* path, void* user) {
  struct Totals* t = user;
  t->files++;
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) return;
  t->tiff_files++;
  do {
    uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const unsigned depth = (unsigned)bits * samples;
    t->pages++;
    if (depth == 1) {
      t->depth1++;
    } else if (depth == 8) {
      t->depth8++;
    } else if (depth == 24) {
      t->depth24++;
    } else {
      t->depth_other++;
    }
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
  struct Totals t = {0};
  if (tree_walk(argv[1], read_file, &t) != 0) {
    fprintf(stderr, "libtiff_loop: cannot read %s\n", argv[1]);
    return 1;
  }
  printf("files %ld tiff %ld pages %ld depth1 %ld depth8 %ld depth24 %ld other %ld\n", t.files, t.tiff_files,
         t.pages, t.depth1, t.depth8, t.depth24, t.depth_other);
  return 0;
}
