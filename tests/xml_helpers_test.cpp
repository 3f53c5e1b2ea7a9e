// Tests of the XML helper operations: OpenXml's inputs and its two errors
// with their exact texts, the empty-value and "X" rules of the adding
// operations, exact-case comparisons, copying between documents, and the
// reference errors for documents where an element is needed, and documents
// changed through the helpers reading exactly like their own markup re-parsed.
#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "oxitems/error.hpp"
#include "oxitems/regional_settings.hpp"
#include "oxitems/variant.hpp"
#include "util/persist_col.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

struct Failure {
  int32_t number = 0;
  std::string source;
  std::string description;
};

Failure failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.number(), e.source(), e.description()};
  }
  return {};
}

XmlDocumentPtr open(const std::string& text) {
  XmlDocumentPtr doc = OpenXml(text);
  EXPECT_NE(nullptr, doc) << text;
  return doc;
}

class XmlHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    set_regional_settings(RegionalSettings::united_states());
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string full = scratch_.file(name);
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }
  support::ScratchFolder scratch_{"oxitems-xmlh"};
  const std::string& root_ = scratch_.path();
};

TEST_F(XmlHelpers, CreateXml) {
  XmlDocumentPtr doc = CreateXml("OxImageList");
  EXPECT_EQ(std::string(kDeclaration) + "<OxImageList/>", doc->xml());
  EXPECT_EQ("OxImageList", doc->selectSingleNode("/OxImageList")->nodeName());
  // Names that are no element names give no document element, and never markup.
  for (const char* bad : {"1list", "a b='1'", "x><y", ""}) {
    XmlDocumentPtr d = CreateXml(bad);
    EXPECT_EQ(nullptr, d->documentElement()) << bad;
    EXPECT_EQ(kDeclaration, d->xml()) << bad;
  }
}

TEST_F(XmlHelpers, OpenXmlInputsAndErrors) {
  const std::string good_file = write("cfg.xml", "<cfg><MaxItems>5</MaxItems></cfg>");
  const std::string bad_file = write("bad.xml", "<cfg>\n<MaxItems>5</cfg>");
  const std::string cp1252_file = write("cp.xml", "<?xml version='1.0' encoding='windows-1252'?><cfg>\x80</cfg>");
  static const struct {
    std::string source;
    bool gives_document;
    int32_t number;
    const char* description_start;
  } cases[] = {
      {"", false, 0, ""},
      {"   ", false, 0, ""},
      {"<cfg/>", true, 0, ""},
      {good_file, true, 0, ""},
      {"\t", false, 1, "XML file does not exits: \t"},
      {" <cfg/>", false, 1, "XML file does not exits:  <cfg/>"},
      {root_, false, 1, ""},  // a folder is no file
      {root_ + "/none.xml", false, 1, ""},
      {"<cfg>", false, 4002, "Error loading XML: \r\nReason: "},
      {"<a/><b/>", false, 4002, "Error loading XML: \r\nReason: "},
      {bad_file, false, 4002, "Error loading XML: \r\nReason: "},
      {cp1252_file, false, 4002, "Error loading XML: \r\nReason: The declared encoding 'windows-1252'"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc;
    const Failure f = failure_of([&] { doc = OpenXml(c.source); });
    EXPECT_EQ(c.number, f.number) << c.source;
    EXPECT_EQ(c.gives_document, doc != nullptr) << c.source;
    if (c.number == 0) continue;
    EXPECT_EQ("OpenXml", f.source) << c.source;
    const std::string start = c.number == 1 ? "XML file does not exits: " + c.source : c.description_start;
    EXPECT_EQ(start, f.description.substr(0, start.size())) << c.source;
    if (c.number == 1) {
      EXPECT_EQ(start, f.description) << c.source;
    }
  }
  EXPECT_EQ("5", GetXPathValue(open(good_file), "//MaxItems", ""));
}

TEST_F(XmlHelpers, ParseErrorDescriptionLayout) {
  const Failure f = failure_of([] { OpenXml("<r>\n<a x='1' x='2'/></r>"); });
  ASSERT_EQ(4002, f.number);
  const std::string reason_start = "Error loading XML: \r\nReason: Duplicate attribute 'x'";
  EXPECT_EQ(reason_start, f.description.substr(0, reason_start.size()));
  // The reason ends with its own line break, straight before the source part.
  const std::string tail = ".\r\nXML-Source (line/char 2/10): '<a x='1' x='2'/></r>'";
  ASSERT_GE(f.description.size(), tail.size());
  EXPECT_EQ(tail, f.description.substr(f.description.size() - tail.size())) << f.description;
}

TEST_F(XmlHelpers, GetXPathValue) {
  // Names are matched as written: a default namespace changes nothing.
  XmlDocumentPtr doc =
      open("<cfg xmlns='urn:c'><InfoFlags TiffInfo='0'/><Name> n </Name><T>text</T></cfg>");
  static const struct {
    const char* xpath;
    Variant def;
    const char* expected;
  } cases[] = {
      {"//InfoFlags/@TiffInfo", Variant("-1"), "0"},
      {"//InfoFlags/@FileInfo", Variant("-1"), "-1"},
      {"//Name", Variant(""), "n"},
      {"//T/text()", Variant("dflt"), "dflt"},  // a text node gives the default
      {"//Missing", Variant(int32_t{0}), "0"},
      {"//Missing", Variant(2.5), "2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, GetXPathValue(doc, c.xpath, c.def)) << c.xpath;
  EXPECT_EQ(91, failure_of([] { GetXPathValue(nullptr, "a", ""); }).number);
}

TEST_F(XmlHelpers, GetTextValueAndGetXmlNodeValue) {
  XmlDocumentPtr doc = open(
      "<r><mixed>  lead<e/>second</mixed><only><e/></only><cd><![CDATA[c]]></cd>"
      "<pad>  a b  </pad><v a=\" &#9;v&#9; \"/><t>&#9; x </t></r>");
  EXPECT_EQ("  lead", GetTextValue(doc->selectSingleNode("//mixed"), ""));
  EXPECT_EQ("d", GetTextValue(doc->selectSingleNode("//only"), "d"));
  EXPECT_EQ("d", GetTextValue(doc->selectSingleNode("//cd"), "d"));
  EXPECT_EQ("7", GetTextValue(nullptr, int32_t{7}));

  static const struct {
    const char* xpath;
    const char* expected;
  } cases[] = {
      {"//pad", "a b"},
      {"//v/@a", "\tv\t"},      // blanks go, TABs stay
      {"//t/text()", "\t x"},
      {"//mixed", "leadsecond"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, to_text(GetXmlNodeValue(doc, c.xpath, ""))) << c.xpath;
  // Nothing selected: the default itself, of its own type.
  const Variant def = GetXmlNodeValue(doc, "//missing", Variant(int32_t{5}));
  EXPECT_EQ(Variant::Type::Long, def.type());
  EXPECT_EQ(5, def.long_value());
  EXPECT_EQ("", to_text(GetXmlNodeValue(doc, "//missing", "")));
}

TEST_F(XmlHelpers, AddXmlNodeRules) {
  XmlDocumentPtr doc = CreateXml("OxImageList");
  XmlNodePtr root = doc->documentElement();
  static const struct {
    const char* value;
    const char* markup;  // "" when nothing is added
  } cases[] = {
      {"", ""},
      {"0", "<Size>0</Size>"},
      {"X", "<Size/>"},
      {"x", "<Size>x</Size>"},
      {" X", "<Size> X</Size>"},
  };
  for (const auto& c : cases) {
    std::string value = c.value;
    XmlNodePtr made = AddXmlNode(root, "Size", value);
    EXPECT_EQ(std::string(c.markup), made ? made->xml() : std::string()) << c.value;
    EXPECT_EQ(std::string(c.value) == "X" ? "" : c.value, value) << c.value;
    Variant held = Variant(c.value);
    XmlNodePtr again = AddXmlNode(root, "Size", held);
    EXPECT_EQ(std::string(c.markup), again ? again->xml() : std::string()) << c.value;
    EXPECT_EQ(std::string(c.value) == "X" ? "" : c.value, to_text(held)) << c.value;
  }
  EXPECT_EQ(8u, root->childNodes().size());
  EXPECT_EQ("<n>0</n>", AddXmlNode(root, "n", Variant(int32_t{0}))->xml());
  EXPECT_EQ(nullptr, AddXmlNode(root, "n", Variant()));
  EXPECT_EQ(err::kXmlInvalidName, failure_of([&] { AddXmlNode(root, "bad name", Variant("v")); }).number);
}

TEST_F(XmlHelpers, AElementIsNeededWhereOneIsMade) {
  XmlDocumentPtr doc = CreateXml("r");
  const std::vector<std::function<void(const XmlNodePtr&)>> calls = {
      [](const XmlNodePtr& n) { AddXmlEmptyNode(n, "e"); },
      [](const XmlNodePtr& n) { AddXmlNode(n, "e", Variant("v")); },
      [](const XmlNodePtr& n) { AddXmlAttribute(n, "a", Variant("v")); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(91, failure_of([&] { calls[i](doc); }).number) << i;
    EXPECT_EQ(91, failure_of([&] { calls[i](nullptr); }).number) << i;
  }
  EXPECT_EQ(std::string(kDeclaration) + "<r/>", doc->xml());
  XmlNodePtr empty = AddXmlEmptyNode(doc->documentElement(), "e");
  EXPECT_EQ("<e/>", empty->xml());
}

TEST_F(XmlHelpers, AddXmlAttributeAddsOrReplaces) {
  XmlDocumentPtr doc = open("<r><file images='2' path='/p'/></r>");
  XmlNodePtr file = doc->selectSingleNode("//file");
  XmlNodePtr made = AddXmlAttribute(file, "images", Variant(int32_t{3}));
  EXPECT_EQ("3", made->nodeValue());
  EXPECT_EQ("<file images=\"3\" path=\"/p\"/>", file->xml());
  EXPECT_EQ(nullptr, AddXmlAttribute(file, "images", ""));
  EXPECT_EQ(nullptr, AddXmlAttribute(file, "path", Variant()));
  EXPECT_EQ("<file images=\"3\" path=\"/p\"/>", file->xml());
  AddXmlAttribute(file, "icl", "1");
  EXPECT_EQ("<file images=\"3\" path=\"/p\" icl=\"1\"/>", file->xml());
}

// The attribute is set in place, but the checks keep their order: the name
// first, then the node that must be an element; the handle returned reads and
// writes the element's attribute.
TEST_F(XmlHelpers, AddXmlAttributeChecksInOrderAndReturnsABoundHandle) {
  XmlDocumentPtr doc = open("<r a='1'>text</r>");
  XmlNodePtr root = doc->documentElement();
  XmlNodePtr text = root->firstChild();
  XmlNodePtr attribute = root->getAttributeNode("a");
  static const struct {
    int which;  // 0 the element, 1 its text, 2 its attribute
    const char* name;
    int32_t error;
  } cases[] = {
      {0, "bad name", err::kXmlInvalidName}, {1, "bad name", err::kXmlInvalidName},
      {1, "b", 91},                          {2, "b", 91},
      {0, "b", 0},
  };
  for (const auto& c : cases) {
    const XmlNodePtr& target = c.which == 0 ? root : c.which == 1 ? text : attribute;
    EXPECT_EQ(c.error, failure_of([&] { AddXmlAttribute(target, c.name, Variant("v")); }).number)
        << c.which << " " << c.name;
  }
  XmlNodePtr made = AddXmlAttribute(root, "a", Variant(std::string("x\0y", 3)));
  EXPECT_EQ("x", made->nodeValue());
  made->setNodeValue("z");
  EXPECT_EQ("<r a=\"z\" b=\"v\">text</r>", root->xml());
  EXPECT_TRUE(made->isSameNode(root->getAttributeNode("a")));
}

// Elements go straight into their parent, with the checks in their order:
// the name first, then a parent that can hold elements.
TEST_F(XmlHelpers, AddXmlNodeChecksInOrderAndAppendsInPlace) {
  XmlDocumentPtr doc = open("<r a='1'>text</r>");
  XmlNodePtr root = doc->documentElement();
  XmlNodePtr text = root->firstChild();
  XmlNodePtr attribute = root->getAttributeNode("a");
  static const struct {
    int which;  // 0 the element, 1 its text, 2 its attribute
    const char* name;
    int32_t error;
  } cases[] = {
      {0, "bad name", err::kXmlInvalidName}, {1, "bad name", err::kXmlInvalidName},
      {1, "e", err::kXmlHierarchy},          {2, "e", err::kXmlHierarchy},
  };
  for (const auto& c : cases) {
    const XmlNodePtr& target = c.which == 0 ? root : c.which == 1 ? text : attribute;
    EXPECT_EQ(c.error, failure_of([&] { AddXmlNode(target, c.name, Variant("v")); }).number)
        << c.which << " " << c.name;
    EXPECT_EQ(c.error, failure_of([&] { AddXmlEmptyNode(target, c.name); }).number)
        << c.which << " " << c.name;
  }
  XmlNodePtr made = AddXmlNode(root, "e", Variant(std::string("x\0y", 3)));
  AddXmlNode(root, "z", Variant(std::string("\0y", 2)));  // a text node, empty
  AddXmlEmptyNode(root, "f");
  EXPECT_EQ("<r a=\"1\">text<e>x</e><z></z><f/></r>", root->xml());
  EXPECT_TRUE(made->isSameNode(root->selectSingleNode("e")));
  EXPECT_TRUE(made->parentNode()->isSameNode(root));
}

TEST_F(XmlHelpers, CloneXmlAttributesComparesNamesExactly) {
  XmlDocumentPtr from = open("<f path='/a' images='2' note='' Path2='x'/>");
  static const struct {
    const char* name;
    const char* markup;
  } cases[] = {
      {"", "<t path=\"/a\" images=\"2\" Path2=\"x\"/>"},
      {"path", "<t path=\"/a\"/>"},
      {"Path", "<t/>"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr to = CreateXml("t");
    CloneXmlAttributes(to->documentElement(), from->documentElement(), c.name);
    EXPECT_EQ(c.markup, to->documentElement()->xml()) << c.name;
  }
  // Existing attributes of the target are replaced, not doubled.
  XmlDocumentPtr to = open("<t images='9' keep='k'/>");
  CloneXmlAttributes(to->documentElement(), from->documentElement(), "");
  EXPECT_EQ("<t images=\"2\" keep=\"k\" path=\"/a\" Path2=\"x\"/>", to->documentElement()->xml());
}

TEST_F(XmlHelpers, CloneXmlChildNodesDeepAndShallowAcrossDocuments) {
  XmlDocumentPtr from = open("<b><x n='1'><y>1</y></x>text<x n='2'><y>2</y></x><z/></b>");
  static const struct {
    const char* xpath;
    bool deep;
    const char* markup;
  } cases[] = {
      {"*", true, "<a><x n=\"1\"><y>1</y></x><x n=\"2\"><y>2</y></x><z/></a>"},
      {"*", false, "<a><x n=\"1\"/><x n=\"2\"/><z/></a>"},
      {"x[@n='2']", true, "<a><x n=\"2\"><y>2</y></x></a>"},
      {"nothing", true, "<a/>"},
  };
  const std::string before = from->xml();
  for (const auto& c : cases) {
    XmlDocumentPtr to = CreateXml("a");
    CloneXmlChildNodes(to->documentElement(), from->documentElement(), c.xpath, c.deep);
    EXPECT_EQ(c.markup, to->documentElement()->xml()) << c.xpath << " " << c.deep;
    // Copies are whole nodes of the target, found by its own selections.
    EXPECT_EQ(to->selectNodes("//x").size(), to->documentElement()->selectNodes("x").size());
  }
  EXPECT_EQ(before, from->xml());
  // Within one document too, and the source keeps no clone behind.
  XmlNodePtr z = from->selectSingleNode("//z");
  CloneXmlChildNodes(z, from->documentElement(), "x", false);
  EXPECT_EQ("<z><x n=\"1\"/><x n=\"2\"/></z>", z->xml());
  EXPECT_EQ(4u, from->selectNodes("//x").size());
}

TEST_F(XmlHelpers, RemoveNodesAndRemoveAttrib) {
  XmlDocumentPtr doc = open("<r><format>a</format><k/><format>b</format><d><format>c</format></d></r>");
  XmlNodePtr r = doc->documentElement();
  EXPECT_EQ("", RemoveNodes(r, "format"));
  EXPECT_EQ("<r><k/><d><format>c</format></d></r>", r->xml());
  EXPECT_EQ("", RemoveNodes(r, "nothing"));
  // A node beyond the direct children fails; those before it are gone already.
  XmlNodePtr k = doc->selectSingleNode("//k");
  AddXmlNode(k, "format", Variant("e"));
  EXPECT_EQ(err::kXmlHierarchy, failure_of([&] { RemoveNodes(k, "//format"); }).number);
  EXPECT_EQ("<r><k/><d><format>c</format></d></r>", r->xml());

  XmlDocumentPtr answer = open("<TiffInfo index='0' other='1'/>");
  RemoveAttrib(answer->documentElement(), "index");
  RemoveAttrib(answer->documentElement(), "index");
  RemoveAttrib(answer->documentElement(), "Other");
  EXPECT_EQ("<TiffInfo other=\"1\"/>", answer->documentElement()->xml());
}

// Nodes that are not elements have no attribute map to change, and an
// attribute's text child is its value.
TEST_F(XmlHelpers, HelpersOnNodesThatAreNotElements) {
  XmlDocumentPtr doc = open("<r a='1'>t<!--c--><![CDATA[d]]><?p x?></r>");
  static const struct {
    const char* xpath;  // from the document element; "" is the document
    const char* text_value;
  } cases[] = {
      {"", "def"},         {"text()", "def"},       {"comment()", "def"},
      {"node()[3]", "def"}, {"processing-instruction()", "def"}, {"@a", "1"},
  };
  const std::string before = doc->xml();
  for (const auto& c : cases) {
    const XmlNodePtr node = *c.xpath ? doc->documentElement()->selectSingleNode(c.xpath) : XmlNodePtr(doc);
    ASSERT_NE(nullptr, node) << c.xpath;
    EXPECT_EQ(91, failure_of([&] { RemoveAttrib(node, "a"); }).number) << c.xpath;
    EXPECT_EQ(91, failure_of([&] { AddXmlAttribute(node, "a", Variant("2")); }).number) << c.xpath;
    EXPECT_EQ(nullptr, AddXmlAttribute(node, "a", Variant(""))) << c.xpath;  // nothing to add: no error
    EXPECT_EQ(c.text_value, GetTextValue(node, "def")) << c.xpath;
  }
  EXPECT_EQ(before, doc->xml());
}

// Memory that runs out while a text is parsed fails with error 7, through
// the document layer and through OpenXml alike, never as a parse error.
TEST_F(XmlHelpers, ParserOutOfMemoryIsErrorSeven) {
  const pugi::allocation_function allocate = pugi::get_memory_allocation_function();
  const pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
  XmlDocumentPtr doc = XmlDocument::create();
  const std::string file = write("big.xml", "<r><a/></r>");
  pugi::set_memory_management_functions([](size_t) -> void* { return nullptr; }, deallocate);
  const Failure from_layer = failure_of([&] { doc->loadXML("<r><a/></r>"); });
  const Failure from_text = failure_of([&] { OpenXml("<r><a/></r>"); });
  const Failure from_file = failure_of([&] { OpenXml(file); });
  pugi::set_memory_management_functions(allocate, deallocate);
  for (const Failure& f : {from_layer, from_text, from_file}) {
    EXPECT_EQ(7, f.number);
    EXPECT_EQ("Out of memory", f.description);
  }
  // With memory back, the same texts load.
  EXPECT_TRUE(doc->loadXML("<r><a/></r>"));
  EXPECT_EQ("r", OpenXml(file)->documentElement()->nodeName());
}

// A changed document answers every selection exactly as the document parsed
// from its own markup does: removed, created and cloned nodes that handles
// still reach are seen nowhere, neither in results nor in positions and
// counts, and a held node's own selections see its subtree as a document of
// its own would.
TEST_F(XmlHelpers, ChangedDocumentsReadLikeTheirOwnMarkupReparsed) {
  struct Changed {
    XmlDocumentPtr doc;
    XmlNodePtr held;  // a removed, created or cloned node kept by a handle, or null
  };
  static const struct {
    const char* what;
    std::function<Changed()> change;
  } cases[] = {
      {"element created and appended",
       [] {
         XmlDocumentPtr d = CreateXml("r");
         std::string v = "1";
         AddXmlNode(d->documentElement(), "a", v);
         return Changed{d, nullptr};
       }},
      {"element created, not appended",
       [] {
         XmlDocumentPtr d = open("<r><a>1</a></r>");
         XmlNodePtr e = d->createElement("a");
         e->appendChild(d->createElement("b"));
         return Changed{d, e};
       }},
      {"second a removed, no handle kept",
       [] {
         XmlDocumentPtr d = open("<r><a>1</a><a>2</a></r>");
         RemoveNodes(d->documentElement(), "a[2]");
         return Changed{d, nullptr};
       }},
      {"second a removed, handle kept",
       [] {
         XmlDocumentPtr d = open("<r><a>1</a><a>2<b/></a></r>");
         XmlNodePtr a = d->documentElement()->removeChild(d->selectSingleNode("//a[2]"));
         return Changed{d, a};
       }},
      {"document element removed and another appended",
       [] {
         XmlDocumentPtr d = open("<!--c--><r><a>1</a></r><?p x?>");
         XmlNodePtr r = d->removeChild(d->documentElement());
         d->appendChild(d->createElement("a"));
         return Changed{d, r};
       }},
      {"element cloned, one copy appended",
       [] {
         XmlDocumentPtr d = open("<r><a>1<b/></a></r>");
         XmlNodePtr a = d->selectSingleNode("//a");
         XmlNodePtr kept = a->cloneNode(true);
         d->documentElement()->appendChild(a->cloneNode(false));
         return Changed{d, kept};
       }},
      {"text set over children a handle reaches",
       [] {
         XmlDocumentPtr d = open("<r><a>1<b><a/></b></a><a>2</a></r>");
         XmlNodePtr b = d->selectSingleNode("//b");
         d->selectSingleNode("//a")->setText("x");
         return Changed{d, b};
       }},
      {"held node appended back, then another removed",
       [] {
         XmlDocumentPtr d = open("<r><a>1</a><b/></r>");
         XmlNodePtr a = d->documentElement()->removeChild(d->selectSingleNode("//a"));
         d->selectSingleNode("//b")->appendChild(a);
         return Changed{d, d->documentElement()->removeChild(d->selectSingleNode("//b"))};
       }},
      {"many removed while their node list lives",
       [] {
         std::string text = "<r>";
         for (int i = 1; i <= 40; ++i) text += "<a>" + std::to_string(i) + "<b/></a>";
         XmlDocumentPtr d = open(text + "</r>");
         XmlNodePtr last = d->selectSingleNode("//a[last()]");
         RemoveNodes(d->documentElement(), "a[position() mod 2 = 0]");
         return Changed{d, last};
       }},
      {"list reader's store",
       [] { return Changed{CPersistCol().ReadToXml("a;b"), nullptr}; }},
  };
  static const char* const selections[] = {
      "/*", "//*", "node()", "//node()", "/*/node()", "(//a)[last()]", "//*[last()]",
      "//a[1]", "(//*)[position() = 2]", "/*[count(//a) = 1]", "//*[count(*) = 0]",
  };
  const auto texts = [](const XmlNodeList& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n->nodeName() + "=" + n->xml());
    return out;
  };
  // Compares `changed` with `reparsed`, the same content freshly parsed.
  const auto compare = [&](const XmlNodePtr& changed, const XmlNodePtr& reparsed, const std::string& what) {
    for (const char* xpath : selections) {
      EXPECT_EQ(texts(reparsed->selectNodes(xpath)), texts(changed->selectNodes(xpath))) << what << ": " << xpath;
      // count() inside an expression agrees with the size of the list.
      const std::string counted = "self::node()[count(" + std::string(xpath) + ") = " +
                                  std::to_string(reparsed->selectNodes(xpath).size()) + "]";
      EXPECT_EQ(1u, changed->selectNodes(counted).size()) << what << ": " << counted;
    }
  };
  for (const auto& c : cases) {
    const Changed changed = c.change();
    const std::string markup = changed.doc->xml();
    XmlDocumentPtr reparsed = XmlDocument::create();
    ASSERT_TRUE(reparsed->loadXML(markup)) << c.what << ": " << markup;
    EXPECT_EQ(markup, reparsed->xml()) << c.what;
    compare(changed.doc, reparsed, c.what);
    // A copy of every element child of the document is whole XML.
    XmlDocumentPtr from_changed = CreateXml("t");
    XmlDocumentPtr from_reparsed = CreateXml("t");
    CloneXmlChildNodes(from_changed->documentElement(), changed.doc, "*", true);
    CloneXmlChildNodes(from_reparsed->documentElement(), reparsed, "*", true);
    EXPECT_EQ(from_reparsed->xml(), from_changed->xml()) << c.what;
    if (!changed.held) continue;
    // The held node's selections see its own subtree, as a document of its own.
    XmlDocumentPtr alone = XmlDocument::create();
    ASSERT_TRUE(alone->loadXML(changed.held->xml())) << c.what;
    compare(changed.held, alone->documentElement(), std::string(c.what) + " (held)");
  }
}

}  // namespace
}  // namespace oxitems
