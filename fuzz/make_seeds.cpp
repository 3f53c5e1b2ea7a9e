// make_seeds.cpp
//
// Writes the seed corpora of the fuzz targets, made by the project's own
// writers: X9.37 files from the sample writer (every framing and character
// set, item kinds, several bundles, and damaged variants) and tagged value
// strings built through CFmtStr's own edits, each with the header bytes and
// arguments the tagged-string target reads. Some seeds come near the
// largest input fuzz/run lets a target have (documents and configurations
// nested 40,000 and 100,000 levels deep, files of many pages and items), so
// the fuzzing starts from inputs of that size, and the replay under ctest
// runs them through the targets' checks.
//
//   fuzz_make_seeds OUTPUT_FOLDER     writes OUTPUT_FOLDER/<target>/seed-NNN
//
// Seeds are written anew on every run, so nothing binary is kept in the tree.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_source.hpp"
#include "engine/icl_answers.hpp"
#include "engine/icl_reader.hpp"
#include "support/header_fixtures.hpp"
#include "support/icl_writer.hpp"
#include "support/image_writer.hpp"
#include "support/tiff_cases.hpp"
#include "support/tiff_writer.hpp"
#include "util/fmt_str.hpp"
#include "util/ordered_list.hpp"
#include "util/persist_col.hpp"
#include "util/xml_document.hpp"

namespace {

namespace fs = std::filesystem;
using namespace oxitems::support;

// The depths of the deeply nested documents and configurations.
constexpr int kDeepLevels = 40000;
constexpr int kDeeperLevels = 100000;

// nested_document returns a document whose root `name` holds `levels - 1`
// further elements of that name, each inside the one before; the innermost
// (of two levels or more) holds `text`. appendElement makes each level in
// constant time, where appendChild's check against a loop would go up
// through every level above.
oxitems::XmlDocumentPtr nested_document(const char* name, int levels, std::string_view text) {
  const auto doc = oxitems::XmlDocument::create();
  auto element = doc->appendChild(doc->createElement(name));
  for (int i = 1; i < levels; ++i) element = element->appendElement(name, i + 1 == levels ? text : "");
  return doc;
}

class SeedFolder {
 public:
  SeedFolder(const fs::path& root, const char* target) : dir_(root / target) { fs::create_directories(dir_); }

  void add(std::string_view bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", next_++);
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  int count() const { return next_; }

 private:
  fs::path dir_;
  int next_ = 0;
};

// The record type of each record, so damage can be aimed at one kind.
size_t first_of_type(const std::vector<IclRecord>& records, std::string_view type, IclCharset cs) {
  for (size_t i = 0; i < records.size(); ++i)
    if (icl_record_type(records[i], cs) == type) return i;
  return records.size();
}

// The page count of the long TIFF seed and an X9.37 file of many items, both
// well below the targets' largest input.
constexpr size_t kManyPages = 1500;

std::string many_items_icl() {
  IclSampleOptions o;
  o.items = icl_generated_items(300, 29);
  o.items_per_bundle = 25;
  return icl_sample_file(o);
}

void icl_seeds(SeedFolder& seeds) {
  const IclCharset charsets[] = {IclCharset::kEbcdic, IclCharset::kAscii};
  const IclFraming framings[] = {IclFraming::kLengthPrefix, IclFraming::kRdw, IclFraming::kPlain};
  for (IclCharset cs : charsets)
    for (IclFraming fr : framings) {
      IclSampleOptions o;
      o.charset = cs;
      o.framing = fr;
      seeds.add(icl_sample_file(o));
      if (fr == IclFraming::kPlain) {
        o.line_ends = false;
        seeds.add(icl_sample_file(o));
      }
    }

  // Every item kind, views without images or 52 records, a reference key.
  IclSampleOptions kinds;
  kinds.items = icl_example_items();
  IclSampleItem ret;
  ret.type = "31";
  ret.views = {icl_view(0), icl_view(1, "01")};
  IclSampleItem credit;
  credit.type = "61";
  credit.views = {icl_view(0)};
  credit.views[0].no_image = true;
  IclSampleItem credit_item;
  credit_item.type = "62";
  credit_item.views = {icl_view(0), icl_view(1)};
  credit_item.views[1].with_data = false;
  credit_item.views[0].reference_key = "REFKEY-0001";
  IclSampleItem old_credit;
  old_credit.type = "61";
  old_credit.no_usage_indicator = true;
  kinds.items.push_back(ret);
  kinds.items.push_back(credit);
  kinds.items.push_back(credit_item);
  kinds.items.push_back(old_credit);
  seeds.add(icl_sample_file(kinds));

  // Several bundles of generated checks, small enough to mutate quickly.
  IclSampleOptions many;
  many.items = icl_generated_items(6, 17);
  many.items_per_bundle = 2;
  seeds.add(icl_sample_file(many));
  seeds.add(many_items_icl());

  // Damage: a truncated file, a false length, a missing 52, a bad amount,
  // missing control records, a record that is not a file header first.
  const std::string whole = icl_sample_file();
  seeds.add(whole.substr(0, whole.size() / 2));
  const std::vector<IclRecord> records = icl_sample_records(IclSampleOptions{});
  const IclCharset cs = IclCharset::kEbcdic;
  {
    auto r = records;
    const size_t i = first_of_type(r, "25", cs);
    if (i < r.size()) r[i].length = 4000000000u;
    seeds.add(icl_file_bytes(r, IclFraming::kLengthPrefix));
  }
  {
    auto r = records;
    const size_t i = first_of_type(r, "52", cs);
    if (i < r.size()) r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
    seeds.add(icl_file_bytes(r, IclFraming::kLengthPrefix));
  }
  {
    auto r = records;
    const size_t i = first_of_type(r, "25", cs);
    if (i < r.size()) icl_set_field(r[i], 48, "12AB5", cs);
    seeds.add(icl_file_bytes(r, IclFraming::kLengthPrefix));
  }
  {
    auto r = records;
    while (!r.empty() && icl_record_type(r.back(), cs) != "25" && icl_record_type(r.back(), cs) != "52") r.pop_back();
    seeds.add(icl_file_bytes(r, IclFraming::kLengthPrefix));
  }
  {
    auto r = records;
    if (r.size() > 1) std::swap(r[0], r[1]);
    seeds.add(icl_file_bytes(r, IclFraming::kLengthPrefix));
  }
}

// fmt_str_seed writes one input of the tagged-string target: header bytes,
// then text, tag, value, path, instructions and bracket pair split by 0x1F.
std::string fmt_str_seed(std::string_view header, std::initializer_list<std::string_view> pieces) {
  std::string out(header);
  bool first = true;
  for (std::string_view p : pieces) {
    if (!first) out.push_back('\x1f');
    out.append(p);
    first = false;
  }
  return out;
}

void fmt_str_seeds(SeedFolder& seeds) {
  // Texts with nesting, stray and missing brackets, text between entries.
  static const char* const texts[] = {
      "a[1]b[2]",         "a[b[1]c[2]]d[3]", "a[1] b[2]",     "a[1]\r\nb[2]",     "[1]a[2]",
      "a[1][2]",          "a[1]b[2[3",       "x]y[z",         "A[1]a[2]",         "a[]b[2]",
      "n[ 12 ]",          "n[99999999999]",  "n[1.5e3]",      "a[1]b[2]a[3]xyz",  "opts[w[1]h[22]z[333]]",
      "abc[12345]",       "a(1)b(2)",        "a|1|",          "k[\xC3\xA9]\xE2\x82\xAC[x]"};
  for (const char* t : texts) seeds.add(fmt_str_seed("0\x01\x0a\x02", {t, "a", "9", "a|c", "del[a]add[c[3]]"}));
  seeds.add(fmt_str_seed("1\x03\x08\x04", {"a(1)b(2)", "b", "[x]", "b", "add[c[3]] del[b]"}));
  seeds.add(fmt_str_seed("6\x00\x05\xfe", {"a\xC2\xAB" "1\xC2\xBB", "a", "v", "a", "", "\xC2\xAB\xC2\xBB"}));
  seeds.add(fmt_str_seed("0\x08\x00\x00", {"a[1]", " a ", "x[1]", " a | | c ", "del[A]", ""}));

  // Texts made by CFmtStr's own edits: a deep nesting and many entries.
  oxitems::CFmtStr deep;
  for (int i = 0; i < 200; ++i) {
    oxitems::CFmtStr outer;
    outer.Append("n" + std::to_string(i), deep.sBuf(), true);
    deep.SetStr(outer.sBuf());
  }
  seeds.add(fmt_str_seed("0\x00\x14\x02", {deep.sBuf(), "n199", "1", "n199|n198|n197", ""}));
  oxitems::CFmtStr wide;
  for (int i = 0; i < 300; ++i) wide.Append("t" + std::to_string(i % 40), std::to_string(i));
  seeds.add(fmt_str_seed("0\x00\x1e\x00", {wide.sBuf(), "t7", "x", "t7", "del[t1]add[t1[1]]"}));
}

// List texts of every classification: lines, ";", ",", TAB, keyed items,
// single items, bracketed texts, XML.
const char* const kListTexts[] = {
    "",          "a;b;c",        "x=1;y=2",     "a;;b",         ";a;b;",        "a\r\nb\r\n",
    "a\nb",      "1,2;3",        "x=1;y",       "=5;a",         "a b=1;c",      "[1][2]",
    "{a}",       "(a)",          "a]b[",        "1-3,5,7-",     "1\t2\t3",      "k=v",
    " a ; b ",   "odd;even;1-9", "\xC3\xA9;\xE2\x82\xAC", "a=1\r\nb=2\r\nc",
    "<r><a>1</a><b>2</b></r>",   "<x/>",        "<r><a>1<b>2</b></a><c/></r>"};

void persist_col_seeds(SeedFolder& seeds) {
  for (const char* t : kListTexts) seeds.add(t);
  // The list documents the reader itself builds, as list texts again.
  oxitems::CPersistCol reader;
  for (const char* t : {"a;b;c", "x=1;y=2", "a b=1;c"})
    if (const auto doc = reader.ReadToXml(t)) seeds.add(doc->xml());
}

// Documents written by the document layer and by the engine's answer writer.
void xml_document_seeds(SeedFolder& seeds) {
  const auto doc = oxitems::XmlDocument::create();
  doc->loadXML("<OxImageList/>");
  const auto root = doc->documentElement();
  root->setAttribute("time", "1/15/2024 10:30:00 AM");
  const auto start = root->appendChild(doc->createElement("start"));
  const auto folder = start->appendChild(doc->createElement("folder"));
  folder->setAttribute("name", "scans & <more> \"q\" 'a'");
  const auto file = folder->appendChild(doc->createElement("file"));
  file->setAttribute("name", "a\tb\nc.tif");
  file->setAttribute("pages", "2");
  const auto image = file->appendChild(doc->createElement("image"));
  image->setAttribute("number", "1");
  image->appendChild(doc->createTextNode("text with ]]> and & and \xC3\xA9"));
  seeds.add(doc->xml());

  const std::string icl = icl_sample_file();
  const oxitems::engine::MemorySource source(icl.data(), icl.size());
  const oxitems::engine::IclFile parsed = oxitems::engine::read_icl(source);
  seeds.add(oxitems::engine::icl_info_answer(parsed));
  seeds.add(oxitems::engine::icl_item_answer(parsed, 1));
  seeds.add(oxitems::engine::icl_image_answer(parsed, source, 1));

  // Hand-written texts the layer must refuse or accept: references, CDATA,
  // comments, processing instructions, a document type, two roots, duplicates.
  static const char* const texts[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"&amp;&#38;&#x26;\">&lt;&gt;&quot;&apos;</a>",
      "<a><![CDATA[x<y&z]]><!-- c & d --><?pi data?></a>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<a/><b/>",
      "<a x=\"1\" x=\"2\"/>",
      "<a>&#0;</a>",
      "<a>\x01</a>",
      "\xEF\xBB\xBF<a/>",
      "<a>\r\n  <b>  t  </b>\r\n</a>",
      "<a:b xmlns:a=\"u\"><c/></a:b>"};
  for (const char* t : texts) seeds.add(t);

  // Deep nesting, written by the layer itself: each level an element, the
  // deepest holding text; and a shallower one whose levels carry an
  // attribute and a sibling element with text ("&" on every other level).
  for (int levels : {kDeepLevels, kDeeperLevels}) seeds.add(nested_document("a", levels, "deepest")->xml());
  const auto mixed = oxitems::XmlDocument::create();
  auto parent = mixed->appendChild(mixed->createElement("r"));
  for (int i = 0; i < 10000; ++i) {
    const auto child = parent->appendElement("e", "");
    child->setAttribute("n", std::to_string(i));
    parent->appendElement("t", i % 2 ? "1" : "&");
    parent = child;
  }
  seeds.add(mixed->xml());
}

// Image files of every kind the engine reads, small enough to mutate
// quickly: TIFF and BigTIFF of each page kind and byte order, several pages,
// tiles, JPEG, PNG, X9.37, and damaged TIFF. Some carry a selector before
// the byte 0x1F that separates it from the file.
void engine_seeds(SeedFolder& seeds) {
  using oxitems::support::PageKind;
  using oxitems::support::PageSpec;
  using oxitems::support::TiffOptions;
  auto add_bytes = [&](std::string_view selector, const std::vector<uint8_t>& bytes) {
    std::string seed;
    if (!selector.empty()) seed = std::string(selector) + "\x1f";
    seed.append(bytes.begin(), bytes.end());
    seeds.add(seed);
  };
  oxitems::support::quiet_libtiff();
  const PageKind kinds[] = {PageKind::kBilevelG4, PageKind::kGray8, PageKind::kRgb24, PageKind::kRgba32,
                            PageKind::kGray16};
  for (PageKind kind : kinds) {
    PageSpec page;
    page.kind = kind;
    page.width = 16;
    page.height = 8;
    add_bytes("", oxitems::support::tiff_bytes({page}));
  }
  PageSpec small;
  small.width = 16;
  small.height = 8;
  PageSpec tiled = small;
  tiled.tiled = true;
  tiled.kind = PageKind::kGray8;
  for (bool big : {false, true})
    for (bool big_endian : {false, true}) {
      TiffOptions o;
      o.big_tiff = big;
      o.big_endian = big_endian;
      add_bytes(big ? "?2" : "", oxitems::support::tiff_bytes({small, tiled, small}, o));
    }
  // Directories written the way other writers write them, and damaged ones.
  for (const auto& c : oxitems::support::hand_made_tiffs()) add_bytes(c.pages > 1 ? "?2" : "", c.bytes);
  const std::vector<uint8_t> three = oxitems::support::tiff_bytes({small, small, small});
  add_bytes("?3", std::vector<uint8_t>(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(three.size() / 2)));
  add_bytes("", oxitems::support::jpeg_bytes(oxitems::support::JpegSpec{}));
  oxitems::support::PngSpec png;
  png.width = 8;
  png.height = 4;
  add_bytes("", oxitems::support::png_bytes(png));
  for (const auto& fixture : oxitems::support::header_fixtures()) add_bytes("?1", fixture.bytes);
  const std::string icl = icl_sample_file();
  add_bytes("?item=1", std::vector<uint8_t>(icl.begin(), icl.end()));
  IclSampleOptions ascii;
  ascii.charset = IclCharset::kAscii;
  ascii.framing = IclFraming::kPlain;
  const std::string plain = icl_sample_file(ascii);
  add_bytes("?image=2", std::vector<uint8_t>(plain.begin(), plain.end()));

  // Long files: a TIFF of many pages, an X9.37 file of many items.
  add_bytes("?1200", oxitems::support::tiff_bytes(std::vector<PageSpec>(kManyPages, small)));
  const std::string long_icl = many_items_icl();
  add_bytes("?item=300", std::vector<uint8_t>(long_icl.begin(), long_icl.end()));
}

// Settings texts and page filters, each after two bytes of page count.
void page_list_spec_seeds(SeedFolder& seeds) {
  static const struct {
    uint16_t pages;
    const char* text;
  } cases[] = {
      {10, "Pages=1-3;last"},
      {5, "Pages=odd\r\nBpp=-8;-24\r\nLevels=3;-"},
      {7, "  PAGES=5-\r\nSub=YES\r\nMaxFiles=2.5"},
      {5, "Pages=2-3;1;2\r\n#Sub=0\r\nexit\r\nPages=4"},
      {40, "Pages=1,3\r\nIncl=*.tif;*.jpg\r\nExcl=a*\r\nPrefixSkip=tmp_;clear;old_"},
      {3, "Pages=-2\r\nMinPdfWidth=100\r\nMinPdfHeight=1e308\r\nSuffixSkip=_b; ;_c"},
      {1, "Pages=1\r\nMaxDirs=*\r\nMaxPages=99999999999"},
      {9, "Pages=3:5;even;abc;5-3;0"},
      {4, "Pages=;\r\nBpp=bw;gs;color;-bw"},
      {1000, "Pages=1-;last;odd\r\nSub=0\nPages=2"},
      {6, "1-3;last"},
      {6, "[1][2]"},
      {6, "3-5-7;+;:"},
  };
  for (const auto& c : cases) {
    std::string seed;
    seed.push_back(static_cast<char>(c.pages & 0xFF));
    seed.push_back(static_cast<char>(c.pages >> 8));
    seed += c.text;
    seeds.add(seed);
  }
}

// Rule texts and stores of image paths in the check grouping's form (the
// file path, "?image=" and the image number), lower-cased.
void front_rear_seeds(SeedFolder& seeds) {
  static const struct {
    const char* rule;
    std::vector<std::string> files;
    int pages;
  } cases[] = {
      {"f:r", {"/scan/f1.tif", "/scan/r1.tif", "/scan/f2.tif", "/other/r2.tif"}, 1},
      {"1/2", {"/scan/a.tif", "/scan/b.tif"}, 3},
      {"odd/even|front:back", {"/b/front_1.tif", "/b/back_1.tif"}, 4},
      {"Odd/Even| 1/2|a:b:c|:x|x:", {"/x/ax.tif", "/x/a.tif"}, 2},
      {"_f:_r|1/2", {"/d/img_f.tif", "/d/img_r.tif", "/e/img_r.tif"}, 2},
      {"f:r", {"f1.tif", "/", "//srv/share/f.tif", "/a/f.tif?image=99999999999"}, 1},
  };
  for (const auto& c : cases) {
    std::string seed = c.rule;
    for (const std::string& f : c.files)
      for (int page = 1; page <= c.pages; ++page) seed += "\n" + f + "?image=" + std::to_string(page);
    seeds.add(seed);
  }
}

// Configuration documents written through the document layer: every element
// the configuration reads, repeated ones, numbers and switches of each kind.
void configuration_seeds(SeedFolder& seeds) {
  using Element = std::pair<const char*, const char*>;
  static const struct {
    std::vector<Element> elements;
    std::vector<Element> flags;
  } cases[] = {
      {{{"IncludeFiles", "*.tif;*.jpg"}, {"ExcludeFiles", "tmp*"}, {"PageFilters", "1-3"}, {"PageFilters", "last"}},
       {{"TiffInfo", "True"}, {"TimeInfo", "-1"}}},
      {{{"SubDirLevels", "2.5"}, {"SubDirLevels", "x"}, {"MaxItems", "100"}, {"BppFilters", "-8;-24"}},
       {{"FileInfo", "0"}, {"IclInfo", "false"}}},
      {{{"FrontRearMatch", "f:r;1/2"}, {"FrontRearMatch", "odd/even"}, {"ImageInformation", "all"}},
       {{"IclItemInfo", "1"}, {"IclImageInfo", "FALSE"}, {"Folders", "-1"}}},
      {{{"pagefilters", "odd"}, {"PAGEFILTERS", "2-"}, {"SubDirLevels", "-3"}, {"IclMicr", "x"},
        {"IclInformation", "y"}},
       {}},
      {{{"SubDirLevels", "99999999999"}}, {}},
      {{{"PageFilters", "a#b=1;2"}}, {{"TiffInfo", "yes"}}},
  };
  for (const auto& c : cases) {
    const auto doc = oxitems::XmlDocument::create();
    doc->loadXML("<OxItems/>");
    const auto root = doc->documentElement();
    for (const auto& [name, value] : c.elements) {
      const auto e = root->appendChild(doc->createElement(name));
      e->appendChild(doc->createTextNode(value));
    }
    if (!c.flags.empty()) {
      const auto flags = root->appendChild(doc->createElement("Options"))->appendChild(doc->createElement("InfoFlags"));
      for (const auto& [name, value] : c.flags) flags->setAttribute(name, value);
    }
    seeds.add(doc->xml());
  }

  // Deep configurations: the file pattern's element holds a deep subtree
  // (its whole text counts), and the switches sit at the bottom of another.
  for (int levels : {kDeepLevels, kDeeperLevels}) {
    const auto doc = oxitems::XmlDocument::create();
    doc->loadXML("<OxItems/>");
    const auto root = doc->documentElement();
    root->appendChild(doc->createElement("IncludeFiles"))
        ->appendChild(nested_document("a", levels, "*.tif")->documentElement());
    if (levels == kDeepLevels) {
      auto below = root->appendElement("o", "");
      for (int i = 1; i < levels; ++i) below = below->appendElement("o", "");
      below->appendElement("InfoFlags", "")->setAttribute("TimeInfo", "1");
    }
    seeds.add(doc->xml());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  SeedFolder icl(root, "icl_fuzz");
  icl_seeds(icl);
  SeedFolder fmt(root, "fmt_str_fuzz");
  fmt_str_seeds(fmt);
  SeedFolder lists(root, "persist_col_fuzz");
  persist_col_seeds(lists);
  SeedFolder xml(root, "xml_document_fuzz");
  xml_document_seeds(xml);
  SeedFolder engine(root, "engine_fuzz");
  engine_seeds(engine);
  SeedFolder spec(root, "page_list_spec_fuzz");
  page_list_spec_seeds(spec);
  SeedFolder config(root, "configuration_fuzz");
  configuration_seeds(config);
  SeedFolder rules(root, "front_rear_name_fuzz");
  front_rear_seeds(rules);
  std::printf("seeds: configuration_fuzz %d, front_rear_name_fuzz %d, icl_fuzz %d, fmt_str_fuzz %d, persist_col_fuzz %d, xml_document_fuzz %d, engine_fuzz %d, "
              "page_list_spec_fuzz %d\n",
              config.count(), rules.count(), icl.count(), fmt.count(), lists.count(), xml.count(), engine.count(), spec.count());
  return 0;
}
