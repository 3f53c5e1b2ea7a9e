// page_list_spec.cpp
//
// Creation of the build settings and their reset to the defaults, which also
// hands the engine its four settings. The lines, page ranges, settings
// text and the walk are defined in the page_list_spec_*.cpp files.
#include "items/page_list_spec.hpp"

#include "items/engine_calls.hpp"
#include "oxitems/error.hpp"
#include "runtime/thread_state.hpp"
#include "util/page_list_helpers.hpp"

namespace oxitems {

namespace {

// engine_options fetches the settings object afresh from the thread's engine
// information object; 91 when there is no engine or it gives no options object.
std::shared_ptr<OrvexOptions> engine_options() {
  const std::shared_ptr<OrvexInfo>& info = current_thread_state().gEngineInfo;
  if (!info) raise_error(err::kObjectNotSet);
  std::shared_ptr<OrvexOptions> options = call_engine(*info, [&] { return info->Options(); });
  if (!options) raise_error(err::kObjectNotSet);
  return options;
}

// set_option hands one setting to the engine's settings object.
template <class Value>
void set_option(void (OrvexOptions::*setter)(Value), Value value) {
  const std::shared_ptr<OrvexOptions> options = engine_options();
  call_engine(*options, [&] { ((*options).*setter)(value); });
}

}  // namespace

PageListSpec::PageListSpec() {
  SpecStr.clear();
  Init();
}

PageListSpec::~PageListSpec() = default;

void PageListSpec::Init() {
  bContinue = true;
  bSub = true;
  bBw = true;
  bGs = true;
  bColor = true;
  bTiffInfo = true;
  bFileInfo = true;
  bFolders = true;
  bIclInfo = true;
  bIclItemInfo = true;
  bIclImageInfo = true;
  dMinPdfWidth = kMinPdfNotSet;
  dMinPdfHeight = kMinPdfNotSet;
  bCheck = false;
  bHashInfo = false;
  bTimeInfo = false;
  nLevelLimit = 0;
  nMaxFiles = 0;
  nMaxPages = 0;
  nMaxDirs = 0;

  // The engine receives its settings in this fixed order, each call on an
  // options object of its own that is released right after it.
  set_option(&OrvexOptions::OptionA, int32_t{1});
  set_option(&OrvexOptions::OptionB, int32_t{0});
  set_option(&OrvexOptions::MinPdfHeight, dMinPdfHeight);
  set_option(&OrvexOptions::MinPdfWidth, dMinPdfWidth);

  EmptyCollection(cIncl);
  EmptyCollection(cExcl);
  EmptyCollection(cPrefixSkip);
  EmptyCollection(cSuffixSkip);
  EmptyCollection(cPagesStart);
  EmptyCollection(cPagesEnd);
}

}  // namespace oxitems
