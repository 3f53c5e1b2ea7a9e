/* tree_walk.h
 *
 * The shared parts of the C timing baselines: the page totals they print, and
 * a depth-first walk of a folder tree that calls a visitor
 * with the path of every regular file (a symbolic link to one counts) whose
 * name does not begin with ".", and descends into sub-folders whose names do
 * not begin with ".". Symbolic links to folders are not followed, so a loop
 * in the tree cannot make the walk endless. Files are visited in the order
 * the folder lists them; no sorting, since the baselines only count.
 *
 * Not for the component: it has its own walk with its own rules.
 * Thread rules: none; the visitor runs on the calling thread.
 */
#ifndef OXITEMS_BENCH_TREE_WALK_H
#define OXITEMS_BENCH_TREE_WALK_H

typedef void (*tree_walk_visitor)(const char* path, void* user);

/* tree_walk visits every file under `root` (or `root` itself when it names a
 * file). Returns 0, or -1 when `root` can be neither opened nor read. */
int tree_walk(const char* root, tree_walk_visitor visit, void* user);

/* The counts both baselines print, in the one line the timing script reads. */
struct PageTotals {
  long files, tiff_files, pages, depth1, depth8, depth24, depth_other;
};

/* page_totals_add_page counts one page of `depth` bits per pixel. */
void page_totals_add_page(struct PageTotals* t, unsigned depth);

/* page_totals_print writes the totals line on standard output. */
void page_totals_print(const struct PageTotals* t);

#endif
