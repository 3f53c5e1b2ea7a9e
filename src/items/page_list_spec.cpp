// page_list_spec.cpp
//
// Creation of the build settings and their reset to the defaults, which also
// hands the engine its four settings. The lines, page ranges, settings
// text and the walk are defined in the page_list_spec_*.cpp files.
#include "items/page_list_spec.hpp"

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
  std::shared_ptr<OrvexOptions> options = info->Options();
  if (!options) raise_error(err::kObjectNotSet);
  return options;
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
  engine_options()->OptionA(1);
  engine_options()->OptionB(0);
  engine_options()->MinPdfHeight(dMinPdfHeight);
  engine_options()->MinPdfWidth(dMinPdfWidth);

  EmptyCollection(cIncl);
  EmptyCollection(cExcl);
  EmptyCollection(cPrefixSkip);
  EmptyCollection(cSuffixSkip);
  EmptyCollection(cPagesStart);
  EmptyCollection(cPagesEnd);
}

}  // namespace oxitems
