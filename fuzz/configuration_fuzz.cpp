// configuration_fuzz.cpp
//
// Fuzz target of the configuration: the fuzzed text is handed to
// OxItems::ConfigureFromXml as configuration XML (a "<" is put in front of a
// text that does not begin with one, so no text is ever taken as a file
// name). It checks what must hold whatever the text:
//   - a failure is one of the documented errors: 4002 from "OpenXml" for a
//     text that is not well-formed, 6 for a count beyond 32 bits, 13 for an
//     "InfoFlags" switch that is no Boolean text, and the list reader's 4101
//     for a page filter read as keyed items whose key makes no element name;
//   - a failed configuration leaves the object as it was: never configured,
//     so a build still fails with 91;
//   - a configured object builds a list of a source that does not exist,
//     and that list is well-formed XML with the root "OxImageList".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "oxitems/regional_settings.hpp"
#include "util/xml_document.hpp"
#include "util/xml_helpers.hpp"

namespace {

using oxitems::Error;
using oxitems::fuzz::require;

std::string g_folder;  // a private folder; the source below it is never made
std::string g_missing_source;

void remove_folder() {
  if (!g_folder.empty()) ::rmdir(g_folder.c_str());
}

bool is_documented(const Error& e) {
  if (e.number() == oxitems::kOpenXmlParseError) return e.source() == oxitems::kOpenXmlSource;
  return e.number() == oxitems::err::kOverflow || e.number() == oxitems::err::kTypeMismatch ||
         e.number() == oxitems::err::kXmlInvalidName;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxitems::set_regional_settings(oxitems::RegionalSettings::united_states());
  const char* tmp = std::getenv("TMPDIR");
  g_folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/oxitems-configuration-fuzz-XXXXXX";
  require(::mkdtemp(g_folder.data()) != nullptr, "cannot make a temporary folder");
  g_missing_source = g_folder + "/no-such-source";
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = size == 0 || data[0] != '<' ? "<" : "";
  text.append(reinterpret_cast<const char*>(data), size);

  const auto items = std::make_shared<oxitems::OxItems>();
  bool configured = false;
  try {
    configured = items->ConfigureFromXml(text);
  } catch (const Error& e) {
    if (!is_documented(e)) {
      std::fprintf(stderr, "ConfigureFromXml failed with error %d (%s): %s\n", e.number(), e.source().c_str(),
                   e.description().c_str());
      std::abort();
    }
  }
  if (!configured) {
    int32_t number = 0;
    try {
      items->BuildList(g_missing_source);
    } catch (const Error& e) {
      number = e.number();
    }
    require(number == oxitems::err::kObjectNotSet, "a failed configuration left the object configured");
    return 0;
  }
  const std::string list = items->BuildList(g_missing_source);
  const std::string root = oxitems::fuzz::require_empty_or_well_formed(list, "the list of a missing source");
  require(root == "OxImageList", "the list of a missing source has another root");
  return 0;
}
