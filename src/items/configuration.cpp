// configuration.cpp
//
// ConfigureFromXml: reads the configuration document, gives the object a new
// path tree (whose settings start from their defaults, which also hands the
// engine its settings) and a new front/rear rule set, stores the information
// switches of the "InfoFlags" element and applies the filters as eight lines
// of the settings line language.
//
// All or nothing: the new tree and rule set are put in place for the run of
// the steps and the previous ones are put back when any step fails, so a
// failed call leaves the previous configuration in force.
#include <memory>
#include <string>
#include <string_view>

#include "items/front_rear_name.hpp"
#include "items/ox_items.hpp"
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "util/xml_document.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {

namespace {

// The switches of the "InfoFlags" element, in the order they are read, with
// their defaults and the settings they land in.
struct InfoSwitch {
  const char* attribute;
  const char* default_text;
  bool PageListSpec::*setting;
};

constexpr InfoSwitch kInfoSwitches[] = {
    {"TiffInfo", "-1", &PageListSpec::bTiffInfo},         {"FileInfo", "-1", &PageListSpec::bFileInfo},
    {"Folders", "-1", &PageListSpec::bFolders},           {"IclInfo", "-1", &PageListSpec::bIclInfo},
    {"IclItemInfo", "-1", &PageListSpec::bIclItemInfo},   {"IclImageInfo", "-1", &PageListSpec::bIclImageInfo},
    {"TimeInfo", "0", &PageListSpec::bTimeInfo},
};

// The collected texts of the configuration's elements.
struct Collected {
  std::string PageFilters, BppFilters, SubDirLevels, IncludeFiles, ExcludeFiles, MaxItems, FrontRearMatch,
      ImageInformation, IclInformation, IclMicr;
};

// level_text writes a level count in decimal digits, a minus sign in front
// when negative.
std::string level_text(int32_t levels) { return std::to_string(levels); }

}  // namespace

void OxItems::AddString(const std::shared_ptr<XmlNode>& Node, std::string_view Name, std::string& target,
                        bool bNumeric) {
  if (!Node || text::lower_case(Node->nodeName()) != text::lower_case(Name)) return;
  const std::string value = Node->text();
  if (value.empty()) return;
  if (bNumeric) {
    if (is_numeric(Variant(value))) target = value;
    return;
  }
  if (!target.empty()) target += ';';
  target += value;
}

void OxItems::ParseLine(const std::string& sName, const std::string& sVal) {
  // The success flag of the line is of no interest here.
  oNodes->Spec()->ParseLine(sName + "=" + sVal, oNodes->start);
}

bool OxItems::ConfigureFromXml(const std::string& xmlString) {
  const XmlDocumentPtr document = OpenXml(xmlString);
  if (!document) return false;

  const std::shared_ptr<PathNodes> previous_nodes = oNodes;
  const std::shared_ptr<CFrontRearName> previous_rules = oFrontRear;
  try {
    oNodes = std::make_shared<PathNodes>();

    Collected c;
    if (XmlNodePtr root = document->documentElement()) {
      for (XmlNodePtr child = root->firstChild(); child; child = child->nextSibling()) {
        AddString(child, "PageFilters", c.PageFilters, false);
        AddString(child, "BppFilters", c.BppFilters, false);
        AddString(child, "SubDirLevels", c.SubDirLevels, true);
        AddString(child, "IncludeFiles", c.IncludeFiles, false);
        AddString(child, "ExcludeFiles", c.ExcludeFiles, false);
        AddString(child, "MaxItems", c.MaxItems, true);
        AddString(child, "FrontRearMatch", c.FrontRearMatch, false);
        AddString(child, "ImageInformation", c.ImageInformation, false);
        AddString(child, "IclInformation", c.IclInformation, false);
        AddString(child, "IclMicr", c.IclMicr, false);
      }
    }

    const int32_t levels = c.SubDirLevels.empty() ? 0 : to_long(Variant(c.SubDirLevels));
    if (!c.MaxItems.empty()) (void)to_long(Variant(c.MaxItems));  // read; no further effect

    oFrontRear = std::make_shared<CFrontRearName>();
    oFrontRear->AddRule(text::replace(c.FrontRearMatch, ";", "|"));

    const XmlNodePtr root = document->documentElement();
    for (const InfoSwitch& s : kInfoSwitches) {
      const std::string xpath = std::string("//InfoFlags/@") + s.attribute;
      const std::string value = root ? GetXPathValue(root, xpath, Variant(s.default_text)) : s.default_text;
      const bool on = to_boolean(Variant(value));
      (*oNodes->Spec()).*s.setting = on;  // the first use makes the settings
    }

    ParseLine("Incl", c.IncludeFiles);
    ParseLine("Excl", c.ExcludeFiles);
    ParseLine("MinPdfWidth", "-98765");
    ParseLine("MinPdfHeight", "-98765");
    ParseLine("Pages", c.PageFilters);
    ParseLine("Bpp", c.BppFilters);
    ParseLine("Sub", levels == 0 || levels > 1 ? "1" : "0");
    ParseLine("Levels", level_text(levels));
  } catch (...) {
    oNodes = previous_nodes;
    oFrontRear = previous_rules;
    throw;
  }
  return true;
}

}  // namespace oxitems
