// orvex_engine.hpp
//
// The default imaging engine: OrvexEngine hands out one OrvexEngineInfo,
// which answers request texts from the files' content (TIFF, BigTIFF, JPEG,
// PNG) through a cache of parsed structures, so a build's file request, its
// second file request and one request per page never read a file twice.
//
// Resolving the item of a request: when the whole item names an existing
// file, that file is meant, even if its name ends like a selector (a file
// "a.tif?3" next to "a.tif" makes "TiffInfoXml[a.tif?3]" mean the file
// "a.tif?3", never page 3 of "a.tif"). Otherwise a trailing "?n", "?item=n" or
// "?image=n" is the selector and the text before it the path.
//
// A path's identity (device, inode, size, modification time) is checked at
// its first request and again only once the thread's epoch has moved (a build
// started, or host code ran: runtime/host_epoch.hpp); a request made while
// host code runs checks it every time. So within one stretch a file's answers
// describe it as it was at its first request of the stretch, and after the
// next move a file that vanished answers "" and one that changed is parsed
// anew. What the folder walk lends for the stretch (util/opened_file.hpp)
// stands in for the lookups: the file it has opened and stat-ed, which is
// parsed through the walk's descriptor, and its folder's listing, which tells
// that "a.tif?1" names no file without asking the file system.
// Item and image requests look at the path before the whole item: they can
// only have an answer for an X9.37 file, and a file named by the whole item
// (which has no selector) can only make the answer "". Files that are not
// regular, cannot be opened or hold nothing the engine reads get "", as do
// unknown request names and "HashInfoXml".
//
// Descriptors: the information object holds at most one descriptor of its
// own, and only while a request parses a file; it is closed before the request
// returns. A descriptor lent by the walk is read, never closed or kept.
// Cached structures are parsed values and hold no open file (X9.37 images are
// read while their file is parsed).
//
// Resource failures: when the open of a file fails for want of descriptors
// (EMFILE, ENFILE) or memory (ENOMEM), InfoCommand throws ResourceError (67 or
// 7) so that the build fails instead of losing the file; so does ask.
//
// The component asks through DirectAnswers (no text either way); InfoCommand
// is the same answer as text, for any caller. Both pass every request they
// split through asked(), which does nothing: a test's subclass overrides it
// to record the questions.
//
// Thread rules: an information object and its cache belong to one thread.
// Ownership: the engine keeps its information object; the information object
// keeps its options object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/direct_answers.hpp"
#include "engine/request.hpp"
#include "engine/structure_cache.hpp"
#include "oxitems/engine.hpp"
#include "util/opened_file.hpp"

namespace oxitems::engine {

// The four settings; they are kept and change nothing in the answers.
class OrvexEngineOptions : public OrvexOptions {
 public:
  void OptionA(int32_t value) override { option_a_ = value; }
  void OptionB(int32_t value) override { option_b_ = value; }
  void MinPdfHeight(double value) override { min_pdf_height_ = value; }
  void MinPdfWidth(double value) override { min_pdf_width_ = value; }

  int32_t option_a() const { return option_a_; }
  int32_t option_b() const { return option_b_; }
  double min_pdf_height() const { return min_pdf_height_; }
  double min_pdf_width() const { return min_pdf_width_; }

 private:
  int32_t option_a_ = 0;
  int32_t option_b_ = 0;
  double min_pdf_height_ = 0;
  double min_pdf_width_ = 0;
};

// Counters of the work done, for tests and benchmarks.
struct EngineCounters {
  uint64_t requests = 0;
  uint64_t opens = 0;    // files opened by the engine itself (each opened file is parsed once)
  uint64_t adopted = 0;  // files parsed through a descriptor the walk lent
  uint64_t hits = 0;     // requests answered from the cache
  uint64_t checks = 0;   // identities established: a path stat-ed, or a lent file taken
  uint64_t lookups = 0;  // paths stat-ed by the engine
};

// The last few paths whose identity was checked, with the epoch of the check.
class IdentityMemo {
 public:
  static constexpr size_t kEntries = 4;
  struct Entry {
    std::string path;
    uint64_t epoch = 0;
    std::optional<FileIdentity> identity;  // none: the path names no regular file
  };
  // find returns the entry of `path` checked in `epoch`, or null.
  const Entry* find(const std::string& path, uint64_t epoch);
  void store(const std::string& path, uint64_t epoch, const std::optional<FileIdentity>& identity);

 private:
  std::vector<Entry> entries_;  // most recently used first
};

class OrvexEngineInfo : public OrvexInfo, public DirectAnswers {
 public:
  static constexpr size_t kCacheEntries = 64;
  static constexpr size_t kCacheBytes = size_t{64} << 20;

  OrvexEngineInfo(size_t cache_entries = kCacheEntries, size_t cache_bytes = kCacheBytes);

  std::string InfoCommand(const std::string& request) final;
  bool ask(RequestName name, std::string_view item, AnswerSink& out) final;
  std::shared_ptr<OrvexOptions> Options() override { return options_; }

  const EngineCounters& counters() const { return counters_; }
  const StructureCache& cache() const { return cache_; }

  // lend_opened_file / lend_listed_folder lend what the walk has read (null
  // to take it back) and return what was lent before, for the lender to put back.
  const OpenedFile* lend_opened_file(const OpenedFile* file);
  const ListedFolder* lend_listed_folder(const ListedFolder* folder);

 protected:
  // asked sees every request that was split, before it is answered.
  virtual void asked(const Request& request);

 private:
  // A file a path names: its identity, and the walk's open file when it is that one.
  struct Found {
    FileIdentity identity;
    const OpenedFile* opened = nullptr;
  };
  // find_file tells which regular file `path` names, asking the file system
  // only when nothing of this stretch tells.
  std::optional<Found> find_file(const std::string& path);

  // answer writes the answer to `r` into `out`; false (no call made) for "".
  bool answer(const Request& r, AnswerSink& out);
  // structure_of returns the parsed structure of the file `path` names, or null.
  std::shared_ptr<FileStructure> structure_of(const std::string& path, const Found& found);
  // structure_at finds the file `path` names first; null when it names no regular file.
  std::shared_ptr<FileStructure> structure_at(const std::string& path);
  // icl_part_answer answers "IclItemInfoXml" and "IclImageInfoXml".
  bool icl_part_answer(const Request& r, AnswerSink& out);

  std::shared_ptr<OrvexEngineOptions> options_ = std::make_shared<OrvexEngineOptions>();
  StructureCache cache_;
  EngineCounters counters_;
  IdentityMemo memo_;
  const OpenedFile* opened_ = nullptr;
  const ListedFolder* listed_ = nullptr;
};

// own_engine returns `info` as our engine's information object, or null for another engine's.
OrvexEngineInfo* own_engine(OrvexInfo* info);
// is_own_engine_object tells whether `object` is one of our engine's objects
// (engine, information or settings object).
bool is_own_engine_object(const Object& object);

class OrvexEngineImpl : public OrvexEngine {
 public:
  std::shared_ptr<Object> InfoObject() override;

 private:
  std::shared_ptr<OrvexEngineInfo> info_;
};

// create_orvex_engine is the class registry's factory for kOrvexEngineClassId.
std::shared_ptr<Object> create_orvex_engine();

}  // namespace oxitems::engine
