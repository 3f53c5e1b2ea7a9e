// scripted_engine.cpp
//
// Table-driven engine for tests, and its registration scope.
#include "support/scripted_engine.hpp"

#include "engine/answer_writer.hpp"
#include "engine/orvex_engine.hpp"
#include "engine/tiff_answers.hpp"
#include "oxitems/class_registry.hpp"
#include "runtime/thread_state.hpp"

namespace oxitems::support {
namespace {

// Stands in for an imaging engine by looking request texts up in tables. The registered factory
// makes a new ScriptedEngine on each call, but all of them hand out the same ScriptedInfo, which
// is also its own options object, so requests and settings calls gather in one place. The static
// helpers build reply texts that a test can load into the tables before the code under test runs.
class ScriptedEngine : public OrvexEngine {
 public:
  explicit ScriptedEngine(std::shared_ptr<ScriptedInfo> info) : info_(std::move(info)) {}
  std::shared_ptr<Object> InfoObject() override { return info_; }

 private:
  std::shared_ptr<ScriptedInfo> info_;
};

}  // namespace

void ScriptedInfo::answer(const std::string& request, std::string reply) { answers_[request] = std::move(reply); }

// Uses insert_or_assign because operator[] would first need a default-constructed Error. A later
// call for the same text replaces the earlier error.
void ScriptedInfo::fail(const std::string& request, Error error) {
  failures_.insert_or_assign(request, std::move(error));
}

// Empties the records only; answers, failures and the default reply stay, so a test can set up
// once and check several phases.
void ScriptedInfo::clear_records() {
  requests_.clear();
  option_calls_.clear();
}

std::string ScriptedInfo::InfoCommand(const std::string& request) {
  requests_.push_back(request);
  // Failures are looked up first, so a text with both an error and an answer throws.
  if (auto f = failures_.find(request); f != failures_.end()) throw f->second;
  if (auto a = answers_.find(request); a != answers_.end()) return a->second;
  return default_answer_;
}

// Works only while a shared_ptr owns this object, as with make_scripted_info(); otherwise
// shared_from_this() throws std::bad_weak_ptr.
std::shared_ptr<OrvexOptions> ScriptedInfo::Options() { return shared_from_this(); }
void ScriptedInfo::OptionA(int32_t value) { option_calls_.push_back("OptionA=" + std::to_string(value)); }
void ScriptedInfo::OptionB(int32_t value) { option_calls_.push_back("OptionB=" + std::to_string(value)); }
void ScriptedInfo::MinPdfHeight(double value) {
  option_calls_.push_back("MinPdfHeight=" + engine::number_text(value));
}
void ScriptedInfo::MinPdfWidth(double value) { option_calls_.push_back("MinPdfWidth=" + engine::number_text(value)); }

std::string ScriptedInfo::file_answer(int32_t pages, const std::string& format) {
  engine::AnswerWriter w("TiffInfo");
  w.attribute("index", "0");
  w.element("pages", pages);
  w.element("format", format);
  w.element("FileType", format + " file");
  return w.finish();
}

std::string ScriptedInfo::page_answer(int32_t page, int32_t pages, int32_t bits_per_pixel,
                                      const std::string& format) {
  engine::AnswerWriter w("TiffInfo");
  w.attribute("index", std::to_string(page));
  w.element("pages", pages);
  w.element("format", format);
  w.open("image");
  w.attribute("number", std::to_string(page));
  w.element("BitsPerPixel", bits_per_pixel);
  w.close();
  return w.finish();
}

std::string ScriptedInfo::icl_answer(int32_t items) {
  engine::AnswerWriter w("IclInfo");
  w.element("items", items);
  return w.finish();
}

std::string ScriptedInfo::item_answer(int32_t front, int32_t rear) {
  engine::AnswerWriter w("IclItemInfo");
  w.element("front", front);
  if (rear != 0) w.element("rear", rear);
  return w.finish();
}

std::string ScriptedInfo::image_answer(int32_t item, const std::string& side) {
  engine::AnswerWriter w("IclImageInfo");
  w.element("item", item);
  w.element("side", side);
  return w.finish();
}

std::shared_ptr<ScriptedInfo> make_scripted_info() { return std::make_shared<ScriptedInfo>(); }

ScopedScriptedEngine::ScopedScriptedEngine(std::shared_ptr<ScriptedInfo> info) {
  reset_thread_state_for_testing();
  // The lambda holds its own shared_ptr, so the info outlives the caller's copy for as long as
  // this factory is kept.
  ClassRegistry::instance().add(kOrvexEngineClassId, [info] { return std::make_shared<ScriptedEngine>(info); });
}

ScopedScriptedEngine::~ScopedScriptedEngine() {
  // Puts back the real factory, not whichever was registered before, so scopes do not nest: the
  // end of an inner one also ends the outer one's scripting.
  ClassRegistry::instance().add(kOrvexEngineClassId, engine::create_orvex_engine);
  reset_thread_state_for_testing();
}

}  // namespace oxitems::support
