// build_fixture.cpp
#include "support/build_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/clock.hpp"
#include "util/timers.hpp"
#include "util/xml_document.hpp"

namespace oxitems::support {

// Ties real files on disk to scripted engine answers keyed by full path, so the same path serves
// the file system and the engine. icl_file builds on image_file and that on make_file, each layer
// adding answers for the path it gets back. For comparison, expand turns "$R" into the scratch
// path, relative_entries does the reverse on recorded entries, and without_time masks the root's
// time.
int64_t frozen_clock() { return 1'000'000'000; }

BuildEnvironment::BuildEnvironment()
    : engine_(make_scripted_info()), scope_(std::make_unique<ScopedScriptedEngine>(engine_)), scratch_("oxitems-build") {
  set_regional_settings(RegionalSettings::united_states());
  set_monotonic_source_for_testing(frozen_clock);
  // Comes after the clock switch, so that no calibration made with the previous source is kept;
  // the destructor repeats this order.
  CHighPerfTimer::reset_calibration_for_testing();
}

BuildEnvironment::~BuildEnvironment() {
  // A test may set a yield hook that captures its own locals, so it must not outlive the
  // environment.
  set_yield_hook(nullptr);
  set_monotonic_source_for_testing(nullptr);
  CHighPerfTimer::reset_calibration_for_testing();
}

void BuildEnvironment::make_folder(const std::string& relative) const {
  std::filesystem::create_directories(path(relative));
}

std::string BuildEnvironment::make_file(const std::string& relative) const {
  const std::string full = path(relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << relative;
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string BuildEnvironment::image_file(const std::string& relative, int32_t pages, int32_t bits) {
  const std::string full = make_file(relative);
  // Two pages give three answers: the bare path, then the path with "?1" and "?2".
  engine_->answer("TiffInfoXml[" + full + "]", ScriptedInfo::file_answer(pages));
  for (int32_t p = 1; p <= pages; ++p) {
    engine_->answer("TiffInfoXml[" + full + "?" + std::to_string(p) + "]", ScriptedInfo::page_answer(p, pages, bits));
  }
  return full;
}

std::string BuildEnvironment::icl_file(const std::string& relative, int32_t pages, int32_t items) {
  const std::string full = image_file(relative, pages, 1);
  engine_->answer("IclInfoXml[" + full + "]", ScriptedInfo::icl_answer(items));
  for (int32_t i = 1; i <= items; ++i) {
    // Item 3 gets pages 5 and 6; nothing here checks these against `pages`.
    engine_->answer("IclItemInfoXml[" + full + "?item=" + std::to_string(i) + "]",
                    ScriptedInfo::item_answer(2 * i - 1, 2 * i));
  }
  return full;
}

std::string BuildEnvironment::expand(std::string_view text) const {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "$" at the end or before another character is copied as it stands.
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == 'R') {
      out += root();
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string without_time(const std::string& xml) {
  const std::string key = " time=\"";
  const size_t at = xml.find(key);
  if (at == std::string::npos) return xml;
  const size_t end = xml.find('"', at + key.size());
  return xml.substr(0, at + key.size()) + "T" + xml.substr(end);
}

Variant RecordingCallback::Invoke(std::string_view name, std::vector<Variant>& arguments) {
  if (name != "ItemListCallback") raise_error(err::kNoSuchMember);
  auto node = arguments.at(0).object_as<XmlNode>();
  std::string entry = node ? node->nodeName() + ":" + node->getAttribute("path").value_or("") : "null";
  // Recorded before `decide` runs, so the entry remains even when `decide` throws.
  entries.push_back(entry);
  return decide ? decide(entry) : Variant(false);
}

std::vector<std::string> relative_entries(const std::vector<std::string>& entries, const std::string& root) {
  std::vector<std::string> out;
  for (std::string e : entries) {
    // The search resumes two characters on, just past the inserted "$R".
    for (size_t at = e.find(root); at != std::string::npos; at = e.find(root, at + 2)) e.replace(at, root.size(), "$R");
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace oxitems::support
