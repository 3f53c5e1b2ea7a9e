// Tests of the XML document layer: well-formedness (including what pugixml
// lets through), parse-error records, text content, node identity and
// lifetimes across removal, XPath from detached copies, copying between
// documents, and markup text that always re-parses.
#include <gtest/gtest.h>

#include "support/scratch_folder.hpp"
#include <pugixml.hpp>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "util/xml_document.hpp"
#include "support/blocking_open.hpp"
#include "support/error_of.hpp"
#include "support/small_stack.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

XmlDocumentPtr parse(std::string_view text) {
  XmlDocumentPtr doc = XmlDocument::create();
  EXPECT_TRUE(doc->loadXML(text)) << text << "\n" << doc->parseError().reason;
  return doc;
}

std::vector<std::string> names(const XmlNodeList& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n->nodeName() + "=" + n->text());
  return out;
}

class TempFolder : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string full = scratch_.file(name);
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }
  support::ScratchFolder scratch_{"oxitems-xml"};
  const std::string& root_ = scratch_.path();
};

TEST(XmlDocument, WellFormedAndMalformedTexts) {
  static const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"<a/>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
      {"\xEF\xBB\xBF<a/>", true},
      {"  \r\n<a/>\n", true},
      {"<!-- before --><a x='1' y=\"2\">t &amp; &lt;&gt;&quot;&apos; &#65;&#x42;</a><!-- after -->", true},
      {"<a><![CDATA[& < ]] &nbsp;]]></a>", true},
      {"<a><!-- & &nbsp; --><?pi & ?></a>", true},
      {"<!DOCTYPE a [<!ENTITY e \"&#38;x\">]><a/>", true},
      {"<a>\t\xE2\x82\xAC</a>", true},
      // nothing, text, or markup that pugixml rejects itself
      {"", false},
      {"   ", false},
      {"a;b;c", false},
      {"<a>", false},
      {"<a></b>", false},
      {"<a b=1/>", false},
      {"<a/></a>", false},
      // what pugixml lets through
      {"<a/><b/>", false},
      {"<a/>tail", false},
      {"<a/>x", false},
      {"lead<a/>", false},
      {"<a/><![CDATA[x]]>", false},
      {"<a x='1' x='2'/>", false},
      {"<a x='1<'/>", false},
      {"<a x=\"1<?\" x=\"2\"/>", false},  // the "<" hid the second x from the quick test
      {"<a x='a&lt;b' y=\"'<'\"/>", false},
      {"<a x='a&lt;b'/>", true},
      {"<a>x=\"<b/>\"</a>", true},
      {"<\xC3\xA9t\xC3\xA9 \xC3\xA9=\"1\"><?\xC3\xA9 x?></\xC3\xA9t\xC3\xA9>", true},
      {"<a\xFF/>", false},
      {"<a\xC3\x97/>", false},  // U+00D7 is no name character
      {"<a p\xCA=\"1\" p\xCB=\"2\"/>", false},  // both names would be written as p U+FFFD
      {"<a><?p\xFF x?></a>", false},
      {"<a><b p='1' q='2' r='3' s='4' t='5' u='6' v='7' w='8' x='9' p='10'/></a>", false},
      {"<a>&nbsp;</a>", false},
      {"<a v='&bogus;'/>", false},
      {"<a>fish & chips</a>", false},
      {"<a>&#0;</a>", false},
      {"<a>&#xFFFE;</a>", false},
      {"<a>&#;</a>", false},
      {"<a>\x01</a>", false},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
      // what XML 1.0 forbids and pugixml takes in
      {"<a>x]]>y</a>", false},
      {"<a><![CDATA[x]]>]]></a>", false},
      {"<a x=']]>'><![CDATA[]]]]><!--]]>--></a>", true},
      {"<a><!-- a -- b --></a>", false},
      {"<a><!-- a ---></a>", false},
      {"<!-- a - b --><a/>", true},
      {"<a/><?xml version=\"1.0\"?>", false},
      {"<a><?xml version=\"1.0\"?></a>", false},
      {" <?xml version=\"1.0\"?><a/>", false},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", true},
      {"<a><?xml-stylesheet href='s'?><!-- <?xml ?> --></a>", true},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", false},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},
      {"<?xml version=\"1.0\" encoding=\"Utf-8\"?><a/>", true},
      {"<?xml version='1.0' encoding='us-ascii'?><a/>", true},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", true},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = XmlDocument::create();
    const bool ok = doc->loadXML(c.text);
    EXPECT_EQ(c.ok, ok) << c.text;
    EXPECT_EQ(c.ok, doc->parseError().errorCode == 0) << c.text;
    EXPECT_EQ(c.ok, doc->documentElement() != nullptr) << c.text;
    if (!ok) {
      // A failed load leaves nothing behind, not even part of the text.
      EXPECT_FALSE(doc->hasChildNodes()) << c.text;
      EXPECT_EQ(kDeclaration, doc->xml()) << c.text;
      EXPECT_TRUE(doc->selectNodes("//*").empty()) << c.text;
      const std::string& reason = doc->parseError().reason;
      ASSERT_GE(reason.size(), 2u) << c.text;
      EXPECT_EQ("\r\n", reason.substr(reason.size() - 2)) << c.text;
      EXPECT_GT(reason.size(), 20u) << c.text;
    }
  }
}

// The declared encoding decides how the bytes are read; the reasons name
// what is refused.
TEST(XmlDocument, DeclaredEncodingsAndRefusalReasons) {
  XmlDocumentPtr latin = parse("<?xml version='1.0' encoding='iso-8859-1'?><a>\xE9</a>");
  EXPECT_EQ("\xC3\xA9", latin->documentElement()->text());
  // UTF-16 with its byte-order mark, little-endian.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>w</a>")) wide += std::string{c, '\0'};
  EXPECT_EQ("w", parse(wide)->documentElement()->text());

  static const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "entities declared in a DTD are not supported: 'e'\r\n"},
      {"<!DOCTYPE a [<!ENTITY % p \"x\">]><a>&p;</a>", "Reference to undefined entity 'p'"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", "'windows-1252'"},
      {"<a>x]]>y</a>", "']]>'"},
      {"<a><!-- a ---></a>", "'--'"},
      {"<a/><?xml version=\"1.0\"?>", "XML declaration"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = XmlDocument::create();
    EXPECT_FALSE(doc->loadXML(c.text)) << c.text;
    const std::string& reason = doc->parseError().reason;
    if (std::string_view(c.reason).ends_with("\r\n")) {
      EXPECT_EQ(c.reason, reason) << c.text;
    } else {
      EXPECT_NE(std::string::npos, reason.find(c.reason)) << c.text << ": " << reason;
    }
  }
}

TEST(XmlDocument, ParseErrorPlacesTheFault) {
  static const struct {
    const char* text;
    int32_t line, linepos;
    const char* src_text;
    const char* in_reason;
  } cases[] = {
      // linepos counts characters: the "é" before the fault is one.
      {"<r>\n<é x='1' x='2'/></r>", 2, 10, "<é x='1' x='2'/></r>", "'x'"},
      {"<r>\r\n  <a/>\r\n  <b>&nope;</b>\r\n</r>", 3, 6, "  <b>&nope;</b>", "'nope'"},
      {"<r/>\n\n  <s/>", 3, 3, "  <s/>", "one top level element"},
      {"<r/>\n x", 2, 2, " x", "top level"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = XmlDocument::create();
    EXPECT_FALSE(doc->loadXML(c.text)) << c.text;
    const XmlParseError& e = doc->parseError();
    EXPECT_NE(0, e.errorCode) << c.text;
    EXPECT_EQ(c.line, e.line) << c.text;
    EXPECT_EQ(c.linepos, e.linepos) << c.text;
    EXPECT_EQ(c.src_text, e.srcText) << c.text;
    EXPECT_NE(std::string::npos, e.reason.find(c.in_reason)) << e.reason;
  }
  // A fault pugixml finds: the line of the stray end tag, its whole text.
  XmlDocumentPtr doc = XmlDocument::create();
  EXPECT_FALSE(doc->loadXML("<r>\n  <a>\n  </b>\n</r>"));
  EXPECT_EQ(3, doc->parseError().line);
  EXPECT_EQ("  </b>", doc->parseError().srcText);
}

TEST_F(TempFolder, NothingExternalIsFetchedOrExpanded) {
  const std::string secret = write("secret.txt", "SECRET-CONTENT");
  const std::string dtd = std::string("<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://") + secret + "\">]>";
  XmlDocumentPtr doc = parse(dtd + "<r>x</r>");
  EXPECT_EQ("x", doc->documentElement()->text());
  EXPECT_EQ(std::string::npos, doc->xml().find("SECRET"));

  XmlDocumentPtr referencing = XmlDocument::create();
  EXPECT_FALSE(referencing->loadXML(dtd + "<r>&ext;</r>"));
  EXPECT_NE(std::string::npos, referencing->parseError().reason.find("'ext'"));
  EXPECT_EQ(std::string::npos, referencing->xml().find("SECRET"));
}

TEST_F(TempFolder, LoadFromFile) {
  XmlDocumentPtr doc = XmlDocument::create();
  EXPECT_TRUE(doc->load(write("good.xml", "<cfg><IncludeFiles>*.tif</IncludeFiles></cfg>")));
  EXPECT_EQ("*.tif", doc->selectSingleNode("//IncludeFiles")->text());

  // A folder, a missing file and bad content all fail and empty the document.
  for (const std::string& path : {root_, root_ + "/missing.xml", write("bad.xml", "<cfg>")}) {
    EXPECT_TRUE(doc->load(write("good.xml", "<cfg/>")));
    EXPECT_FALSE(doc->load(path)) << path;
    EXPECT_NE(0, doc->parseError().errorCode) << path;
    EXPECT_EQ(nullptr, doc->documentElement()) << path;
  }
}

TEST_F(TempFolder, LoadingANamedPipeFailsWithoutWaitingForAWriter) {
  const std::string fifo = root_ + "/pipe.xml";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  XmlDocumentPtr doc = XmlDocument::create();
  bool loaded = true;
  EXPECT_TRUE(support::returns_without_a_writer(fifo, [&] { loaded = doc->load(fifo); }));
  EXPECT_FALSE(loaded);
  EXPECT_NE(0, doc->parseError().errorCode);
}

TEST(XmlDocument, TextContentTrimsTheWholeOnly) {
  XmlDocumentPtr doc = parse(
      "<cfg>\n  <IncludeFiles>\n      *.tif\n  </IncludeFiles>\n"
      "  <m> x <b>y</b><![CDATA[ z ]]> </m>\n  <v a=\" &#9;p \" />\n  <t>  in  ner  </t></cfg>");
  static const struct {
    const char* xpath;
    const char* text;
  } cases[] = {
      {"//IncludeFiles", "*.tif"},
      {"//m", "x y z"},
      {"//v/@a", " \tp "},               // an attribute's value is untrimmed
      {"//t/text()", "  in  ner  "},      // so is a text node's
      {"//t", "in  ner"},
  };
  for (const auto& c : cases) {
    XmlNodePtr node = doc->selectSingleNode(c.xpath);
    ASSERT_NE(nullptr, node) << c.xpath;
    EXPECT_EQ(c.text, node->text()) << c.xpath;
    EXPECT_EQ(c.text, node->nodeTypedValue()) << c.xpath;
  }
}

TEST(XmlDocument, SetTextReplacesChildrenAndOldChildrenStayReadable) {
  XmlDocumentPtr doc = parse("<r><e a='1'>old<k>kid</k></e></r>");
  XmlNodePtr e = doc->selectSingleNode("//e");
  XmlNodePtr kid = doc->selectSingleNode("//k");
  e->setText("new");
  EXPECT_EQ("<e a=\"1\">new</e>", e->xml());
  EXPECT_EQ("kid", kid->text());
  EXPECT_EQ(nullptr, kid->parentNode());
  EXPECT_TRUE(doc->selectNodes("//k").empty());
  e->setText("");
  EXPECT_FALSE(e->hasChildNodes());
  EXPECT_EQ("<e a=\"1\"/>", e->xml());
}

TEST(XmlDocument, RemovingInsideALoopLeavesHeldNodesReadableAndInvisible) {
  XmlDocumentPtr doc =
      parse("<list><name v='1'/><keep/><name v='2'><sub>s</sub></name><name v='3'/></list>");
  XmlNodePtr root = doc->documentElement();
  std::vector<XmlNodePtr> removed;
  for (XmlNodePtr n = root->firstChild(); n;) {
    XmlNodePtr next = n->nextSibling();
    if (n->nodeName() == "name" && n->getAttribute("v") != "3") removed.push_back(root->removeChild(n));
    n = next;
  }
  ASSERT_EQ(2u, removed.size());
  EXPECT_EQ((std::vector<std::string>{"name="}), names(doc->selectNodes("//name")));
  EXPECT_EQ("3", *doc->selectSingleNode("//name")->getAttribute("v"));
  EXPECT_TRUE(doc->selectNodes("//sub").empty());
  EXPECT_TRUE(root->selectNodes("name[@v='2']").empty());
  EXPECT_EQ(std::string(kDeclaration) + "<list><keep/><name v=\"3\"/></list>", doc->xml());
  EXPECT_EQ(1u, doc->childNodes().size());  // only the document element
  // The removed nodes are whole and detached.
  EXPECT_EQ(nullptr, removed[1]->parentNode());
  EXPECT_EQ(nullptr, removed[1]->nextSibling());
  EXPECT_EQ("s", removed[1]->text());
  EXPECT_EQ("2", *removed[1]->getAttribute("v"));
  EXPECT_TRUE(removed[1]->ownerDocument()->isSameNode(doc));
  // Removing what is not a child fails and changes nothing.
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { root->removeChild(removed[0]); }));
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { doc->removeChild(doc->selectSingleNode("//keep")); }));
  // Handles keep a node readable when every other handle is gone.
  XmlNodePtr kept = doc->selectSingleNode("//keep");
  doc.reset();
  root.reset();
  EXPECT_EQ("keep", kept->nodeName());
  EXPECT_EQ("list", kept->parentNode()->nodeName());
}

// run_with_small_stack runs `work` on a thread of 256 KiB of stack, so that a
// recursion whose depth follows the input fails here, not on a host thread.
void run_with_small_stack(const std::function<void()>& work) {
  ASSERT_TRUE(support::run_with_stack(256 * 1024, work));
}

// A deep subtree goes out of the tree, back in, into a clone and away again
// (freed, once no handle reaches it) without a recursion as deep as it is.
TEST(XmlDocument, DeepSubtreesMoveAndGoWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string text = "<r>";
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  text += "<b/></r>";
  run_with_small_stack([&] {
    XmlDocumentPtr doc = parse(text);
    XmlNodePtr root = doc->documentElement();
    XmlNodePtr deep = root->removeChild(root->firstChild());
    EXPECT_EQ(1u, root->childNodes().size());
    root->appendChild(deep);
    EXPECT_NE(nullptr, doc->selectSingleNode("/r[count(//a) = 100000]"));
    XmlNodePtr copy = deep->cloneNode(true);
    deep.reset();
    root->removeChildren("a");
    EXPECT_NE(nullptr, doc->selectSingleNode("/r[count(//a) = 0]"));
    root->appendChild(copy);
    copy.reset();
    root->setText("");
    EXPECT_FALSE(root->hasChildNodes());
  });
}

TEST(XmlDocument, XPathFromADetachedCopySeesOnlyItsOwnSubtree) {
  XmlDocumentPtr answer = parse("<TiffInfo index='0'><pages>3</pages><image number='1'/></TiffInfo>");
  XmlNodePtr copy = answer->documentElement()->cloneNode(true);
  XmlNodePtr other = answer->documentElement()->cloneNode(true);
  other->selectSingleNode("pages")->setText("9");
  EXPECT_EQ(nullptr, copy->parentNode());

  static const struct {
    const char* xpath;
    std::vector<std::string> found;
  } cases[] = {
      {"//pages", {"pages=3"}},
      {"//image/@number", {"number=1"}},
      {"//*", {"TiffInfo=3", "pages=3", "image="}},
      {"/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.found, names(copy->selectNodes(c.xpath))) << c.xpath;
  EXPECT_EQ("9", other->selectSingleNode("//pages")->text());
  EXPECT_TRUE(copy->selectSingleNode("//pages")->parentNode()->isSameNode(copy));
  // The answer's own tree does not see the copies.
  EXPECT_EQ(1u, answer->selectNodes("//pages").size());
  EXPECT_EQ(std::string(kDeclaration) + "<TiffInfo index=\"0\"><pages>3</pages><image number=\"1\"/></TiffInfo>",
            answer->xml());

  // Once grafted into another document it is found from there.
  XmlDocumentPtr list = parse("<OxImageList><file/></OxImageList>");
  XmlNodePtr grafted = list->selectSingleNode("//file")->appendChild(copy);
  EXPECT_FALSE(grafted->isSameNode(copy));
  EXPECT_TRUE(grafted->ownerDocument()->isSameNode(list));
  EXPECT_EQ((std::vector<std::string>{"pages=3"}), names(list->selectNodes("//pages")));
  EXPECT_EQ(nullptr, copy->parentNode());  // the source stays where it was
}

TEST(XmlDocument, CopiesOfASelectionMatchCopiesOfItsNodeList) {
  // The source has a held subtree beside its tree; the selection is made
  // from inside that subtree and from the tree itself, for elements, text,
  // attributes (which cannot be children) and the document.
  XmlDocumentPtr source = parse("<TiffInfo><pages>3</pages><image number='1'><Width>9</Width>text<e/></image></TiffInfo>");
  XmlNodePtr held = source->documentElement()->selectSingleNode("image")->cloneNode(true);
  held->selectSingleNode("Width")->setText("7");
  static const struct {
    const char* xpath;
    bool from_held;
  } cases[] = {
      {"*", false}, {"*", true}, {"//Width", false}, {"//Width", true}, {"node()", true},
      {"image/text()", false}, {"//@number", false}, {"/", false}, {"nothing", false},
  };
  for (bool deep : {true, false}) {
    for (const auto& c : cases) {
      const XmlNodePtr from = c.from_held ? held : source->documentElement();
      XmlDocumentPtr by_list = parse("<list/>");
      XmlDocumentPtr by_selection = parse("<list/>");
      const int32_t list_error = support::error_of([&] {
        for (const XmlNodePtr& n : from->selectNodes(c.xpath)) by_list->documentElement()->appendCopy(n, deep);
      });
      const int32_t selection_error =
          support::error_of([&] { by_selection->documentElement()->appendCopiesOf(*from, c.xpath, deep); });
      EXPECT_EQ(list_error, selection_error) << c.xpath;
      EXPECT_EQ(by_list->xml(), by_selection->xml()) << c.xpath << " deep " << deep;
    }
  }
  // An attribute cannot take children, whatever is selected.
  XmlDocumentPtr list = parse("<list a='1'/>");
  XmlNodePtr attribute = list->documentElement()->getAttributeNode("a");
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { attribute->appendCopiesOf(*source, "//pages", true); }));
  EXPECT_EQ(0, support::error_of([&] { attribute->appendCopiesOf(*source, "nothing", true); }));
}

TEST(XmlDocument, CreatedNodesAreInvisibleUntilAppendedAndKeepIdentity) {
  XmlDocumentPtr doc = parse("<r/>");
  XmlNodePtr e = doc->createElement("file");
  e->setAttribute("path", "/a");
  EXPECT_TRUE(doc->selectNodes("//file").empty());
  EXPECT_EQ(std::string(kDeclaration) + "<r/>", doc->xml());
  XmlNodePtr appended = doc->documentElement()->appendChild(e);
  EXPECT_TRUE(appended->isSameNode(e));
  EXPECT_EQ(appended.get(), e.get());
  e->setAttribute("images", "2");
  EXPECT_EQ("2", doc->selectSingleNode("//file/@images")->nodeValue());
  EXPECT_EQ(std::string(kDeclaration) + "<r><file path=\"/a\" images=\"2\"/></r>", doc->xml());
  // A node cannot go under itself or be a second document element.
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { e->appendChild(doc->documentElement()); }));
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { doc->appendChild(doc->createElement("second")); }));
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { doc->appendChild(doc->createTextNode("t")); }));
  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { e->appendChild(nullptr); }));
}

TEST(XmlDocument, ANewDocumentTakesItsElement) {
  XmlDocumentPtr doc = XmlDocument::create();
  EXPECT_EQ(nullptr, doc->documentElement());
  XmlNodePtr root = doc->appendChild(doc->createElement("OxImageList"));
  EXPECT_TRUE(doc->documentElement()->isSameNode(root));
  EXPECT_TRUE(root->parentNode()->isSameNode(doc));
  EXPECT_EQ(nullptr, doc->ownerDocument());
  EXPECT_EQ(nullptr, doc->parentNode());
  EXPECT_EQ(XmlNodeType::kDocument, doc->nodeType());
}

TEST(XmlDocument, ReloadKeepsOldNodesValid) {
  XmlDocumentPtr doc = parse("<old><a>1</a></old>");
  XmlNodePtr a = doc->selectSingleNode("//a");
  EXPECT_TRUE(doc->loadXML("<new/>"));
  EXPECT_EQ("1", a->text());
  EXPECT_EQ("new", doc->documentElement()->nodeName());
  EXPECT_TRUE(doc->selectNodes("//a").empty());
  // Nodes of the old content are of another document now: appending copies.
  XmlNodePtr copied = doc->documentElement()->appendChild(a);
  EXPECT_FALSE(copied->isSameNode(a));
  EXPECT_EQ(std::string(kDeclaration) + "<new><a>1</a></new>", doc->xml());
}

TEST(XmlDocument, AttributeMap) {
  XmlDocumentPtr doc = parse("<e b='1' a='2' c='3'/>");
  XmlNodePtr e = doc->documentElement();
  XmlAttributeMap map = e->attributes();
  XmlNodePtr attr = doc->createAttribute("a");
  attr->setNodeValue("20");
  XmlNodePtr placed = map.setNamedItem(attr);
  EXPECT_TRUE(placed->isSameNode(e->getAttributeNode("a")));
  EXPECT_EQ((std::vector<std::string>{"b=1", "a=20", "c=3"}), names(map.nodes()));
  EXPECT_EQ(3, map.length());
  EXPECT_EQ("c", map.item(2)->nodeName());
  EXPECT_EQ(nullptr, map.item(3));
  EXPECT_EQ(nullptr, map.removeNamedItem("absent"));
  XmlNodePtr removed = map.removeNamedItem("b");
  ASSERT_NE(nullptr, removed);
  EXPECT_EQ("1", removed->nodeValue());
  EXPECT_EQ((std::vector<std::string>{"a=20", "c=3"}), names(map.nodes()));
  // A handle taken before removal reads the value the attribute had.
  XmlNodePtr c = map.getNamedItem("c");
  e->removeAttribute("c");
  e->removeAttribute("c");
  EXPECT_EQ("3", c->nodeValue());
  EXPECT_EQ(XmlNodeType::kAttribute, c->nodeType());
  EXPECT_EQ(nullptr, c->parentNode());
}

TEST(XmlDocument, NamesAreChecked) {
  static const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"a", true},     {"_x", true},   {"a:b", true},    {"a-1.2", true},  {"\xC3\xA9t\xC3\xA9", true},
      {"i1", true},    {"", false},    {"1a", false},    {"a b", false},   {"a<", false},
      {"-a", false},   {".a", false},  {"\xFF", false},  {"a\xC3", false}, {"\xC0\x80", false},
      {"j=x", false},
  };
  XmlDocumentPtr doc = parse("<r/>");
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, is_xml_name(c.name)) << c.name;
    std::string description;
    const int32_t number = support::error_of([&] { doc->createElement(c.name); }, &description);
    EXPECT_EQ(c.valid ? 0 : err::kXmlInvalidName, number) << c.name;
    if (!c.valid) {
      EXPECT_NE(std::string::npos, description.find(std::string("'") + c.name + "'")) << c.name;
    }
    EXPECT_EQ(c.valid ? 0 : err::kXmlInvalidName,
              support::error_of([&] { doc->documentElement()->setAttribute(c.name, "v"); }))
        << c.name;
  }
}

// appendTextElement makes what appendElement makes, without a handle, and
// fails where it fails.
TEST(XmlDocument, TextElementsWithoutAHandleMatchAppendElement) {
  const std::vector<std::string> texts = {"", "v", " ", "a\rb", std::string("x\0y", 3), "\xff"};
  XmlDocumentPtr with_handles = parse("<r/>");
  XmlDocumentPtr without = parse("<r/>");
  for (const std::string& text : texts) {
    with_handles->documentElement()->appendElement("e", text);
    without->documentElement()->appendTextElement("e", text);
  }
  EXPECT_EQ(with_handles->xml(), without->xml());
  XmlDocumentPtr empty = XmlDocument::create();
  empty->appendTextElement("root", "t");  // a document takes it as its element
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>t</root>", empty->xml());
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { empty->appendTextElement("second", ""); }));
  EXPECT_EQ(err::kXmlInvalidName, support::error_of([&] { without->documentElement()->appendTextElement("1a", ""); }));
  without->documentElement()->setAttribute("a", "v");
  XmlNodePtr attribute = without->documentElement()->getAttributeNode("a");
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { attribute->appendTextElement("e", ""); }));
}

// The end tag repeats the start tag's name as written there, ASCII or not,
// at every depth.
TEST(XmlDocument, EndTagsRepeatTheirStartTagNames) {
  static const struct {
    const char* outer;
    const char* inner;
  } cases[] = {
      {"a", "b"},
      {"\xC3\xA9t\xC3\xA9", "b"},
      {"a", "x\xE2\x82\xAC"},
      {"\xC3\xA9", "\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = XmlDocument::create();
    XmlNodePtr outer = doc->appendChild(doc->createElement(c.outer));
    XmlNodePtr inner = outer->appendChild(doc->createElement(c.inner));
    inner->setText("t");
    outer->appendChild(doc->createElement(c.inner));
    const std::string o = c.outer, i = c.inner;
    EXPECT_EQ("<" + o + "><" + i + ">t</" + i + "><" + i + "/></" + o + ">", outer->xml()) << o;
  }
}

TEST(XmlDocument, HostileValuesWriteWellFormedText) {
  static const struct {
    const char* value;
    const char* reread;  // the value as a parser reads the written text back
  } cases[] = {
      {"plain", "plain"},
      {"a&b<c>d\"e'f", "a&b<c>d\"e'f"},
      {"tab\there\nnl\rcr", "tab\there\nnl\rcr"},
      {"ctl\x01\x1F", "ctl\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad\xFF\xC3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD("},
      {"nonchar\xEF\xBF\xBE\xEF\xBF\xBF", "nonchar\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"]]> end", "]]> end"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = parse("<r/>");
    XmlNodePtr e = doc->createElement("file");
    doc->documentElement()->appendChild(e);
    e->setAttribute("path", c.value);
    e->appendChild(doc->createTextNode(c.value));
    const std::string text = doc->xml();
    EXPECT_EQ(0u, text.find(kDeclaration)) << c.value;
    if (std::string_view(c.value).find('\n') == std::string_view::npos) {
      EXPECT_EQ(std::string::npos, text.find('\n')) << c.value;  // no indentation or line breaks added
    }

    pugi::xml_document reread;
    ASSERT_TRUE(reread.load_string(text.c_str(), pugi::parse_default)) << text;
    EXPECT_EQ(std::string(c.reread), reread.child("r").child("file").attribute("path").value()) << text;
    // Text content: a parser folds a CR into LF unless it came as a reference.
    EXPECT_EQ(std::string(c.reread), reread.child("r").child("file").child_value()) << text;
    // The DOM itself keeps the exact bytes.
    EXPECT_EQ(c.value, *e->getAttribute("path"));
    // Our own parser accepts the text as well.
    EXPECT_TRUE(XmlDocument::create()->loadXML(text)) << text;
  }
}

TEST(XmlDocument, MarkupTextEscapesExactly) {
  // Plain runs, references, and a string whose tail needs the U+FFFD rule
  // after an ASCII start: the written text, byte for byte.
  static const struct {
    const char* value;
    const char* attribute;  // as written inside an attribute value
    const char* text;       // as written as element text
  } cases[] = {
      {"", "", ""},
      {"plain text", "plain text", "plain text"},
      {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e", "a&amp;b&lt;c&gt;d\"e"},
      {"t\tl\nc\r", "t&#9;l&#10;c&#13;", "t\tl\nc&#13;"},
      {"<\xC3\xA9>&", "&lt;\xC3\xA9&gt;&amp;", "&lt;\xC3\xA9&gt;&amp;"},
      {"x&\x01<\xFF", "x&amp;\xEF\xBF\xBD&lt;\xEF\xBF\xBD", "x&amp;\xEF\xBF\xBD&lt;\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    XmlDocumentPtr doc = parse("<r/>");
    XmlNodePtr root = doc->documentElement();
    root->setAttribute("a", c.value);
    root->appendChild(doc->createTextNode(c.value));
    const std::string expected = std::string(kDeclaration) + "<r a=\"" + c.attribute + "\">" + c.text + "</r>";
    EXPECT_EQ(expected, doc->xml()) << c.value;
  }
}

// The escaping written out one byte at a time, as the rule says: the U+FFFD
// rule first, then the references.
std::string escaped_byte_by_byte(std::string_view value, bool attribute) {
  std::string out;
  for (char c : text::to_xml_safe(value)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Every hostile piece at every offset from a word boundary, with plain text
// of every length after it, in an attribute value and as text, and under
// element and attribute names of every length: the written text equals the
// byte-by-byte escaping. Long values cross the writer's buffer.
TEST(XmlDocument, MarkupTextEqualsTheByteByByteEscaping) {
  static const char* const pieces[] = {
      "", "&", "<", ">", "\"", "'", "\t", "\n", "\r", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xC3",
      "\xFF", "\xC0\x80", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80",
      "\xF4\x90\x80\x80", "]]>", "&amp;", "a\"&<>\"b"};
  std::vector<std::string> values;
  for (const char* piece : pieces) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{16}}) {
        values.push_back(std::string(before, 'a') + piece + std::string(after, 'z'));
      }
    }
  }
  for (size_t length : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{10000}}) {
    values.push_back(std::string(length, 'x'));
    values.push_back("<" + std::string(length, 'x') + "\xFF");
  }
  for (const std::string& value : values) {
    XmlDocumentPtr doc = parse("<r/>");
    XmlNodePtr root = doc->documentElement();
    root->setAttribute("a", value);
    root->appendChild(doc->createTextNode(value));
    const std::string expected = std::string(kDeclaration) + "<r a=\"" + escaped_byte_by_byte(value, true) + "\">" +
                                 escaped_byte_by_byte(value, false) + "</r>";
    ASSERT_EQ(expected, doc->xml()) << value;
  }
  for (size_t length = 1; length <= 20; ++length) {
    for (const char* tail : {"", "\xC3\xA9", "-1"}) {
      const std::string name = std::string(length, 'n') + tail;
      XmlDocumentPtr doc = parse("<r/>");
      XmlNodePtr e = doc->documentElement()->appendChild(doc->createElement(name));
      e->setAttribute(name, "v");
      e->appendChild(doc->createElement(name));
      EXPECT_EQ("<" + name + " " + name + "=\"v\"><" + name + "/></" + name + ">", e->xml()) << name;
    }
    // A comment, written through the same path, may hold any byte a parse lets through.
    for (const char* odd : {"", "\xFF", "\xC3\xA9"}) {
      for (const std::string& comment : {std::string(length, 'c') + odd, odd + std::string(length, 'c')}) {
        XmlDocumentPtr doc = parse("<r><!--" + comment + "--></r>");
        EXPECT_EQ("<r><!--" + text::to_xml_safe(comment) + "--></r>", doc->documentElement()->xml()) << comment;
      }
    }
  }
}

TEST(XmlDocument, LargeMarkupTextEqualsItsPartsWritten) {
  // A list of several megabytes is written through a different path than
  // small texts: it must come out as the parts' own markup, in order, with
  // escapes and multi-byte characters falling across every kind of boundary.
  XmlDocumentPtr doc = parse("<list/>");
  XmlNodePtr root = doc->documentElement();
  std::string expected = std::string(kDeclaration) + "<list>";
  for (int i = 0; i < 40000; ++i) {
    XmlNodePtr e = doc->createElement("image");
    root->appendChild(e);
    e->setAttribute("path", "scan_" + std::to_string(i) + std::string(static_cast<size_t>(i % 37), 'p') + "&\"");
    XmlNodePtr info = doc->createElement("Info");
    e->appendChild(info);
    info->appendChild(doc->createTextNode(std::string(static_cast<size_t>(i % 53), 't') + "<\xC3\xA9\x02>"));
    expected += e->xml();
  }
  expected += "</list>";
  ASSERT_GT(expected.size(), size_t{3} << 20);
  const std::string text = doc->xml();
  ASSERT_EQ(expected.size(), text.size());
  EXPECT_TRUE(expected == text);

  // Streamed, the same bytes come in pieces of the buffer's size, the last
  // one shorter; a receiver that throws stops the writing.
  std::string streamed;
  std::vector<size_t> sizes;
  doc->write_xml([&](std::string_view piece) {
    sizes.push_back(piece.size());
    streamed.append(piece);
  });
  EXPECT_TRUE(expected == streamed);
  ASSERT_EQ((expected.size() + (64 << 10) - 1) / (64 << 10), sizes.size());
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(size_t{64} << 10, sizes[i]) << i;
  int calls = 0;
  EXPECT_THROW(doc->write_xml([&](std::string_view) {
    if (++calls == 2) throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(2, calls);
  streamed.clear();
  root->firstChild()->write_xml([&](std::string_view piece) { streamed.append(piece); });
  EXPECT_EQ(root->firstChild()->xml(), streamed) << "a node on its own";
}

TEST(XmlDocument, AMillionLevelsAreLoadedWrittenCopiedAndReleasedOnASmallStack) {
  // Every walk over the tree (the parse and its checks, the markup writer,
  // the text gathering, the copy into another document, the release) must
  // keep its depth off the call stack: a host thread of 256 KiB takes a
  // document nested a million levels deep. Each level holds its child, then
  // text; the innermost element holds every other kind of node, written as
  // the writer writes it, so the markup must equal the text loaded.
  constexpr int kLevels = 1000000;
  const std::string inner = "<c x=\"&lt;&#9;\">&amp;<![CDATA[]]]]><![CDATA[>]]><!--m--><?p d?><e/></c>";
  std::string text;
  text.reserve(kLevels * 7 + inner.size());
  for (int i = 0; i < kLevels; ++i) text += "<a>";
  text += inner;
  for (int i = 0; i < kLevels; ++i) text += "t</a>";

  struct Seen {
    bool loaded = false, document_markup = false, root_markup = false, inner_markup = false;
    bool copy_markup = false, clone_markup = false, streamed_markup = false;
    std::string root_text;
    std::string failure;
  } seen;
  const bool ran = support::run_with_stack(256 * 1024, [&] {
    try {
      XmlDocumentPtr doc = XmlDocument::create();
      seen.loaded = doc->loadXML(text);
      if (!seen.loaded) return;
      seen.document_markup = doc->xml() == kDeclaration + text;
      std::string streamed;
      doc->write_xml([&](std::string_view piece) { streamed.append(piece); });
      seen.streamed_markup = streamed == kDeclaration + text;
      XmlNodePtr root = doc->documentElement();
      seen.root_markup = root->xml() == text;
      XmlNodePtr deepest = doc->selectSingleNode("//c");
      seen.inner_markup = deepest && deepest->xml() == inner;
      seen.root_text = root->text();
      {
        XmlDocumentPtr other = XmlDocument::create();
        other->appendChild(root);
        seen.copy_markup = other->xml() == kDeclaration + text;
      }
      seen.clone_markup = root->cloneNode(true)->xml() == text;
    } catch (const std::exception& e) {
      seen.failure = e.what();
    }
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ("", seen.failure);
  ASSERT_TRUE(seen.loaded);
  EXPECT_TRUE(seen.document_markup);
  EXPECT_TRUE(seen.streamed_markup);
  EXPECT_TRUE(seen.root_markup);
  EXPECT_TRUE(seen.inner_markup);
  EXPECT_TRUE(seen.root_text == "&]]>" + std::string(kLevels, 't')) << seen.root_text.substr(0, 40);
  EXPECT_TRUE(seen.copy_markup);
  EXPECT_TRUE(seen.clone_markup);
}

TEST(XmlDocument, CDataSectionsSplitAroundTheirTerminator) {
  XmlDocumentPtr doc = parse("<r><![CDATA[a]]]]><![CDATA[>b]]></r>");
  EXPECT_EQ("a]]>b", doc->documentElement()->text());
  const std::string text = doc->xml();
  XmlDocumentPtr again = parse(text);
  EXPECT_EQ("a]]>b", again->documentElement()->text()) << text;
}

TEST(XmlDocument, XPathResultsAndFailures) {
  XmlDocumentPtr doc = parse("<r><b n='1'/><a n='2'/><b n='3'><a n='4'/></b></r>");
  EXPECT_EQ((std::vector<std::string>{"b=", "a=", "b=", "a="}), names(doc->selectNodes("//a | //b")));
  EXPECT_EQ("4", doc->selectSingleNode("//b/a/@n")->nodeValue());
  EXPECT_EQ("2", *doc->selectSingleNode("//a")->getAttribute("n"));
  EXPECT_EQ(nullptr, doc->selectSingleNode("//missing"));
  XmlNodePtr r = doc->documentElement();
  EXPECT_EQ(2u, r->selectNodes("b").size());
  EXPECT_EQ("3", r->selectSingleNode("b[a]")->getAttribute("n").value_or(""));
  EXPECT_TRUE(r->selectSingleNode("..")->isSameNode(doc));
  for (const char* bad : {"//[", "count(a)", "", "a/"})
    EXPECT_EQ(err::kXmlBadXPath, support::error_of([&] { r->selectNodes(bad); })) << bad;
}

TEST(XmlDocument, NodeKinds) {
  XmlDocumentPtr doc = parse("<r a='v'>t<![CDATA[c]]><!--m--><?p d?></r>");
  XmlNodeList kids = doc->documentElement()->childNodes();
  ASSERT_EQ(4u, kids.size());
  static const struct {
    XmlNodeType type;
    const char* name;
    const char* value;
    const char* xml;
  } cases[] = {
      {XmlNodeType::kText, "#text", "t", "t"},
      {XmlNodeType::kCData, "#cdata-section", "c", "<![CDATA[c]]>"},
      {XmlNodeType::kComment, "#comment", "m", "<!--m-->"},
      {XmlNodeType::kProcessingInstruction, "p", "d", "<?p d?>"},
  };
  for (size_t i = 0; i < kids.size(); ++i) {
    EXPECT_EQ(cases[i].type, kids[i]->nodeType()) << i;
    EXPECT_EQ(cases[i].name, kids[i]->nodeName()) << i;
    EXPECT_EQ(cases[i].value, kids[i]->nodeValue()) << i;
    EXPECT_EQ(cases[i].xml, kids[i]->xml()) << i;
  }
  XmlNodePtr a = doc->documentElement()->getAttributeNode("a");
  EXPECT_EQ("a=\"v\"", a->xml());
  EXPECT_EQ(err::kXmlNotSupported, support::error_of([&] { doc->documentElement()->setNodeValue("x"); }));
  EXPECT_EQ(err::kXmlHierarchy, support::error_of([&] { kids[0]->appendChild(doc->createElement("x")); }));
}

TEST(XmlDocument, TravelsInAVariantAndComesFromTheRegistry) {
  auto object = ClassRegistry::instance().create("microsoft.xmldom");
  auto doc = std::dynamic_pointer_cast<XmlDocument>(object);
  ASSERT_NE(nullptr, doc);
  ASSERT_TRUE(doc->loadXML("<r><e/></r>"));
  std::vector<Variant> arguments{Variant(doc->selectSingleNode("//e"))};
  // A callee may put another node into the argument.
  arguments[0] = Variant(doc->documentElement());
  auto back = arguments[0].object_as<XmlNode>();
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(back->isSameNode(doc->documentElement()));
}

}  // namespace
}  // namespace oxitems
