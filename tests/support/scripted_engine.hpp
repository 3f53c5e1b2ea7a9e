// scripted_engine.hpp
//
// An imaging engine for the component's tests: it answers request texts from
// a table the test fills, records every request text in order (failed ones
// too) and every settings call, and can fail chosen requests with a given
// oxitems::Error. Requests not in the table get the default answer ("" unless
// set). Helpers make the answer texts the real engine would give for the
// nodes the component reads.
//
// ScopedScriptedEngine registers a factory under kOrvexEngineClassId whose
// engines all hand out the one ScriptedInfo, and on destruction puts the real
// engine's factory back. Both ends clear this thread's state, so the next
// OxItems of the thread binds the engine that is registered then.
//
// Thread rules: one test thread. Ownership: the test holds the ScriptedInfo
// through a shared_ptr and may inspect it after the component let go of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oxitems/engine.hpp"
#include "oxitems/error.hpp"

namespace oxitems::support {

class ScriptedInfo : public OrvexInfo, public OrvexOptions, public std::enable_shared_from_this<ScriptedInfo> {
 public:
  // answer sets the reply to one exact request text.
  void answer(const std::string& request, std::string reply);
  // fail makes one exact request text throw `error`.
  void fail(const std::string& request, Error error);
  // set_default_answer sets the reply to requests that are in no table.
  void set_default_answer(std::string reply) { default_answer_ = std::move(reply); }

  // requests returns every request text received, in order.
  const std::vector<std::string>& requests() const { return requests_; }
  // option_calls returns the settings calls received, in order, as
  // "OptionA=1", "OptionB=0", "MinPdfHeight=-98765", "MinPdfWidth=-98765".
  const std::vector<std::string>& option_calls() const { return option_calls_; }
  void clear_records();

  std::string InfoCommand(const std::string& request) override;
  std::shared_ptr<OrvexOptions> Options() override;
  void OptionA(int32_t value) override;
  void OptionB(int32_t value) override;
  void MinPdfHeight(double value) override;
  void MinPdfWidth(double value) override;

  // Answer texts shaped like the real engine's.
  static std::string file_answer(int32_t pages, const std::string& format = "TIFF");
  static std::string page_answer(int32_t page, int32_t pages, int32_t bits_per_pixel,
                                 const std::string& format = "TIFF");
  static std::string icl_answer(int32_t items);
  static std::string item_answer(int32_t front, int32_t rear);  // rear 0: no rear
  static std::string image_answer(int32_t item, const std::string& side);

 private:
  std::map<std::string, std::string> answers_;
  std::map<std::string, Error> failures_;
  std::string default_answer_;
  std::vector<std::string> requests_;
  std::vector<std::string> option_calls_;
};

// make_scripted_info returns a new, empty scripted engine.
std::shared_ptr<ScriptedInfo> make_scripted_info();

class ScopedScriptedEngine {
 public:
  explicit ScopedScriptedEngine(std::shared_ptr<ScriptedInfo> info);
  ~ScopedScriptedEngine();
  ScopedScriptedEngine(const ScopedScriptedEngine&) = delete;
  ScopedScriptedEngine& operator=(const ScopedScriptedEngine&) = delete;
};

}  // namespace oxitems::support
