/* tree_walk.c
 *
 * Folder walk of the C timing baselines (see tree_walk.h): one opendir/readdir
 * pass per folder, d_type where the file system gives it, fstatat otherwise.
 */
#define _GNU_SOURCE
#include "tree_walk.h"

#include <stdio.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Size in bytes of the one path buffer the whole recursion shares, terminating NUL included. */
enum { kPathMax = 8192 };

/* On entry `path` holds the folder and `length` its size without the NUL. Each level appends a
   name in place and cuts it off again, so a visitor must copy a path it wants to keep. */
static void walk_folder(char* path, size_t length, tree_walk_visitor visit, void* user) {
  DIR* dir = opendir(path);
  if (!dir) return;
  const int dir_fd = dirfd(dir);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    const size_t name_length = strlen(entry->d_name);
    /* The two extra bytes are the slash and the NUL: at length 8000 a name of 190 bytes just fits,
       one of 191 is skipped. */
    if (length + 1 + name_length + 1 > kPathMax) continue;
    int is_dir = 0, is_file = 0;
    if (entry->d_type == DT_DIR) {
      is_dir = 1;
    } else if (entry->d_type == DT_REG) {
      is_file = 1;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      /* Flag 0 follows links, so a dangling link fails here and is skipped. */
      if (fstatat(dir_fd, entry->d_name, &st, 0) != 0) continue;
      struct stat lst;
      const int is_link = entry->d_type == DT_LNK ||
                          (fstatat(dir_fd, entry->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode));
      is_file = S_ISREG(st.st_mode);
      is_dir = S_ISDIR(st.st_mode) && !is_link;
    }
    if (!is_dir && !is_file) continue;
    path[length] = '/';
    memcpy(path + length + 1, entry->d_name, name_length + 1);
    if (is_file) {
      visit(path, user);
    } else {
      walk_folder(path, length + 1 + name_length, visit, user);
    }
    path[length] = '\0';
  }
  closedir(dir);
}

int tree_walk(const char* root, tree_walk_visitor visit, void* user) {
  struct stat st;
  /* Follows links, so a root that is a link to a folder is walked, unlike such links below it. */
  if (stat(root, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) {
    visit(root, user);
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) return -1;
  char* path = malloc(kPathMax);
  if (!path) return -1;
  size_t length = strlen(root);
  if (length + 1 > kPathMax) {
    free(path);
    return -1;
  }
  /* Trailing slashes are then dropped ("/data//" becomes "/data"), but a lone "/" stays. */
  memcpy(path, root, length + 1);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
  walk_folder(path, length, visit, user);
  free(path);
  return 0;
}

/* Each call raises `pages` and exactly one depth count, so the four depth counts add up to `pages`
   if all start at zero. */
void page_totals_add_page(struct PageTotals* t, unsigned depth) {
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
}

void page_totals_print(const struct PageTotals* t) {
  printf("files %ld tiff %ld pages %ld depth1 %ld depth8 %ld depth24 %ld other %ld\n", t->files, t->tiff_files,
         t->pages, t->depth1, t->depth8, t->depth24, t->depth_other);
}
