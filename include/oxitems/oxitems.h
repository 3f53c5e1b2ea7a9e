/* oxitems.h
 *
 * The C interface of the item-list component: create an OxItems object,
 * configure it from XML, build the list of a folder tree or a file, follow the
 * build through a callback, and read the log and the two result documents as
 * XML text. Any language that can call C can drive the component through it;
 * C++ hosts may use oxitems.hpp instead, over the same objects.
 *
 * Conventions
 *   - Handles are opaque. oxitems_t is one OxItems object, made by
 *     oxitems_create and ended by oxitems_release. oxitems_error_t is an error
 *     record, handed out only by a failed oxitems_create (there is no object
 *     to keep the error then) and ended by oxitems_error_release.
 *     oxitems_callback_call_t stands for one call of the callback and is valid
 *     only during that call.
 *   - Status: every call that can fail returns an int, OXITEMS_OK (0) on
 *     success, otherwise the error's number, which is never 0. After a failure
 *     the error's number, source and description stay readable through
 *     oxitems_last_error_number / _source / _description until the next call
 *     on the same handle; a successful call clears them. The numbers are the
 *     component's (5 invalid argument, 6 overflow, 13 type mismatch, 91 a
 *     build before any configuration, 438 a member the object lacks, 1 and
 *     4002 from the configuration reader, and so on), or the callback's own.
 *   - Text in and out is UTF-8 and ends with a NUL byte. A NULL text argument
 *     reads as the empty text. Text handed out through a char** belongs to the
 *     caller, who frees it with oxitems_free; when the char** itself is NULL
 *     the text is not made at all. On failure *out is set to NULL.
 *   - Threads: a handle belongs to the thread that created it. A call made on
 *     another thread fails with error 5 and changes nothing. Handles of
 *     different threads are independent and may be used at the same time.
 *   - Per-thread state: the callback and the log belong to the thread, not to
 *     a handle. Setting a callback through one handle replaces it for every
 *     OxItems of that thread, and it stays in force after that handle is
 *     released, until it is replaced or cleared. oxitems_log through any
 *     handle of a thread gives the log of the latest build on that thread.
 *     The imaging engine is bound once per thread, by its first OxItems.
 *   - Re-entrancy: the callback runs on the building thread, inside
 *     oxitems_build_list. It may call into the component (even start a nested
 *     build); such a call replaces the log and clears the cancel flag exactly
 *     as a second build would. It must not release the handle that is
 *     building.
 *
 * The callback
 *   oxitems_set_callback stores a function and a user pointer. During a build
 *   the function receives, one at a time, each finished "image" element (an
 *   accepted page), each "file" element after its pages (a file that did not
 *   fail), each "folder" element after its files and sub-folders, and, for the
 *   check grouping, each "check" element; never an "iclItem", a rejected
 *   page, a failed file or the "start" element. It gets the element's markup
 *   text and its length; the text is made only when a C callback is set, and
 *   is valid only during the call. Changing the text has no effect on the
 *   list. A folder's markup holds its whole subtree (every file, page and
 *   sub-folder below it), so the texts of all folders together grow with the
 *   tree's depth times its size: a tree 2,000 folders deep hands the callback
 *   some 18 GB of markup in all. The function answers:
 *     OXITEMS_CALLBACK_CONTINUE (0): go on;
 *     OXITEMS_CALLBACK_CANCEL (1, or any value but 0 and -1): stop the build.
 *       A cancelled build is no failure: oxitems_build_list succeeds with the
 *       partial list, whose root carries status="AbortedByUser". Once
 *       cancelled, later answers of the same build cannot undo it; the
 *       element in hand and every open folder still get their calls;
 *     OXITEMS_CALLBACK_ERROR (-1): raise an error, whose number, source and
 *       description the function sets with oxitems_callback_raise before it
 *       returns (a -1 without that call raises error 5 with the source
 *       "OxItemsList"). This is a raising progress object, and the build
 *       treats it as it treats any failure at that point: an error for a page
 *       or a file fails that file, whose remaining pages are not read and
 *       which gets no callback of its own, but which stays in the list with
 *       the pages read so far (the page whose callback raised included), and
 *       the walk goes on; an error for a folder is passed over in most
 *       places; an error for a check fails the whole build, and
 *       oxitems_build_list returns the callback's number with its source and
 *       description. A host that wants to stop answers
 *       OXITEMS_CALLBACK_CANCEL, not -1.
 *
 * Not offered here: DOM access (the documents come as XML text), plugging in
 * another engine (a C++ host registers one under kOrvexEngineClassId, see
 * engine.hpp), and the type library's EOpFlags, which no member takes.
 */
#ifndef OXITEMS_OXITEMS_H
#define OXITEMS_OXITEMS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct oxitems_t oxitems_t;
typedef struct oxitems_error_t oxitems_error_t;
typedef struct oxitems_callback_call_t oxitems_callback_call_t;

#define OXITEMS_OK 0

/* The grouping asked of a build (EGrouping). Only CHECK changes what a build
 * does; every other value builds like IMAGE. */
enum {
  OXITEMS_GROUPING_RAW = 0,
  OXITEMS_GROUPING_IMAGE = 1,
  OXITEMS_GROUPING_FILE = 2,
  OXITEMS_GROUPING_CHECK = 3
};

/* Build options (EBuildFlags): accepted, read by no step of a build. */
enum { OXITEMS_BUILD_EMIT_CONFIG = 1, OXITEMS_BUILD_VALIDATE_IMAGE = 2 };

/* Answers of the callback. */
enum { OXITEMS_CALLBACK_CONTINUE = 0, OXITEMS_CALLBACK_CANCEL = 1, OXITEMS_CALLBACK_ERROR = -1 };

/* oxitems_callback_fn receives one finished element (see the file comment). */
typedef int (*oxitems_callback_fn)(void* user, const char* element_xml, size_t length,
                                   oxitems_callback_call_t* call);

/* oxitems_create makes a new OxItems object in *out. The first object of a
 * thread binds the imaging engine for the thread. On failure *out is NULL and,
 * when `error` is not NULL, *error receives an error record (free it with
 * oxitems_error_release); the next creation on the thread tries again. */
int oxitems_create(oxitems_t** out, oxitems_error_t** error);

/* oxitems_release ends the object and its documents. NULL is allowed. The
 * thread's callback and log stay. */
void oxitems_release(oxitems_t* items);

/* oxitems_configure_from_xml configures the object (ConfigureFromXml): `xml`
 * is XML text (first character "<") or the name of an XML file. Blank text
 * configures nothing and succeeds. Fails with 1 (no such file), 4002 (not
 * well-formed), 6 or 13 (a bad number or switch). */
int oxitems_configure_from_xml(oxitems_t* items, const char* xml);

/* oxitems_build_list builds the list of `source`, a folder or a file
 * (BuildList), with one of the OXITEMS_GROUPING_ values, OXITEMS_BUILD_ flags
 * and a list name (both accepted and unused), and hands out the list's XML
 * text in *list_xml. With a NULL list_xml the text is not made: the list
 * stays in the object for oxitems_write_list. Fails with 91 on an object that
 * was never configured. */
int oxitems_build_list(oxitems_t* items, const char* source, int grouping, int flags, const char* list_name,
                       char** list_xml);

/* oxitems_write_list writes the XML text of the latest build's list (the
 * text oxitems_build_list hands out, taken from the grouped document; no line
 * break added) to the file descriptor `fd`, from its current position,
 * through a buffer of 64 KiB, so the list is never held whole as text. The
 * descriptor stays open. Fails with 91 when there is no list (before the
 * first build, or after a build that failed before making it) and with 75
 * when a write fails, part of the list written; the description tells why. */
int oxitems_write_list(oxitems_t* items, int fd);

/* oxitems_log hands out the log of the latest build on this thread. */
int oxitems_log(oxitems_t* items, char** text);

/* oxitems_doc_raw_xml / oxitems_doc_group_xml hand out the XML text of the
 * latest build's raw and grouped documents (docRaw, docGroup); *xml is NULL,
 * with success, when there is no such document (before the first build, or
 * after a build that failed before making it). */
int oxitems_doc_raw_xml(oxitems_t* items, char** xml);
int oxitems_doc_group_xml(oxitems_t* items, char** xml);

/* oxitems_set_callback sets this thread's callback (Callback); a NULL
 * function clears it. `user` is handed to every call unchanged. */
int oxitems_set_callback(oxitems_t* items, oxitems_callback_fn callback, void* user);

/* oxitems_callback_raise, called from inside the callback before it returns
 * OXITEMS_CALLBACK_ERROR, sets the error to raise. A number of 0 raises 5;
 * NULL texts read as empty. Calling it with a NULL `call` does nothing. */
void oxitems_callback_raise(oxitems_callback_call_t* call, int32_t number, const char* source,
                            const char* description);

/* The latest error of a handle: 0 and "" when its latest call succeeded. The
 * texts stay valid until the next call on the handle. A NULL handle reads as
 * error 91. */
int32_t oxitems_last_error_number(const oxitems_t* items);
const char* oxitems_last_error_source(const oxitems_t* items);
const char* oxitems_last_error_description(const oxitems_t* items);

/* The content of an error record from oxitems_create; valid until it is released. */
int32_t oxitems_error_number(const oxitems_error_t* error);
const char* oxitems_error_source(const oxitems_error_t* error);
const char* oxitems_error_description(const oxitems_error_t* error);
void oxitems_error_release(oxitems_error_t* error);

/* oxitems_free frees text handed out by this interface. NULL is allowed. */
void oxitems_free(char* text);

/* oxitems_version returns the library's version text, such as "0.1.0". */
const char* oxitems_version(void);

#ifdef __cplusplus
}
#endif

#endif
