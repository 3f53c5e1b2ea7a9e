/* floor_reader.c
 *
 * floor_reader ROOT: the least work that lists the pages of every TIFF file of
 * a tree with the bit depth of each page. It walks the tree, opens each file,
 * reads the TIFF or BigTIFF header and then only the directories (entry count,
 * entries, next offset) with pread, taking BitsPerSample and SamplesPerPixel of
 * each page; nothing else is read or checked. It prints the files seen, the
 * TIFF files among them, the pages, and the pages by bit depth.
 *
 * It is the floor the timing script measures the component against, not a
 * reader to trust: a damaged file simply ends its own count.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tree_walk.h"

enum { kMaxPages = 65536, kMaxEntries = 4096, kLoopWindow = 64 };

static uint16_t get16(const unsigned char* p, int little) {
  return little ? (uint16_t)(p[0] | p[1] << 8) : (uint16_t)(p[0] << 8 | p[1]);
}

static uint32_t get32(const unsigned char* p, int little) {
  return little ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24
                : (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static uint64_t get64(const unsigned char* p, int little) {
  const uint64_t a = get32(p, little), b = get32(p + 4, little);
  return little ? (b << 32 | a) : (a << 32 | b);
}

/* first_short reads the first SHORT value of an entry, inline or at its offset. */
static unsigned first_short(int fd, const unsigned char* entry, int little, int big) {
  const uint16_t type = get16(entry + 2, little);
  const uint64_t count = big ? get64(entry + 4, little) : get32(entry + 4, little);
  const unsigned char* value = entry + (big ? 12 : 8);
  const unsigned inline_bytes = big ? 8 : 4;
  if (type != 3 || count == 0) return 0;
  if (count * 2 <= inline_bytes) return get16(value, little);
  unsigned char buffer[2];
  const uint64_t offset = big ? get64(value, little) : get32(value, little);
  if (pread(fd, buffer, 2, (off_t)offset) != 2) return 0;
  return get16(buffer, little);
}

static void read_file(const char* path, void* user) {
  struct PageTotals* t = user;
  t->files++;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char header[16];
  const ssize_t got = pread(fd, header, sizeof header, 0);
  int little = 0, big = 0;
  uint64_t offset = 0;
  if (got >= 8 && (memcmp(header, "II", 2) == 0 || memcmp(header, "MM", 2) == 0)) {
    little = header[0] == 'I';
    const uint16_t magic = get16(header + 2, little);
    if (magic == 42) {
      offset = get32(header + 4, little);
    } else if (magic == 43 && got >= 16) {
      big = 1;
      offset = get64(header + 8, little);
    }
  }
  if (offset == 0) {
    close(fd);
    return;
  }
  t->tiff_files++;
  static unsigned char entries[kMaxEntries * 20 + 8];
  uint64_t recent[kLoopWindow];
  for (long page = 0; offset != 0 && page < kMaxPages; ++page) {
    for (long i = 0; i < page && i < kLoopWindow; ++i)
      if (recent[i] == offset) goto done;
    recent[page % kLoopWindow] = offset;
    unsigned char count_bytes[8];
    const size_t count_size = big ? 8 : 2;
    if (pread(fd, count_bytes, count_size, (off_t)offset) != (ssize_t)count_size) break;
    uint64_t count = big ? get64(count_bytes, little) : get16(count_bytes, little);
    if (count == 0 || count > kMaxEntries) break;
    const size_t entry_size = big ? 20 : 12;
    const size_t bytes = (size_t)count * entry_size + (big ? 8 : 4);
    if (pread(fd, entries, bytes, (off_t)(offset + count_size)) != (ssize_t)bytes) break;
    unsigned bits = 1, samples = 1;
    for (uint64_t i = 0; i < count; ++i) {
      const unsigned char* e = entries + i * entry_size;
      const uint16_t tag = get16(e, little);
      if (tag == 258) bits = first_short(fd, e, little, big);
      if (tag == 277) samples = first_short(fd, e, little, big);
    }
    page_totals_add_page(t, bits * samples);
    const unsigned char* next = entries + count * entry_size;
    offset = big ? get64(next, little) : get32(next, little);
  }
done:
  close(fd);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor_reader ROOT\n");
    return 2;
  }
  struct PageTotals t = {0};
  if (tree_walk(argv[1], read_file, &t) != 0) {
    fprintf(stderr, "floor_reader: cannot read %s\n", argv[1]);
    return 1;
  }
  page_totals_print(&t);
  return 0;
}
