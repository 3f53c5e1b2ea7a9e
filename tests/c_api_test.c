/* c_api_test.c
 *
 * The C interface exercised from C, as a C host would use it: create,
 * configure, build, read the documents and the log, stream the list to a
 * descriptor, the callback (its
 * elements, cancelling, raising), the per-thread callback and log, the
 * error number, source and description of failed calls, and a call from a
 * thread that does not own the handle. Fixtures are TIFF files written with
 * libtiff into a temporary folder. Prints "N passed, N failed".
 */
#define _GNU_SOURCE
#include <ftw.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "oxitems/oxitems.h"

/* Every check adds to exactly one of these, and a failed check does not stop its test, so one run
   reports all the failures it meets. Both are plain ints without a lock: checks run on the main
   thread only, and the second thread of test_foreign_thread hands its status back instead of
   checking it there. */
static int passed, failed;

/* The condition is evaluated once. Since control goes on after a failure, code that follows has to
   cope with the value that failed, as the repeated NULL tests on texts do. */
#define CHECK(cond)                                                       \
  do {                                                                    \
    if (cond) {                                                           \
      ++passed;                                                           \
    } else {                                                              \
      ++failed;                                                           \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                     \
  } while (0)

/* Each argument is evaluated once into a local, so a call with side effects, such as a whole
   build, can stand inside the macro. An argument must not itself use the names e_ or a_, because
   the locals would hide them. */
#define CHECK_EQ_INT(expected, actual)                                                            \
  do {                                                                                            \
    long e_ = (long)(expected), a_ = (long)(actual);                                              \
    if (e_ == a_) {                                                                               \
      ++passed;                                                                                   \
    } else {                                                                                      \
      ++failed;                                                                                   \
      fprintf(stderr, "%s:%d: %s: expected %ld, got %ld\n", __FILE__, __LINE__, #actual, e_, a_); \
    }                                                                                             \
  } while (0)

/* A NULL actual text counts as a failure and is printed as "(null)". The expected text must not be
   NULL, because it goes to strcmp. */
#define CHECK_EQ_STR(expected, actual)                                                                    \
  do {                                                                                                    \
    const char* e_ = (expected);                                                                          \
    const char* a_ = (actual);                                                                            \
    if (a_ && strcmp(e_, a_) == 0) {                                                                      \
      ++passed;                                                                                           \
    } else {                                                                                              \
      ++failed;                                                                                           \
      fprintf(stderr, "%s:%d: %s: expected \"%s\", got \"%s\"\n", __FILE__, __LINE__, #actual, e_,        \
              a_ ? a_ : "(null)");                                                                        \
    }                                                                                                     \
  } while (0)

/* ---- fixtures ---- */

static char g_root[256];

/* The bits value picks one of three layouts: 24 gives three 8-bit samples, 1 gives one 1-bit
   sample, and other values give one 8-bit sample. The row buffer holds the widest scanline, 16
   pixels of 3 bytes, or 48 bytes; the 1-bit layout uses only 2 of them. A larger width needs a
   larger buffer. Failing to open the file ends the program, since the later counts depend on the
   fixtures. */
static void write_tiff(const char* path, int pages, int bits) {
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(1);
  }
  const uint32_t width = 16, height = 8;
  const uint16_t samples = bits == 24 ? 3 : 1;
  const uint16_t per_sample = bits == 1 ? 1 : 8;
  unsigned char row[16 * 3];
  memset(row, 0x55, sizeof row);
  /* The tags are set again for each page because TIFFWriteDirectory finishes the current directory
     and starts a fresh one with default values. */
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, per_sample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bits == 24 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    /* The tag takes two 16-bit values, the zero-based page number and the total, so a three-page
       file gets 0 of 3, 1 of 3 and 2 of 3. */
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, (uint16_t)p, (uint16_t)pages);
    for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, row, y, 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

/* Works only after make_tree has filled g_root. The root is shorter than 256 characters, so the
   short names used here fit the 512-byte buffers of the callers; snprintf would cut a longer
   result without a report. */
static void path_in(char* out, size_t size, const char* name) { snprintf(out, size, "%s/%s", g_root, name); }

/* The tree: batch/a.tif (2 pages), batch/b.tif (1 page), batch/sub/c.tif
 * (3 pages), an empty folder empty/, and pairs/ with one front/rear pair.
 * Six pages in all under batch. */
static void make_tree(void) {
  char path[512];
  /* mkdtemp replaces the X characters in place, which is why the template is copied into the
     writable global first. Afterwards g_root names a new folder that belongs to this run alone. */
  strcpy(g_root, "/tmp/oxitems-c-api-XXXXXX");
  if (!mkdtemp(g_root)) {
    perror("mkdtemp");
    exit(1);
  }
  /* mkdir makes a single level, so batch has to exist before batch/sub, and both before the files
     written into them. */
  path_in(path, sizeof path, "batch");
  mkdir(path, 0755);
  path_in(path, sizeof path, "batch/sub");
  mkdir(path, 0755);
  path_in(path, sizeof path, "empty");
  mkdir(path, 0755);
  path_in(path, sizeof path, "batch/a.tif");
  /* The three files under batch take the three pixel layouts of write_tiff, 1, 8 and 24 bits, so a
     build over batch meets each of them. Changing a page count here changes the numbers expected
     in several tests. */
  write_tiff(path, 2, 1);
  path_in(path, sizeof path, "batch/b.tif");
  write_tiff(path, 1, 8);
  path_in(path, sizeof path, "batch/sub/c.tif");
  write_tiff(path, 3, 24);
  path_in(path, sizeof path, "pairs");
  /* The pair lives beside batch, not inside it, so it adds nothing to the counts expected there. */
  mkdir(path, 0755);
  path_in(path, sizeof path, "pairs/x_front.tif");
  write_tiff(path, 1, 1);
  path_in(path, sizeof path, "pairs/x_rear.tif");
  write_tiff(path, 1, 1);
}

/* remove deletes both files and empty folders, so the entry type is not needed. A nonzero result
   makes nftw stop the walk. */
static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

/* FTW_DEPTH visits the contents of a folder before the folder itself, which is then empty and can
   be removed. FTW_PHYS keeps the walk from following symbolic links out of the tree. At most 16
   directories are held open at once. */
static void remove_tree(void) { nftw(g_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

/* The search resumes one character after each match, so overlapping matches count too: "aa" is
   found twice in "aaa". A NULL text gives 0, which lets callers pass a list that was not handed
   out. The needle must not be empty. */
static int count_of(const char* text, const char* needle) {
  int n = 0;
  for (const char* p = text ? strstr(text, needle) : NULL; p; p = strstr(p + 1, needle)) ++n;
  return n;
}

/* No handle exists yet when creation fails, so the reason arrives in a separate error object that
   has to be released. A failure ends the program, so callers may use the result unchecked; they
   release it with oxitems_release. */
static oxitems_t* new_items(void) {
  oxitems_t* items = NULL;
  oxitems_error_t* error = NULL;
  const int status = oxitems_create(&items, &error);
  if (status != OXITEMS_OK) {
    fprintf(stderr, "oxitems_create failed: %d %s\n", oxitems_error_number(error),
            oxitems_error_description(error));
    oxitems_error_release(error);
    exit(1);
  }
  CHECK(error == NULL);
  return items;
}

/* ---- callbacks ---- */

struct Recorder {
  /* The tests zero the whole struct first, which turns all the switches below off, and then set
     the ones they need. */
  int calls, images, files, folders;
  int cancel_at_image;     /* answer CANCEL at this image (0: never) */
  int raise_at_folder;     /* answer ERROR at the first folder when set */
  int raise_at_check;      /* answer ERROR at the first check when set */
  int checks;
  int error_without_raise; /* answer ERROR without calling oxitems_callback_raise */
  /* record only ever clears this flag, so a test sets it to 1 before the build and one bad element
     keeps it at 0. */
  int well_formed;         /* every element began with "<" and ended with ">" */
};

/* The element is classified by the start of its text, counted, and then answered according to the
   switches. The Recorder comes in through the user pointer given to oxitems_set_callback, so it
   has to live as long as the callback stays set. */
static int record(void* user, const char* element, size_t length, oxitems_callback_call_t* call) {
  struct Recorder* r = user;
  ++r->calls;
  /* The order of the conditions matters for an empty element: its first character is the
     terminator, not "<", so the test stops before reading element[length - 1] at a length of 0. */
  if (length != strlen(element) || element[0] != '<' || element[length - 1] != '>') r->well_formed = 0;
  if (strncmp(element, "<image", 6) == 0) {
    ++r->images;
    /* The count was raised just above, so a value of 2 answers CANCEL while the second image is
       being reported, and that image is included in the count. */
    if (r->cancel_at_image && r->images == r->cancel_at_image) return OXITEMS_CALLBACK_CANCEL;
  } else if (strncmp(element, "<file", 5) == 0) {
    ++r->files;
  } else if (strncmp(element, "<check", 6) == 0) {
    ++r->checks;
    if (r->raise_at_check) {
      /* The NULL description is deliberate input: test_check_callback_error_fails_the_build
         expects a standard text in its place. */
      oxitems_callback_raise(call, 31002, "ScanHost", NULL);
      return OXITEMS_CALLBACK_ERROR;
    }
  } else if (strncmp(element, "<folder", 7) == 0) {
    ++r->folders;
    /* Tested before raise_at_folder, so this switch wins if both are set. */
    if (r->error_without_raise) return OXITEMS_CALLBACK_ERROR;
    if (r->raise_at_folder) {
      oxitems_callback_raise(call, 31001, "ScanHost", "folder refused by the host");
      return OXITEMS_CALLBACK_ERROR;
    }
  }
  return OXITEMS_CALLBACK_CONTINUE;
}

/* ---- tests ---- */

static void test_build_and_documents(void) {
  char batch[512];
  path_in(batch, sizeof batch, "batch");
  oxitems_t* items = new_items();
  /* The pointer starts with a value that is neither NULL nor usable, so finding NULL afterwards
     shows that the call wrote it. It must not be read or freed before that. */
  char* raw = (char*)1;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_doc_raw_xml(items, &raw));
  CHECK(raw == NULL); /* no build yet */

  CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(items, "<OxItems><IncludeFiles>*.tif</IncludeFiles></OxItems>"));
  char* list = NULL;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, batch, OXITEMS_GROUPING_IMAGE, 0, NULL, &list));
  CHECK(list && strstr(list, "<OxImageList") != NULL);
  /* The trailing space in the needles keeps a longer element name with the same beginning from
     being counted. The numbers follow from make_tree: 2 + 1 + 3 pages, three files, and the
     folders batch and batch/sub. */
  CHECK_EQ_INT(6, count_of(list, "<image "));
  CHECK_EQ_INT(3, count_of(list, "<file "));
  CHECK_EQ_INT(2, count_of(list, "<folder "));
  CHECK_EQ_INT(0, count_of(list, "AbortedByUser"));
  CHECK_EQ_INT(0, oxitems_last_error_number(items));

  /* For the image grouping both documents are the list itself. */
  char* group = NULL;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_doc_raw_xml(items, &raw));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_doc_group_xml(items, &group));
  /* The documents are compared by content, since raw, group and list are separate texts that are
     each freed below. */
  CHECK(raw && list && strcmp(raw, list) == 0);
  CHECK(group && list && strcmp(group, list) == 0);

  /* A NULL out-parameter builds without handing out text. */
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, batch, OXITEMS_GROUPING_IMAGE, 0, "", NULL));

  char* log = NULL;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_log(items, &log));
  CHECK(log && strncmp(log, "================ ", 17) == 0);
  /* Two builds have run on this handle by now, yet each phase line appears once, so the log covers
     the latest build alone. */
  CHECK_EQ_INT(1, count_of(log, "  BUILD: "));
  CHECK_EQ_INT(1, count_of(log, "  CHECK: "));
  oxitems_free(log);
  oxitems_free(group);
  oxitems_free(raw);
  oxitems_free(list);
  oxitems_release(items);
}

/* read_file returns the whole content of `path` (free it), or NULL. */
static char* read_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  size_t size = 0, capacity = 4096;
  char* text = malloc(capacity + 1);
  size_t n;
  while (text && (n = fread(text + size, 1, capacity - size, f)) > 0) {
    size += n;
    /* Growing as soon as the buffer is full keeps the next fread from asking for 0 bytes, which
       would look like the end of the file. With 5000 bytes, the first 4096 fill the buffer, it
       doubles to 8192, and the remaining 904 follow. A failed realloc leaves text NULL, which ends
       the loop and becomes the result. */
    if (size == capacity) text = realloc(text, (capacity *= 2) + 1);
  }
  fclose(f);
  if (text) text[size] = '\0';
  return text;
}

/* The list streamed to a descriptor is the text the build hands out. */
static void test_write_list(void) {
  char batch[512], out_path[512];
  path_in(batch, sizeof batch, "batch");
  path_in(out_path, sizeof out_path, "streamed.xml");
  oxitems_t* items = new_items();
  CHECK_EQ_INT(91, oxitems_write_list(items, STDOUT_FILENO)); /* no list yet */
  CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(items, "<OxItems/>"));
  /* Both groupings are built on the same handle, so the second round also shows that streaming
     follows the newest build. */
  static const int groupings[] = {OXITEMS_GROUPING_IMAGE, OXITEMS_GROUPING_CHECK};
  for (size_t g = 0; g < sizeof groupings / sizeof *groupings; ++g) {
    CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, batch, groupings[g], 0, NULL, NULL));
    /* Opening for writing empties the file, so the second round does not compare against leftovers
       of the first. */
    FILE* out = fopen(out_path, "wb");
    CHECK(out != NULL);
    if (!out) continue;
    /* The library writes to the descriptor directly, past the buffer of the FILE. Nothing is
       written through out itself, so the two cannot get mixed up, and fclose remains the caller's
       job. */
    CHECK_EQ_INT(OXITEMS_OK, oxitems_write_list(items, fileno(out)));
    fclose(out);
    char* streamed = read_file(out_path);
    char* group = NULL;
    CHECK_EQ_INT(OXITEMS_OK, oxitems_doc_group_xml(items, &group));
    CHECK(streamed && group && strcmp(streamed, group) == 0);
    if (groupings[g] == OXITEMS_GROUPING_IMAGE) CHECK_EQ_INT(6, count_of(streamed ? streamed : "", "<image "));
    free(streamed);
    oxitems_free(group);
  }
  /* A write that fails is error 75 with the reason. */
  FILE* full = fopen("/dev/full", "wb");
  /* On Linux, writes to this device fail with the error for a full disk, whose system text begins
     "No space". Where the device cannot be opened, these checks are skipped. */
  if (full) {
    CHECK_EQ_INT(75, oxitems_write_list(items, fileno(full)));
    CHECK(strstr(oxitems_last_error_description(items), "No space") != NULL);
    fclose(full);
  }
  oxitems_release(items);
}

static void test_errors(void) {
  /* The configure call takes either XML text or a file path: the third row is a path and is
     expected to fail as a missing file. Only the start of a description is listed, because parser
     details can follow it. */
  static const struct {
    const char* config; /* NULL: build without configuring */
    int number;
    const char* source;
    const char* description_start;
  } cases[] = {
      {NULL, 91, "OxItemsList", "Object variable or With block variable not set"},
      {"<OxItems><PageFilters>1</OxItems>", 4002, "OpenXml", "Error loading XML: "},
      {"/nonexistent/oxitems-config.xml", 1, "OpenXml", "XML file does not exits: /nonexistent/oxitems-config.xml"},
      {"<OxItems><InfoFlags TiffInfo=\"yes\"/></OxItems>", 13, "OxItemsList", "Type mismatch"},
  };
  char batch[512];
  path_in(batch, sizeof batch, "batch");
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* Each row gets its own handle, so no configuration or error carries over from the row before. */
    oxitems_t* items = new_items();
    int status;
    /* Only the build branch looks at this pointer; there the failing build has to replace the
       placeholder with NULL. */
    char* list = (char*)1;
    if (cases[i].config) {
      status = oxitems_configure_from_xml(items, cases[i].config);
    } else {
      status = oxitems_build_list(items, batch, OXITEMS_GROUPING_IMAGE, 0, NULL, &list);
      CHECK(list == NULL);
    }
    CHECK_EQ_INT(cases[i].number, status);
    CHECK_EQ_INT(cases[i].number, oxitems_last_error_number(items));
    CHECK_EQ_STR(cases[i].source, oxitems_last_error_source(items));
    /* This text is not freed here, and it is used before the next call on the handle changes the
       error state. */
    const char* description = oxitems_last_error_description(items);
    /* The counters are updated by hand instead of through a macro so that the message can name the
       table row. */
    if (strncmp(description, cases[i].description_start, strlen(cases[i].description_start)) != 0) {
      ++failed;
      fprintf(stderr, "case %zu: description \"%s\" does not begin \"%s\"\n", i, description,
              cases[i].description_start);
    } else {
      ++passed;
    }
    /* The next successful call clears the error. */
    CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(items, "<OxItems/>"));
    CHECK_EQ_INT(0, oxitems_last_error_number(items));
    CHECK_EQ_STR("", oxitems_last_error_description(items));
    oxitems_release(items);
  }
  /* A NULL handle reads as a reference that is not set. */
  CHECK_EQ_INT(91, oxitems_configure_from_xml(NULL, "<OxItems/>"));
  /* Asking a NULL handle for its error also answers 91, the same number as the failed call on it. */
  CHECK_EQ_INT(91, oxitems_last_error_number(NULL));
}

static void test_callback_cancel(void) {
  char batch[512];
  path_in(batch, sizeof batch, "batch");
  oxitems_t* items = new_items();
  CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(items, "<OxItems/>"));

  struct Recorder all = {0};
  all.well_formed = 1;
  /* The library gets a pointer to a local struct, so the callback has to be replaced or cleared
     before this function returns. */
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, record, &all));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, batch, OXITEMS_GROUPING_IMAGE, 0, NULL, NULL));
  CHECK_EQ_INT(6, all.images);
  CHECK_EQ_INT(3, all.files);
  CHECK_EQ_INT(2, all.folders);
  CHECK(all.well_formed);

  /* Cancel at the second page: a.tif's two pages are the last; the file and
   * the open folder still report, sub/ and b.tif are never reached. */
  struct Recorder cancel = {0};
  cancel.well_formed = 1;
  cancel.cancel_at_image = 2;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, record, &cancel));
  char* list = NULL;
  /* Cancelling is not an error: the build returns OK and hands out the part listed so far, with
     the status attribute marking it as cut short. */
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, batch, OXITEMS_GROUPING_IMAGE, 0, NULL, &list));
  CHECK_EQ_INT(2, cancel.images);
  CHECK_EQ_INT(1, cancel.files);
  CHECK_EQ_INT(1, cancel.folders);
  CHECK_EQ_INT(2, count_of(list, "<image "));
  CHECK_EQ_INT(1, count_of(list, "status=\"AbortedByUser\""));
  oxitems_free(list);

  /* Without this, the callback would outlive the local recorders and be called with a dangling
     pointer by the next test, since it belongs to the thread and not to this handle. */
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, NULL, NULL));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, batch, OXITEMS_GROUPING_IMAGE, 0, NULL, &list));
  CHECK_EQ_INT(0, count_of(list, "AbortedByUser"));
  CHECK_EQ_INT(2, cancel.images); /* the cleared callback was not called again */
  oxitems_free(list);
  oxitems_release(items);
}

static void test_callback_raises(void) {
  char empty[512];
  path_in(empty, sizeof empty, "empty");
  oxitems_t* items = new_items();
  CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(items, "<OxItems/>"));

  /* A folder without files passes its callback's error on: the build fails
   * with the host's own number, source and description. */
  struct Recorder raise = {0};
  raise.well_formed = 1;
  raise.raise_at_folder = 1;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, record, &raise));
  char* list = (char*)1;
  CHECK_EQ_INT(31001, oxitems_build_list(items, empty, OXITEMS_GROUPING_IMAGE, 0, NULL, &list));
  CHECK(list == NULL);
  /* The build stopped at the first refusal, so the folder was reported exactly once. */
  CHECK_EQ_INT(1, raise.folders);
  CHECK_EQ_STR("ScanHost", oxitems_last_error_source(items));
  CHECK_EQ_STR("folder refused by the host", oxitems_last_error_description(items));

  /* -1 without a raised error is an invalid argument. */
  struct Recorder bare = {0};
  bare.well_formed = 1;
  bare.error_without_raise = 1;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, record, &bare));
  /* Here the source is the library's own name, not the host's, because the callback supplied no
     error details. */
  CHECK_EQ_INT(5, oxitems_build_list(items, empty, OXITEMS_GROUPING_IMAGE, 0, NULL, NULL));
  CHECK_EQ_STR("OxItemsList", oxitems_last_error_source(items));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, NULL, NULL));
  oxitems_release(items);
}

static void test_check_callback_error_fails_the_build(void) {
  char pairs[512];
  path_in(pairs, sizeof pairs, "pairs");
  oxitems_t* items = new_items();
  /* The rule pairs names by swapping one part for the other: x_front.tif with "_front." replaced
     by "_rear." gives x_rear.tif, so the two one-page files form a single check. */
  CHECK_EQ_INT(OXITEMS_OK,
               oxitems_configure_from_xml(items, "<OxItems><FrontRearMatch>_front.:_rear.</FrontRearMatch></OxItems>"));
  struct Recorder r = {0};
  r.well_formed = 1;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, record, &r));
  char* list = NULL;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(items, pairs, OXITEMS_GROUPING_CHECK, 0, NULL, &list));
  CHECK_EQ_INT(1, count_of(list, "<check"));
  CHECK_EQ_INT(1, r.checks);
  CHECK(r.well_formed);
  oxitems_free(list);

  /* The error of a check ends the build; the description left empty takes
   * the standard text of the number. */
  r.raise_at_check = 1;
  /* The registered pointer still refers to r, so setting the switch takes effect without setting
     the callback again. */
  CHECK_EQ_INT(31002, oxitems_build_list(items, pairs, OXITEMS_GROUPING_CHECK, 0, NULL, NULL));
  CHECK_EQ_STR("ScanHost", oxitems_last_error_source(items));
  CHECK_EQ_STR("Application-defined or object-defined error", oxitems_last_error_description(items));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(items, NULL, NULL));
  oxitems_release(items);
}

static void test_thread_state_is_shared(void) {
  char batch[512], sub[512];
  path_in(batch, sizeof batch, "batch");
  path_in(sub, sizeof sub, "batch/sub");
  oxitems_t* first = new_items();
  oxitems_t* second = new_items();
  CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(first, "<OxItems/>"));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_configure_from_xml(second, "<OxItems/>"));

  /* A callback set through one handle serves the other, also after the
   * first handle is gone. */
  struct Recorder r = {0};
  r.well_formed = 1;
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(first, record, &r));
  oxitems_release(first);
  CHECK_EQ_INT(OXITEMS_OK, oxitems_build_list(second, sub, OXITEMS_GROUPING_IMAGE, 0, NULL, NULL));
  /* Only batch/sub is built here, so the three pages of c.tif are the whole count. */
  CHECK_EQ_INT(3, r.images);
  CHECK_EQ_INT(OXITEMS_OK, oxitems_set_callback(second, NULL, NULL));

  /* The log read through a third handle is the latest build's of the thread. */
  char* log_second = NULL;
  char* log_third = NULL;
  /* This handle is never configured and never builds, so whatever log it returns must come from
     state shared by the thread. */
  oxitems_t* third = new_items();
  CHECK_EQ_INT(OXITEMS_OK, oxitems_log(second, &log_second));
  CHECK_EQ_INT(OXITEMS_OK, oxitems_log(third, &log_third));
  /* The test of the first character matters because two empty logs would compare equal as well. */
  CHECK(log_second && log_third && strcmp(log_second, log_third) == 0 && log_third[0] == '=');
  oxitems_free(log_second);
  oxitems_free(log_third);
  oxitems_release(second);
  oxitems_release(third);
}

/* Carries the handle into the second thread and the status back out. The main thread reads status
   only after the join. */
struct ForeignCall {
  oxitems_t* items;
  int status;
};

static void* configure_elsewhere(void* arg) {
  struct ForeignCall* call = arg;
  call->status = oxitems_configure_from_xml(call->items, "<OxItems/>");
  return NULL;
}

static void test_foreign_thread(void) {
  oxitems_t* items = new_items();
  /* This failing call leaves error 91 on the handle on purpose, so that the check after the join
     can tell an untouched error from one overwritten by the refused call. */
  CHECK_EQ_INT(91, oxitems_build_list(items, "/", OXITEMS_GROUPING_IMAGE, 0, NULL, NULL));
  struct ForeignCall call = {items, 0};
  pthread_t thread;
  CHECK_EQ_INT(0, pthread_create(&thread, NULL, configure_elsewhere, &call));
  /* The join makes the status written by the other thread visible here and keeps the local call
     struct alive until that thread is done with it. */
  pthread_join(thread, NULL);
  CHECK_EQ_INT(5, call.status);
  /* Refused without a change: the object is still unconfigured and keeps its error. */
  CHECK_EQ_INT(91, oxitems_last_error_number(items));
  /* Had the refused call configured the object after all, this build would no longer fail with 91. */
  CHECK_EQ_INT(91, oxitems_build_list(items, "/", OXITEMS_GROUPING_IMAGE, 0, NULL, NULL));
  oxitems_release(items);
}

/* All tests share one thread and therefore one callback slot, so each test that sets a callback
   clears it before the next begins. The tree is built once, and the tests only read its fixtures,
   apart from streamed.xml, which test_write_list adds at the root. */
int main(void) {
  /* Keeps libtiff's warnings out of the output. */
  TIFFSetWarningHandler(NULL);
  make_tree();
  CHECK(oxitems_version()[0] != '\0');
  test_build_and_documents();
  test_write_list();
  test_errors();
  test_callback_cancel();
  test_callback_raises();
  test_check_callback_error_fails_the_build();
  test_thread_state_is_shared();
  test_foreign_thread();
  remove_tree();
  printf("%d passed, %d failed\n", passed, failed);
  /* The exit status tells a test runner about failures without parsing the printed line. */
  return failed == 0 ? 0 : 1;
}
