// page_list_spec_files.cpp
//
// File and page processing (ProcessFile, ProcessPage) and the file item of a
// "File=" line.
//
// ProcessFile makes a file's ICL item nodes with their front and rear image
// numbers, visits its chosen pages, stamps its element and reports it; any
// error on the way sends it down its failure path (no callback, result 0).
// ProcessPage asks the engine for one page's information, drops pages of an
// unwanted bit depth and makes an image node for the others. The page answer
// is parsed once, as XML text only, and that one document gives both the bit
// depth and the page's TiffImageInfo element.
#include <limits>
#include <memory>
#include <string>

#include "items/engine_calls.hpp"
#include "items/engine_requests.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "items/source_items.hpp"
#include "oxitems/error.hpp"
#include "oxitems/variant.hpp"
#include "runtime/number_text.hpp"
#include "runtime/resource_failure.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "util/page_list_helpers.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {

namespace {

constexpr int32_t kNoRequestDepth = -1;  // the depth of a page that was not asked about

bool aborted() { return current_thread_state().gAborted != 0; }

// started returns the timer, made on first use, after starting it.
CPerfTimer& started(std::shared_ptr<CPerfTimer>& timer) {
  if (!timer) timer = std::make_shared<CPerfTimer>();
  timer->DoStart();
  return *timer;
}

void pause(const std::shared_ptr<CPerfTimer>& timer) {
  if (timer) timer->pause();
}

std::string time_ms_text(double milliseconds) { return format_pattern(milliseconds, 2); }

// attribute_number reads a numeric attribute of the file element ("0" when it
// is absent) as a 32-bit integer; text that is no number fails with 13.
int32_t attribute_number(const XmlNodePtr& element, const char* xpath) {
  return to_long(Variant(GetXPathValue(element, xpath, Variant("0"))));
}

// The page's answer, parsed once.
struct PageAnswer {
  int32_t depth = 0;
  XmlDocumentPtr document;  // null for an empty or unreadable answer
};

// read_page_answer takes the bit depth from the first BitsPerPixel of an
// image child of the answer's root: 0 for an empty answer, for "0", for text
// that is no number, and for an answer that does not parse (which is logged
// and written to the diagnostic file, as every unreadable answer is).
PageAnswer read_page_answer(const std::string& answer) {
  PageAnswer result;
  if (answer.empty()) return result;
  XmlDocumentPtr document = XmlDocument::create();
  if (!document->loadXML(answer)) {
    basItemsList::GetLongFromXml(answer, "image/BitsPerPixel");  // logs it and keeps the dump
    return result;
  }
  XmlNodePtr root = document->documentElement();
  XmlNodePtr found = root ? root->selectSingleNode("image/BitsPerPixel") : nullptr;
  const std::string value = GetTextValue(found, Variant(std::string()));
  const Variant number(value);
  if (value != "0" && is_numeric(number)) {
    const int32_t depth = to_long(number);
    // The depth was a 16-bit value: one outside that range is an overflow.
    if (depth < std::numeric_limits<int16_t>::min() || depth > std::numeric_limits<int16_t>::max()) {
      raise_error(err::kOverflow);
    }
    result.depth = depth;
  }
  result.document = std::move(document);
  return result;
}

bool depth_accepted(const PageListSpec& spec, int32_t depth) {
  return depth == kNoRequestDepth || (depth == 1 && spec.bBw) || (depth == 8 && spec.bGs) ||
         (depth == 24 && spec.bColor);
}

// add_tiff_image_info appends the page's TiffImageInfo element, built from
// the page answer.
void add_tiff_image_info(const XmlNodePtr& element, const XmlDocumentPtr& answer) {
  XmlNodePtr info = AddXmlEmptyNode(element, "TiffImageInfo");
  if (!answer) return;
  AddXmlAttribute(info, "image", GetXmlNodeValue(answer, "//image/@number", Variant("")));
  AddXmlAttribute(info, "images", GetXmlNodeValue(answer, "//pages", Variant("")));
  AddXmlNode(info, "Format", GetXmlNodeValue(answer, "//format", Variant("")));
  if (XmlNodePtr image = answer->selectSingleNode("//image")) CloneXmlChildNodes(info, image, "*", true);
}

void add_icl_items(PageListSpec& spec, const std::string& fileName, const std::shared_ptr<PathNode>& oNode) {
  if (!(spec.bCheck || spec.bIclItemInfo || spec.bIclInfo || spec.bIclImageInfo)) return;
  const int32_t items = attribute_number(oNode->xNode, "@iclItems");
  for (int32_t i = 1; i <= items; ++i) {
    std::shared_ptr<PathNodes> tree = spec.oPathNodes.lock();
    if (!tree) raise_error(err::kObjectNotSet);
    std::shared_ptr<PathNode> item = tree->AddPathNode(oNode, "item=" + std::to_string(i), kNodeIclItem);
    if (!item || !(spec.bCheck || spec.bIclItemInfo)) continue;
    XmlNodePtr answer =
        basItemsList::GetInfoNode("IclItemInfoXml[" + fileName + "?item=" + std::to_string(i) + "]");
    if (!answer) continue;
    AddXmlAttribute(item->xNode, "front", Variant(GetXPathValue(answer, "front", Variant(""))));
    AddXmlAttribute(item->xNode, "rear", Variant(GetXPathValue(answer, "rear", Variant(""))));
    if (spec.bIclItemInfo) item->xNode->appendChild(answer);
  }
}

void stamp_file(PageListSpec& spec, const std::shared_ptr<PathNode>& oNode) {
  if (!spec.bTimeInfo) return;
  const double elapsed = spec.oFileTimer ? spec.oFileTimer->TimeElapsed(1000) : 0;
  AddXmlAttribute(oNode->xNode, "TimeMS", Variant(time_ms_text(elapsed)));
}

}  // namespace

int32_t PageListSpec::ProcessFile(const std::string& fileName, std::shared_ptr<PathNode> oNode) {
  started(oFilesTimer);
  int32_t result = 0;
  try {
    if (!oNode) raise_error(err::kObjectNotSet);
    const int32_t page_count = attribute_number(oNode->xNode, "@images");
    if (page_count != 0) {
      OrderedList<int32_t> pages;
      if (cPagesStart.empty()) {
        for (int32_t p = 1; p <= page_count; ++p) pages.add(p);
      } else {
        BuildPageList(pages, cPagesStart, cPagesEnd, page_count);
      }
      pause(oFilesTimer);
      started(oIclItemsTimer);
      add_icl_items(*this, fileName, oNode);
      pause(oIclItemsTimer);
      started(oFilesTimer);
      pause(oFilesTimer);
      started(oPagesTimer);
      for (const int32_t page : pages) {
        ProcessPage(fileName, page, oNode);
        if (!bContinue || aborted()) break;
      }
      pause(oPagesTimer);
      started(oFilesTimer);
      // The page count travels back whole: a file of more than 32767 pages is
      // as valid as any other.
      result = page_count;
      pause(oPagesTimer);
    }
    stamp_file(*this, oNode);
    XmlNodePtr element = oNode->xNode;
    basItemsList::DoCallback(element);
    return result;
  } catch (const std::exception&) {
    // Running out of memory or descriptors is no fault of the file: it ends
    // the build rather than listing the file as empty.
    rethrow_if_resource_failure();
    // The failure path: the file keeps its element and whatever it received,
    // and gets no callback. An error here leaves ProcessFile.
    if (oNode) stamp_file(*this, oNode);
    SetStatus(Variant("FAILED:" + fileName));
    return result;
  }
}

int32_t PageListSpec::ProcessPage(const std::string& fileName, int32_t nPage, std::shared_ptr<PathNode> oNode) {
  CHighPerfTimer page_timer;
  PageAnswer answer;
  if (bBw && bGs && bColor && !bTiffInfo) {
    answer.depth = kNoRequestDepth;
  } else {
    std::shared_ptr<OrvexInfo> engine = current_thread_state().gEngineInfo;  // held for the call
    if (!engine) raise_error(err::kObjectNotSet);
    const std::string request = "TiffInfoXml[" + fileName + "?" + std::to_string(nPage) + "]";
    answer = read_page_answer(call_engine(*engine, [&] { return engine->InfoCommand(request); }));
  }
  if (!depth_accepted(*this, answer.depth)) return 0;

  std::shared_ptr<PathNodes> tree = oPathNodes.lock();
  if (!tree) return 0;
  std::shared_ptr<PathNode> node = tree->AddPathNode(oNode, std::to_string(nPage), kNodeImage);
  bContinue = node != nullptr;
  if (!node) return 0;

  if (node->xNode && !aborted()) {
    if (bTiffInfo) add_tiff_image_info(node->xNode, answer.document);
    if (bIclImageInfo) {
      XmlNodePtr icl = basItemsList::GetInfoNode("IclImageInfoXml[" + fileName + "?image=" + std::to_string(nPage) + "]");
      if (icl) node->xNode->appendChild(icl);
    }
  }
  if (nMaxPages > 0 && bContinue && !aborted()) {
    tree->Stat();
    bContinue = tree->nPages < nMaxPages;
  }
  if (bTimeInfo) AddXmlAttribute(node->xNode, "TimeMS", Variant(time_ms_text(page_timer.TimeElapsed(1000))));
  XmlNodePtr element = node->xNode;
  basItemsList::DoCallback(element);
  return 0;
}

void process_file_item(PageListSpec& spec, const std::string& item, const std::shared_ptr<PathNode>& parent,
                       bool page_selector) {
  std::string file_path = item;
  int32_t page = -1;
  if (page_selector) {
    const size_t mark = item.rfind('?');
    if (mark != std::string::npos) {
      file_path = item.substr(0, mark);
      const Variant selector(item.substr(mark + 1));
      if (is_numeric(selector)) page = to_long(selector);
    }
  }
  if (page >= 1) {
    std::shared_ptr<PathNode> root = spec.AddNode(parent, item, kNodeRoot);
    spec.ProcessPage(file_path, page, root);
    return;
  }
  spec.oFileTimer = std::make_shared<CHighPerfTimer>();
  std::shared_ptr<PathNode> node = spec.AddNode(parent, item, kNodeFile);
  if (!node) return;  // no tree: nothing could be recorded
  spec.ProcessFile(file_path, node);
}

}  // namespace oxitems
