// page_list_spec_files.cpp
//
// File and page processing (ProcessFile, ProcessPage) and the file item of a
// "File=" line.
//
// ProcessFile makes a file's ICL item nodes with their front and rear image
// numbers, visits its chosen pages, stamps its element and reports it; any
// error on the way sends it down its failure path (no callback, result 0).
// ProcessPage asks the engine for one page's information, drops pages of an
// unwanted bit depth and makes an image node for the others. Another engine's
// page answer is parsed once, as XML text only, and that one document gives
// both the bit depth and the page's TiffImageInfo element; our own engine's
// answer comes by the direct road and gives both without any text. The page
// and item counts our engine gave travel as numbers (PathNode's given counts).
#include <limits>
#include <memory>
#include <string>

#include "engine/direct_answers.hpp"
#include "items/answer_record.hpp"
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

// file_count is a count of the file element: the number our engine gave
// when there is one, else the numeric attribute `xpath` ("0" when it is
// absent). Either is a 32-bit integer (6 beyond); text that is no number fails with 13.
int32_t file_count(int64_t given, const XmlNodePtr& element, const char* xpath) {
  if (given >= 0) {
    if (given > std::numeric_limits<int32_t>::max()) raise_error(err::kOverflow);
    return static_cast<int32_t>(given);
  }
  return to_long(Variant(GetXPathValue(element, xpath, Variant("0"))));
}

// The page's answer, read once: by the text road as a parsed document, by
// the direct road as our engine's record.
struct PageAnswer {
  int32_t depth = 0;
  XmlDocumentPtr document;  // text road: null for an empty or unreadable answer
  bool direct = false;
  AnswerRecord record;      // direct road: empty for an empty answer
};

// checked_depth: the depth was a 16-bit value; one outside that range is an overflow.
int32_t checked_depth(int32_t depth) {
  if (depth < std::numeric_limits<int16_t>::min() || depth > std::numeric_limits<int16_t>::max()) {
    raise_error(err::kOverflow);
  }
  return depth;
}

// depth_of_text reads a BitsPerPixel text: 0 for "", "0" and text that is no number.
int32_t depth_of_text(const std::string& value) {
  const Variant number(value);
  if (value == "0" || !is_numeric(number)) return 0;
  return checked_depth(to_long(number));
}

// direct_depth reads the depth of our engine's page answer as read_page_answer
// reads its text; a number stays a number (its text reads as that number).
int32_t direct_depth(const AnswerRecord& answer) {
  size_t bits = AnswerRecord::kNone;
  const size_t end = AnswerRecord::kNone;
  // The first BitsPerPixel child of an image child of the root.
  for (size_t image = answer.child_named(answer.root(), "image"); image != end && bits == end;
       image = answer.next_child_named(answer.root(), image, "image")) {
    bits = answer.child_named(image, "BitsPerPixel");
  }
  if (bits == end) return 0;
  if (const std::optional<int64_t> n = answer.number(bits)) {
    if (*n == 0) return 0;
    if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
      raise_error(err::kOverflow);
    }
    return checked_depth(static_cast<int32_t>(*n));
  }
  return depth_of_text(std::string(answer.text_child(bits)));
}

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
  result.depth = depth_of_text(GetTextValue(found, Variant(std::string())));
  result.document = std::move(document);
  return result;
}

// ask_page sends the page request to the thread's engine and reads the answer.
PageAnswer ask_page(const std::string& fileName, int32_t nPage) {
  std::shared_ptr<OrvexInfo> engine = current_thread_state().gEngineInfo;  // held for the call
  if (!engine) raise_error(err::kObjectNotSet);
  const std::string item = fileName + "?" + std::to_string(nPage);
  if (engine::DirectAnswers* direct = engine::direct_answers_of(engine.get())) {
    PageAnswer result;
    result.direct = true;
    if (direct->ask(engine::RequestName::kTiffInfo, item, result.record)) result.depth = direct_depth(result.record);
    return result;
  }
  const std::string request = "TiffInfoXml[" + item + "]";
  return read_page_answer(call_engine(*engine, [&] { return engine->InfoCommand(request); }));
}

bool depth_accepted(const PageListSpec& spec, int32_t depth) {
  return depth == kNoRequestDepth || (depth == 1 && spec.bBw) || (depth == 8 && spec.bGs) ||
         (depth == 24 && spec.bColor);
}

// add_tiff_image_info appends the page's TiffImageInfo element, built from
// the page answer.
void add_tiff_image_info(const XmlNodePtr& element, const PageAnswer& answer) {
  XmlNodePtr info = AddXmlEmptyNode(element, "TiffImageInfo");
  if (answer.direct) {
    const AnswerRecord& r = answer.record;
    if (r.empty()) return;
    // As GetXmlNodeValue reads them: trimmed of blanks, "" when nothing is there.
    const auto trimmed = [](const std::optional<std::string>& text) { return Variant(text::trim(text.value_or(""))); };
    AddXmlAttribute(info, "image", trimmed(r.attribute_of_first("image", "number")));
    AddXmlAttribute(info, "images", trimmed(r.first_text("pages")));
    AddXmlNode(info, "Format", trimmed(r.first_text("format")));
    r.append_children(*info, r.first_named("image"));
    return;
  }
  const XmlDocumentPtr& document = answer.document;
  if (!document) return;
  AddXmlAttribute(info, "image", GetXmlNodeValue(document, "//image/@number", Variant("")));
  AddXmlAttribute(info, "images", GetXmlNodeValue(document, "//pages", Variant("")));
  AddXmlNode(info, "Format", GetXmlNodeValue(document, "//format", Variant("")));
  if (XmlNodePtr image = document->selectSingleNode("//image")) CloneXmlChildNodes(info, image, "*", true);
}

void add_icl_items(PageListSpec& spec, const std::string& fileName, const std::shared_ptr<PathNode>& oNode) {
  if (!(spec.bCheck || spec.bIclItemInfo || spec.bIclInfo || spec.bIclImageInfo)) return;
  const int32_t items = file_count(oNode->given_icl_items, oNode->xNode, "@iclItems");
  for (int32_t i = 1; i <= items; ++i) {
    std::shared_ptr<PathNodes> tree = spec.oPathNodes.lock();
    if (!tree) raise_error(err::kObjectNotSet);
    std::shared_ptr<PathNode> item = tree->AddPathNode(oNode, "item=" + std::to_string(i), kNodeIclItem);
    // Counted and keyed from here on; the node itself goes with `item` once
    // its element is finished, at the end of this turn.
    if (item) oNode->cNodes.retire(item->sName, item.get());
    if (!item || !(spec.bCheck || spec.bIclItemInfo)) continue;
    const basItemsList::EngineAnswer answer =
        basItemsList::AskEngine(engine::RequestName::kIclItemInfo, fileName + "?item=" + std::to_string(i));
    if (!answer) continue;
    if (answer.direct) {
      const AnswerRecord& r = answer.record;
      AddXmlAttribute(item->xNode, "front", Variant(r.root_child_text("front")));
      AddXmlAttribute(item->xNode, "rear", Variant(r.root_child_text("rear")));
      if (spec.bIclItemInfo) r.append_root(*item->xNode);
      continue;
    }
    AddXmlAttribute(item->xNode, "front", Variant(GetXPathValue(answer.node, "front", Variant(""))));
    AddXmlAttribute(item->xNode, "rear", Variant(GetXPathValue(answer.node, "rear", Variant(""))));
    if (spec.bIclItemInfo) item->xNode->appendChild(answer.node);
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
    const int32_t page_count = file_count(oNode->given_images, oNode->xNode, "@images");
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
    answer = ask_page(fileName, nPage);
  }
  if (!depth_accepted(*this, answer.depth)) return 0;

  std::shared_ptr<PathNodes> tree = oPathNodes.lock();
  if (!tree) return 0;
  std::shared_ptr<PathNode> node = tree->AddPathNode(oNode, std::to_string(nPage), kNodeImage);
  bContinue = node != nullptr;
  if (!node) return 0;

  if (node->xNode && !aborted()) {
    if (bTiffInfo) add_tiff_image_info(node->xNode, answer);
    if (bIclImageInfo) {
      const basItemsList::EngineAnswer icl = basItemsList::AskEngine(engine::RequestName::kIclImageInfo,
                                                                     fileName + "?image=" + std::to_string(nPage));
      if (icl.direct) {
        icl.record.append_root(*node->xNode);  // nothing for an empty answer
      } else if (icl.node) {
        node->xNode->appendChild(icl.node);
      }
    }
  }
  if (nMaxPages > 0 && bContinue && !aborted()) {
    tree->Stat();
    bContinue = tree->nPages < nMaxPages;
  }
  if (bTimeInfo) AddXmlAttribute(node->xNode, "TimeMS", Variant(time_ms_text(page_timer.TimeElapsed(1000))));
  XmlNodePtr element = node->xNode;
  basItemsList::DoCallback(element);
  oNode->cNodes.retire(node->sName, node.get());  // finished: counted, no longer held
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
