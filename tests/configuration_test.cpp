// configuration_test.cpp
//
// ConfigureFromXml: what each element and switch of the configuration does
// to a build of one small tree (a table of configurations and the files and
// pages they list), the errors with their numbers, sources and texts, and the
// all-or-nothing rule: a failed configuration leaves the previous one in force.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "support/build_fixture.hpp"
#include "support/error_of.hpp"
#include "support/small_stack.hpp"
#include "util/xml_document.hpp"

namespace oxitems {
namespace {

using support::BuildEnvironment;
using support::ScriptedInfo;

constexpr const char* kSwitchesOff =
    R"(<InfoFlags TiffInfo="0" FileInfo="0" IclInfo="0" IclItemInfo="0" IclImageInfo="0"/>)";

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.image_file("a.tif", 3, 1);
    env_.image_file("b.jpg", 1, 24);
    env_.image_file("s/c.tif", 1, 8);
    env_.image_file("s/t/d.tif", 1, 1);
  }

  // outline builds the tree and lists its files and pages, in order, by
  // their paths below the tree ("a.tif", "a.tif?image=1", ...).
  std::string outline(OxItems& items) {
    items.BuildList(env_.root());
    std::string out;
    for (const XmlNodePtr& node : items.docRaw()->selectNodes("//file|//image")) {
      std::string path = node->getAttribute("path").value_or("?");
      if (path.rfind(env_.root() + "/", 0) == 0) path.erase(0, env_.root().size() + 1);
      out += (out.empty() ? "" : " ") + path;
    }
    return out;
  }

  std::string outline_of(const std::string& configuration) {
    OxItems items;
    EXPECT_TRUE(items.ConfigureFromXml(configuration)) << configuration;
    return outline(items);
  }

  BuildEnvironment env_;
};

TEST_F(ConfigurationTest, ElementsBecomeTheBuildsFilters) {
  const std::string all = "a.tif a.tif?image=1 a.tif?image=2 a.tif?image=3 b.jpg b.jpg?image=1 s/c.tif s/c.tif?image=1 "
                          "s/t/d.tif s/t/d.tif?image=1";
  const std::string top = "a.tif a.tif?image=1 a.tif?image=2 a.tif?image=3 b.jpg b.jpg?image=1";
  const std::string two_levels = top + " s/c.tif s/c.tif?image=1";
  static const struct {
    const char* elements;
    std::string expected;
  } cases[] = {
      {"", all},
      {"<PageFilters>1</PageFilters><PageFilters>3</PageFilters>",
       "a.tif a.tif?image=1 a.tif?image=3 b.jpg b.jpg?image=1 s/c.tif s/c.tif?image=1 s/t/d.tif s/t/d.tif?image=1"},
      {"<BppFilters>-24</BppFilters>", "a.tif a.tif?image=1 a.tif?image=2 a.tif?image=3 b.jpg s/c.tif s/c.tif?image=1 s/t/d.tif s/t/d.tif?image=1"},
      {"<BppFilters>-8</BppFilters><BppFilters>-bw</BppFilters>", "a.tif b.jpg b.jpg?image=1 s/c.tif s/t/d.tif"},
      {"<SubDirLevels>1</SubDirLevels>", top},
      {"<SubDirLevels>2</SubDirLevels>", two_levels},
      {"<SubDirLevels>-3</SubDirLevels>", top},
      {"<SubDirLevels>x</SubDirLevels>", all},
      {"<SubDirLevels>2</SubDirLevels><SubDirLevels>x</SubDirLevels>", two_levels},
      {"<SubDirLevels>1.5</SubDirLevels>", two_levels},
      {"<SubDirLevels>2.5</SubDirLevels>", two_levels},
      {"<SubDirLevels>0.5</SubDirLevels>", all},
      {"<SUBDIRLEVELS>1</SUBDIRLEVELS>", top},
      {"<IncludeFiles>*.jpg</IncludeFiles>", "b.jpg b.jpg?image=1"},
      {"<IncludeFiles>*.jpg</IncludeFiles><includefiles>d*</includefiles>", "b.jpg b.jpg?image=1 s/t/d.tif s/t/d.tif?image=1"},
      {"<IncludeFiles>*.tif</IncludeFiles><ExcludeFiles>a*</ExcludeFiles>", "s/c.tif s/c.tif?image=1 s/t/d.tif s/t/d.tif?image=1"},
      {"<IncludeFiles></IncludeFiles><Group><IncludeFiles>*.jpg</IncludeFiles></Group>", all},
      {"<x:IncludeFiles xmlns:x='urn:x'>*.jpg</x:IncludeFiles>", all},
      {"<MaxItems>1</MaxItems><FrontRearMatch>f:r</FrontRearMatch><ImageInformation>x</ImageInformation>", all},
  };
  for (const auto& c : cases) {
    const std::string configuration = std::string("<OxItems>") + kSwitchesOff + c.elements + "</OxItems>";
    EXPECT_EQ(c.expected, outline_of(configuration)) << c.elements;
  }
}

TEST_F(ConfigurationTest, InfoFlagsSwitchTheInformationParts) {
  // What each switch adds, seen on the element of a.tif and its first page.
  const auto parts = [&](const std::string& configuration) {
    OxItems items;
    items.ConfigureFromXml(configuration);
    items.BuildList(env_.path("a.tif"));
    std::string out;
    for (const char* xpath : {"//file/FileInfo", "//file/TiffInfo", "//file/@TimeMS", "//image/TiffImageInfo"}) {
      if (items.docRaw()->selectSingleNode(xpath)) out += std::string(out.empty() ? "" : " ") + xpath;
    }
    return out;
  };
  const std::string defaults = "//file/FileInfo //file/TiffInfo //image/TiffImageInfo";
  static const struct {
    const char* configuration;
    std::string expected;
  } cases[] = {
      {"<OxItems/>", defaults},
      {R"(<OxItems><InfoFlags TimeInfo="true"/></OxItems>)", "//file/FileInfo //file/TiffInfo //file/@TimeMS //image/TiffImageInfo"},
      {R"(<OxItems><InfoFlags TiffInfo="False" FileInfo="0"/></OxItems>)", ""},
      {R"(<OxItems><InfoFlags FileInfo="1"/></OxItems>)", defaults},
      {R"(<OxItems><a><b><InfoFlags TiffInfo="0"/></b></a></OxItems>)", "//file/FileInfo"},
      // Of two elements, the first that carries an attribute wins, attribute by attribute.
      {R"(<OxItems><InfoFlags FileInfo="0"/><InfoFlags TiffInfo="0" FileInfo="-1"/></OxItems>)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, parts(c.configuration)) << c.configuration;
}

TEST_F(ConfigurationTest, AMillionLevelsDeepConfigurationIsReadOnASmallStack) {
  // The pattern's element holds a subtree a million levels deep (its whole
  // text counts) and the switches sit at the bottom of another: read, and
  // the document released, on a host thread of 256 KiB.
  constexpr int kLevels = 1000000;
  std::string configuration = "<OxItems><IncludeFiles>";
  for (int i = 0; i < kLevels; ++i) configuration += "<p>";
  configuration += "*.jpg";
  for (int i = 0; i < kLevels; ++i) configuration += "</p>";
  configuration += "</IncludeFiles>";
  for (int i = 0; i < kLevels; ++i) configuration += "<o>";
  configuration += kSwitchesOff;
  for (int i = 0; i < kLevels; ++i) configuration += "</o>";
  configuration += "</OxItems>";
  // The object is made and used on that thread alone, as a host would.
  int32_t error = -1;
  std::string listed;
  bool tiff_information = true;
  ASSERT_TRUE(support::run_with_stack(256 * 1024, [&] {
    error = support::error_of([&] {
      OxItems items;
      items.ConfigureFromXml(configuration);
      listed = outline(items);
      tiff_information = items.docRaw()->selectSingleNode("//TiffInfo") != nullptr;
    });
  }));
  ASSERT_EQ(0, error);
  EXPECT_EQ("b.jpg b.jpg?image=1", listed);
  EXPECT_FALSE(tiff_information);
}

TEST_F(ConfigurationTest, ErrorsLeaveThePreviousConfigurationInForce) {
  const std::string file = env_.make_file("config.xml");
  {
    std::ofstream out(file, std::ios::trunc);
    out << "<OxItems>" << kSwitchesOff << "<IncludeFiles>*.jpg</IncludeFiles></OxItems>";
  }
  static const struct {
    std::string configuration;
    int32_t number;
    const char* source;
    const char* description_start;
  } cases[] = {
      {"/no/such/config.xml", 1, "OpenXml", "XML file does not exits: /no/such/config.xml"},
      {" <OxItems/>", 1, "OpenXml", "XML file does not exits:  <OxItems/>"},
      {"<OxItems>", 4002, "OpenXml", "Error loading XML: "},
      {"<OxItems><SubDirLevels>3000000000</SubDirLevels></OxItems>", 6, "OxItemsList", "Overflow"},
      {"<OxItems><MaxItems>-3000000000</MaxItems></OxItems>", 6, "OxItemsList", "Overflow"},
      {R"(<OxItems><InfoFlags TiffInfo="yes"/></OxItems>)", 13, "OxItemsList", "Type mismatch"},
      {R"(<OxItems><InfoFlags TimeInfo=""/></OxItems>)", 13, "OxItemsList", "Type mismatch"},
      // A line that fails after an earlier one took effect on the new settings.
      {"<OxItems><IncludeFiles>*.tif</IncludeFiles><PageFilters>99999999999</PageFilters></OxItems>", 6, "OxItemsList",
       "Overflow"},
  };
  OxItems items;
  ASSERT_TRUE(items.ConfigureFromXml(file));
  const std::string configured = outline(items);
  EXPECT_EQ("b.jpg b.jpg?image=1", configured);
  for (const auto& c : cases) {
    try {
      items.ConfigureFromXml(c.configuration);
      ADD_FAILURE() << "no error: " << c.configuration;
    } catch (const Error& e) {
      EXPECT_EQ(c.number, e.number()) << c.configuration;
      EXPECT_EQ(c.source, e.source()) << c.configuration;
      EXPECT_EQ(0u, e.description().rfind(c.description_start, 0)) << e.description();
    }
    EXPECT_EQ(configured, outline(items)) << "after " << c.configuration;
  }
  // Blank text configures nothing and says so.
  EXPECT_FALSE(items.ConfigureFromXml("   "));
  EXPECT_EQ(configured, outline(items));
}

TEST_F(ConfigurationTest, BlankTextLeavesANewObjectUnconfigured) {
  OxItems items;
  EXPECT_FALSE(items.ConfigureFromXml(""));
  try {
    items.BuildList(env_.root());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(91, e.number());
  }
}

TEST_F(ConfigurationTest, EachConfigurationStartsFromTheDefaultsAndSetsTheEngineOnce) {
  OxItems items;
  ScriptedInfo& engine = env_.engine();
  engine.clear_records();
  items.ConfigureFromXml(std::string("<OxItems>") + kSwitchesOff + "<SubDirLevels>1</SubDirLevels></OxItems>");
  EXPECT_EQ((std::vector<std::string>{"OptionA=1", "OptionB=0", "MinPdfHeight=-98765", "MinPdfWidth=-98765"}),
            engine.option_calls());
  items.ConfigureFromXml(std::string("<OxItems>") + kSwitchesOff + "</OxItems>");
  EXPECT_EQ(8u, engine.option_calls().size());
  // Nothing carries over: the level limit of the first configuration is gone.
  EXPECT_NE(std::string::npos, outline(items).find("s/t/d.tif?image=1"));
}

}  // namespace
}  // namespace oxitems
