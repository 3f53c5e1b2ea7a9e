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
// Every request stats the file it names, so a file that vanished answers ""
// and a file that changed (other inode, size or modification time) is parsed
// anew; a structure is never used for a path that names another file now.
// Item and image requests look at the path before the whole item: they can
// only have an answer for an X9.37 file, and a file named by the whole item
// (which has no selector) can only make the answer "". Files that are not
// regular, cannot be opened or hold nothing the engine reads get "", as do
// unknown request names and "HashInfoXml".
//
// Descriptors: the information object holds at most one descriptor of its
// own, and only while a request parses a file; it is closed before the request
// returns. Cached structures are parsed values and hold no open file (X9.37
// images are read while their file is parsed).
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
#include <string>

#include "engine/direct_answers.hpp"
#include "engine/request.hpp"
#include "engine/structure_cache.hpp"
#include "oxitems/engine.hpp"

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
  uint64_t opens = 0;    // files opened (each opened file is parsed once)
  uint64_t hits = 0;     // requests answered from the cache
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

 protected:
  // asked sees every request that was split, before it is answered.
  virtual void asked(const Request& request);

 private:
  // answer writes the answer to `r` into `out`; false (no call made) for "".
  bool answer(const Request& r, AnswerSink& out);
  // structure_of returns the parsed structure of the file `path` names, or null.
  std::shared_ptr<FileStructure> structure_of(const std::string& path, const FileIdentity& id);
  // structure_at stats `path` first; null when it names no regular file.
  std::shared_ptr<FileStructure> structure_at(const std::string& path);
  // icl_part_answer answers "IclItemInfoXml" and "IclImageInfoXml".
  bool icl_part_answer(const Request& r, AnswerSink& out);

  std::shared_ptr<OrvexEngineOptions> options_ = std::make_shared<OrvexEngineOptions>();
  StructureCache cache_;
  EngineCounters counters_;
};

class OrvexEngineImpl : public OrvexEngine {
 public:
  std::shared_ptr<Object> InfoObject() override;

 private:
  std::shared_ptr<OrvexEngineInfo> info_;
};

// create_orvex_engine is the class registry's factory for kOrvexEngineClassId.
std::shared_ptr<Object> create_orvex_engine();

}  // namespace oxitems::engine
