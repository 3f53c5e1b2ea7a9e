// page_list_spec_lines.cpp
//
// The line language of the build settings: one "Tag=value"
// line at a time changes the settings (filters, ranges, depths, limits) or,
// for "Path=" and "File=", starts the walk of a source. Also the small text
// operations the lines stand on (SubToken, SubTokenCol, SplitToCollection)
// and AddNode, through which the walk adds nodes to the tree.
//
// Lines are read once per configuration; nothing here runs per file.
#include <string>
#include <string_view>

#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "items/source_items.hpp"
#include "oxitems/variant.hpp"
#include "runtime/number_text.hpp"
#include "runtime/text.hpp"
#include "runtime/thread_state.hpp"
#include "util/persist_col.hpp"

namespace oxitems {

namespace {

// The flags argument every list-text read of the component passes.
constexpr int32_t kReaderFlags = 3;

// Sub= words. Anything else leaves bSub as it is.
void apply_sub(PageListSpec& spec, const std::string& value) {
  const std::string word = text::lower_case(value);
  if (word == "1" || word == "yes" || word == "true") {
    spec.bSub = true;
  } else if (word == "0" || word == "no" || word == "false") {
    spec.bSub = false;
  }
}

// MinPdfWidth= / MinPdfHeight=: a numeric value is stored as it is; 6 when it
// lies outside the range of a double. Other text is ignored.
void apply_float(double& setting, const std::string& value) {
  if (is_numeric_text(value)) setting = to_double(Variant(value));
}

// Bpp= items: the plain forms accept a depth, the minus forms refuse it.
void apply_depths(PageListSpec& spec, const OrderedList<std::string>& items) {
  static const struct {
    const char* accept;
    const char* accept_word;
    const char* refuse;
    const char* refuse_word;
    bool PageListSpec::*flag;
  } kDepths[] = {
      {"1", "bw", "-1", "-bw", &PageListSpec::bBw},
      {"8", "gs", "-8", "-gs", &PageListSpec::bGs},
      {"24", "color", "-24", "-color", &PageListSpec::bColor},
  };
  for (const std::string& item : items) {
    const std::string word = text::lower_case(item);
    for (const auto& depth : kDepths) {
      if (word == depth.accept || word == depth.accept_word) {
        spec.*depth.flag = true;
      } else if (word == depth.refuse || word == depth.refuse_word) {
        spec.*depth.flag = false;
      }
    }
  }
}

// Levels= and the three Max...= limits: "*" or "-" lift the limit, a number
// sets it (rounded, 6 outside the 32-bit range, the earlier value kept), other
// items are ignored. The last effective item wins.
void apply_limit(int32_t& setting, const OrderedList<std::string>& items) {
  for (const std::string& item : items) {
    if (item == "*" || item == "-") {
      setting = 0;
    } else if (is_numeric_text(item)) {
      setting = to_long(Variant(item));
    }
  }
}

void append_all(OrderedList<std::string>& list, const OrderedList<std::string>& items) {
  for (const std::string& item : items) list.add(item);
}

}  // namespace

std::shared_ptr<PathNode> PageListSpec::AddNode(std::shared_ptr<PathNode> oParent,
                                                const std::string& oName, int32_t eType) {
  std::shared_ptr<PathNodes> tree = oPathNodes.lock();
  if (!tree) return nullptr;
  return tree->AddPathNode(std::move(oParent), oName, eType);
}

std::string PageListSpec::SubToken(const std::string& sLine, const std::string& sTag) {
  const std::string line = text::trim(sLine);
  const int32_t tag_length = text::char_count(sTag);
  if (text::lower_case(text::left(line, tag_length)) != text::lower_case(sTag)) return "";
  return text::mid(line, tag_length + 1);
}

OrderedList<std::string> PageListSpec::SubTokenCol(const std::string& sLine, const std::string& sTag) {
  OrderedList<std::string> items;
  const std::string value = SubToken(sLine, sTag);
  if (!value.empty()) {
    CPersistCol reader;
    reader.ReadCollectionFmt(Variant(value), items, CPersistCol::kFormatDelimited, ";",
                             CPersistCol::kIndexedPlain, kReaderFlags);
  }
  return items;
}

void PageListSpec::SplitToCollection(const std::string& text, OrderedList<std::string>& list,
                                     const std::string& sSep, bool bClean) {
  const auto take = [&](std::string_view piece) {
    const std::string item = text::trim(piece);
    if (bClean && (item == "clean" || item == "empty" || item == "clear")) {
      list.clear();
    } else if (!item.empty()) {
      list.add(item);
    }
  };
  // Without a separator the whole text is one item.
  if (sSep.empty()) {
    take(text);
    return;
  }
  std::string_view rest = text;
  for (size_t at = rest.find(sSep); at != std::string_view::npos; at = rest.find(sSep)) {
    take(rest.substr(0, at));
    rest.remove_prefix(at + sSep.size());
  }
  take(rest);
}

bool PageListSpec::ParseLine(const std::string& sLine, std::shared_ptr<PathNode> oNode) {
  // Comments and "exit" are recognised on the untrimmed line.
  if (!sLine.empty() && (sLine[0] == '#' || sLine[0] == ';' || sLine[0] == '/')) return true;
  if (text::lower_case(text::left(sLine, 4)) == "exit") return false;

  // A tag must begin the trimmed line and no tag begins another, so the
  // first tag with a value is the only one the line can carry. A tag with
  // an empty value changes nothing.
  std::string value;
  if (!(value = SubToken(sLine, "Sub=")).empty()) {
    apply_sub(*this, value);
  } else if (!(value = SubToken(sLine, "Pages=")).empty()) {
    ParsePageSpec(cPagesStart, cPagesEnd, value);
  } else if (!(value = SubToken(sLine, "MinPdfWidth=")).empty()) {
    apply_float(dMinPdfWidth, value);
  } else if (!(value = SubToken(sLine, "MinPdfHeight=")).empty()) {
    apply_float(dMinPdfHeight, value);
  } else if (!(value = SubToken(sLine, "PrefixSkip=")).empty()) {
    SplitToCollection(value, cPrefixSkip, ";", true);
  } else if (!(value = SubToken(sLine, "SuffixSkip=")).empty()) {
    SplitToCollection(value, cSuffixSkip, ";", true);
  } else if (!SubToken(sLine, "Bpp=").empty()) {
    apply_depths(*this, SubTokenCol(sLine, "Bpp="));
  } else if (!SubToken(sLine, "Levels=").empty()) {
    apply_limit(nLevelLimit, SubTokenCol(sLine, "Levels="));
  } else if (!SubToken(sLine, "MaxDirs=").empty()) {
    apply_limit(nMaxDirs, SubTokenCol(sLine, "MaxDirs="));
  } else if (!SubToken(sLine, "MaxFiles=").empty()) {
    apply_limit(nMaxFiles, SubTokenCol(sLine, "MaxFiles="));
  } else if (!SubToken(sLine, "MaxPages=").empty()) {
    apply_limit(nMaxPages, SubTokenCol(sLine, "MaxPages="));
  } else if (!SubToken(sLine, "Incl=").empty()) {
    append_all(cIncl, SubTokenCol(sLine, "Incl="));
  } else if (!SubToken(sLine, "Excl=").empty()) {
    append_all(cExcl, SubTokenCol(sLine, "Excl="));
  } else if (!SubToken(sLine, "Path=").empty()) {
    // Each folder of the line under a new folder node of oNode; the test is
    // made once, before the first item.
    if (bContinue && current_thread_state().gAborted == 0) {
      for (const std::string& item : SubTokenCol(sLine, "Path=")) walk_path_item(*this, item, oNode);
    }
  } else if (!SubToken(sLine, "File=").empty()) {
    // Each file (or "file?page") of the line under a new file (or root) node
    // of oNode, on the same condition.
    if (bContinue && current_thread_state().gAborted == 0) {
      for (const std::string& item : SubTokenCol(sLine, "File=")) process_file_item(*this, item, oNode, true);
    }
  }
  return true;
}

}  // namespace oxitems
