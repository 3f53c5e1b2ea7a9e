// Tests of the default imaging engine: request parsing, the answers for every
// format it reads, damaged files, the cache, registration, and the scripted
// engine that the component's tests use in its place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <pugixml.hpp>
#include <tuple>

#include "engine/byte_source.hpp"
#include "engine/orvex_engine.hpp"
#include "engine/request.hpp"
#include "engine/structure_cache.hpp"
#include "oxitems/class_registry.hpp"
#include "oxitems/regional_settings.hpp"
#include "support/blocking_open.hpp"
#include "support/header_fixtures.hpp"
#include "support/icl_writer.hpp"
#include "support/image_writer.hpp"
#include "support/scratch_folder.hpp"
#include "support/scripted_engine.hpp"
#include "support/tiff_writer.hpp"

namespace oxitems::engine {
namespace {

using support::PageKind;
using support::PageSpec;

// The component reads these names anywhere in an answer or in the whole list.
const char* const kReadOnce[] = {"pages", "items", "format", "image"};
// Element names that must not occur in any engine answer, whatever the request; parse_answer
// checks each of them.
const char* const kNeverInAnswers[] = {"file", "folder", "check", "iclItem", "start"};

// Counts the root itself as well as everything below it, so an answer whose root has one of the
// checked names is caught too.
size_t count_named(const pugi::xml_node& root, const char* name) {
  return root.select_nodes((std::string("descendant-or-self::") + name).c_str()).size();
}

// parse_answer checks the answer contract and returns the parsed answer.
pugi::xml_document parse_answer(const std::string& answer, const std::string& what) {
  // Every non-empty answer must start with "<", parse as XML, hold the read-once names at most one
  // time and the forbidden names not at all. An empty answer is reported as a failure and gives
  // back an empty document, on which later lookups yield "".
  pugi::xml_document doc;
  EXPECT_FALSE(answer.empty()) << what;
  if (answer.empty()) return doc;
  // A leading blank would still parse as XML, but the component makes no element from such an
  // answer.
  EXPECT_EQ('<', answer[0]) << what;
  EXPECT_TRUE(doc.load_string(answer.c_str())) << what << ": " << answer;
  for (const char* name : kReadOnce) EXPECT_LE(count_named(doc.document_element(), name), 1u) << what << " " << name;
  for (const char* name : kNeverInAnswers) EXPECT_EQ(0u, count_named(doc.document_element(), name)) << what;
  return doc;
}

// The path is taken from the root element. A node that is missing reads as "", the same as an
// empty one, so a comparison with "" accepts both.
std::string text_at(const pugi::xml_document& doc, const char* xpath) {
  return doc.document_element().select_node(xpath).node().text().get();
}

// Each test gets its own OrvexEngineInfo, so the count of opened files starts at zero and no
// structure is carried over from another test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_regional_settings(RegionalSettings::united_states());
    support::quiet_libtiff();
  }
  std::string ask(const std::string& request) { return info_.InfoCommand(request); }

  support::ScratchFolder dir_{"oxitems-engine"};
  OrvexEngineInfo info_;
};

// Checks the split alone, without files. The path stays empty when there is no selector, and the
// item keeps the full text between the brackets even when there is one. A number too long for 64
// bits becomes INT64_MAX instead of failing, and a request name must match in case. With "]"
// before "[" there is no item, so the parse fails.
TEST(EngineRequest, SplitsNameItemAndSelector) {
  static const struct {
    const char* text;
    bool ok;
    RequestName name;
    const char* item;
    const char* path;
    Selector selector;
    int64_t number;
  } cases[] = {
      {"TiffInfoXml[/a/b.tif]", true, RequestName::kTiffInfo, "/a/b.tif", "", Selector::kNone, 0},
      {"TiffInfoXml[/a/b.tif?12]", true, RequestName::kTiffInfo, "/a/b.tif?12", "/a/b.tif", Selector::kPage, 12},
      {"IclItemInfoXml[/x.icl?item=3]", true, RequestName::kIclItemInfo, "/x.icl?item=3", "/x.icl", Selector::kItem, 3},
      {"IclImageInfoXml[/x.icl?image=7]", true, RequestName::kIclImageInfo, "/x.icl?image=7", "/x.icl",
       Selector::kImage, 7},
      // The selector is the text after the last "?", and only in one of the three forms.
      {"TiffInfoXml[/b/scan?1.tif?2]", true, RequestName::kTiffInfo, "/b/scan?1.tif?2", "/b/scan?1.tif",
       Selector::kPage, 2},
      {"TiffInfoXml[/b/scan?1.tif]", true, RequestName::kTiffInfo, "/b/scan?1.tif", "", Selector::kNone, 0},
      {"TiffInfoXml[/b/a?x=1]", true, RequestName::kTiffInfo, "/b/a?x=1", "", Selector::kNone, 0},
      {"TiffInfoXml[/b/a?]", true, RequestName::kTiffInfo, "/b/a?", "", Selector::kNone, 0},
      {"TiffInfoXml[/b/a?-1]", true, RequestName::kTiffInfo, "/b/a?-1", "", Selector::kNone, 0},
      // The item runs from the first "[" to the last "]".
      {"TiffInfoXml[/b/[x]/c].tif]", true, RequestName::kTiffInfo, "/b/[x]/c].tif", "", Selector::kNone, 0},
      {"TiffInfoXml[/a.tif?99999999999999999999999]", true, RequestName::kTiffInfo,
       "/a.tif?99999999999999999999999", "/a.tif", Selector::kPage, INT64_MAX},
      {"HashInfoXml[/a.tif]", true, RequestName::kHashInfo, "/a.tif", "", Selector::kNone, 0},
      {"TiffInfo[/a.tif]", false, RequestName::kTiffInfo, "", "", Selector::kNone, 0},
      {"tiffinfoxml[/a.tif]", false, RequestName::kTiffInfo, "", "", Selector::kNone, 0},
      {"TiffInfoXml/a.tif", false, RequestName::kTiffInfo, "", "", Selector::kNone, 0},
      {"TiffInfoXml]/a.tif[", false, RequestName::kTiffInfo, "", "", Selector::kNone, 0},
      {"", false, RequestName::kTiffInfo, "", "", Selector::kNone, 0},
  };
  for (const auto& c : cases) {
    const auto r = parse_request(c.text);
    ASSERT_EQ(c.ok, r.has_value()) << c.text;
    // The other columns of a row that must not parse are fillers and are not compared.
    if (!r) continue;
    EXPECT_EQ(c.name, r->name) << c.text;
    EXPECT_EQ(c.item, r->item) << c.text;
    EXPECT_EQ(c.path, r->path) << c.text;
    EXPECT_EQ(c.selector, r->selector) << c.text;
    EXPECT_EQ(c.number, r->number) << c.text;
  }
}

// One file of each format: the nodes the component reads, and the item and
// image requests, which only X9.37 files answer.
TEST_F(EngineTest, AnswersEachFormat) {
  // The three pages differ in depth, size and resolution, so an answer taken from the wrong page
  // shows in several fields at once.
  const std::vector<PageSpec> three = {{PageKind::kBilevelG4, 64, 40, 200}, {PageKind::kGray8, 33, 21, 300},
                                       {PageKind::kRgb24, 20, 10, 150}};
  support::write_tiff(dir_.file("bilevel.tif"), {{PageKind::kBilevelG4, 1728, 110, 200}});
  support::write_tiff(dir_.file("gray.tif"), {{PageKind::kGray8, 40, 30, 300}});
  support::write_tiff(dir_.file("rgb.tiff"), {{PageKind::kRgb24, 41, 31, 150}}, {false, true});
  support::write_tiff(dir_.file("rgba.tif"), {{PageKind::kRgba32, 16, 16, 96}});
  support::write_tiff(dir_.file("gray16.tif"), {{PageKind::kGray16, 16, 16, 72}});
  support::write_tiff(dir_.file("multi.tif"), three);
  support::write_tiff(dir_.file("big.btf"), three, {true, false});
  support::write_tiff(dir_.file("tiled.tif"), {{PageKind::kGray8, 40, 40, 300, true}});
  support::write_tiff(dir_.file("scan?1.tif"), three);
  // The name holds a bracket pair, a byte that is not valid UTF-8 and a line feed. The request
  // must still reach the file with these bytes unchanged.
  support::write_tiff(dir_.file("odd[\xff\n].tif"), {{PageKind::kGray8, 8, 8, 100}});
  support::write_jpeg(dir_.file("photo.jpg"), {640, 480, 3, 1, 300, 300});
  // This file gives its density as 118 per centimetre, so the answer must say unit 3, while
  // photo.jpg above gives 300 per inch and answers unit 2.
  support::write_jpeg(dir_.file("gray.jpeg"), {17, 9, 1, 2, 118, 118});
  // PNG stores pixels per metre: 11811 per metre is 118.11 per centimetre, reported with unit 3.
  // Colour type 6 has an alpha channel, yet the depth is 24, as for rgba.tif: three colour samples
  // of 8 bits.
  support::write_png(dir_.file("shot.png"), {50, 20, 8, 6, 11811});
  // With no density in the file the answer leaves XResolution out but still gives unit 2.
  support::write_png(dir_.file("gray.png"), {50, 20, 16, 0, 0});
  support::write_tiff(dir_.file("no-extension"), {{PageKind::kGray8, 9, 9, 100}});

  static const struct {
    const char* name;
    const char* format;
    int pages;
    int page;  // the page asked for
    int bits;
    int width, height;
    const char* x_resolution;  // "" when none is reported
    const char* unit;
  } cases[] = {
      {"bilevel.tif", "TIFF", 1, 1, 1, 1728, 110, "200", "2"},
      {"gray.tif", "TIFF", 1, 1, 8, 40, 30, "300", "2"},
      {"rgb.tiff", "TIFF", 1, 1, 24, 41, 31, "150", "2"},
      {"rgba.tif", "TIFF", 1, 1, 24, 16, 16, "96", "2"},
      {"gray16.tif", "TIFF", 1, 1, 16, 16, 16, "72", "2"},
      {"multi.tif", "TIFF", 3, 2, 8, 33, 21, "300", "2"},
      {"multi.tif", "TIFF", 3, 3, 24, 20, 10, "150", "2"},
      {"big.btf", "BigTIFF", 3, 3, 24, 20, 10, "150", "2"},
      {"tiled.tif", "TIFF", 1, 1, 8, 40, 40, "300", "2"},
      {"scan?1.tif", "TIFF", 3, 2, 8, 33, 21, "300", "2"},
      {"odd[\xff\n].tif", "TIFF", 1, 1, 8, 8, 8, "100", "2"},
      {"photo.jpg", "JPEG", 1, 1, 24, 640, 480, "300", "2"},
      {"gray.jpeg", "JPEG", 1, 1, 8, 17, 9, "118", "3"},
      {"shot.png", "PNG", 1, 1, 24, 50, 20, "118.11", "3"},
      {"gray.png", "PNG", 1, 1, 16, 50, 20, "", "2"},
      {"no-extension", "TIFF", 1, 1, 8, 9, 9, "100", "2"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.file(c.name);
    // The whole-file request comes first and must carry page count, format, file type and size
    // without an error; the page request then repeats the page count beside the facts of its one
    // page.
    const auto file = parse_answer(ask("TiffInfoXml[" + path + "]"), c.name);
    EXPECT_STREQ("TiffInfo", file.document_element().name()) << c.name;
    EXPECT_EQ(std::to_string(c.pages), text_at(file, "pages")) << c.name;
    EXPECT_EQ(c.format, text_at(file, "format")) << c.name;
    EXPECT_FALSE(text_at(file, "FileType").empty()) << c.name;
    struct stat st{};
    // The reported size is compared with what the file system says, so it does not depend on what
    // the writers produced.
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(std::to_string(st.st_size), text_at(file, "size")) << c.name;
    EXPECT_EQ("", text_at(file, "error")) << c.name;

    const std::string page_request = "TiffInfoXml[" + path + "?" + std::to_string(c.page) + "]";
    const auto page = parse_answer(ask(page_request), page_request);
    EXPECT_EQ(std::to_string(c.page), std::string(page.document_element().child("image").attribute("number").value()))
        << page_request;
    EXPECT_EQ(std::to_string(c.bits), text_at(page, "image/BitsPerPixel")) << page_request;
    EXPECT_EQ(std::to_string(c.width), text_at(page, "image/Width")) << page_request;
    EXPECT_EQ(std::to_string(c.height), text_at(page, "image/Height")) << page_request;
    EXPECT_EQ(c.x_resolution, text_at(page, "image/XResolution")) << page_request;
    EXPECT_EQ(c.unit, text_at(page, "image/ResolutionUnit")) << page_request;
    EXPECT_EQ(std::to_string(c.pages), text_at(page, "pages")) << page_request;

    // A page past the last one is still answered, with the file's facts but no image element. The
    // X9.37 requests differ: they give "" when they have nothing to tell.
    const auto beyond = parse_answer(ask("TiffInfoXml[" + path + "?" + std::to_string(c.pages + 1) + "]"), c.name);
    EXPECT_TRUE(beyond.document_element().child("image").empty()) << c.name;
    EXPECT_EQ("", ask("IclInfoXml[" + path + "]")) << c.name;
    EXPECT_EQ("", ask("IclItemInfoXml[" + path + "?item=1]")) << c.name;
    EXPECT_EQ("", ask("IclImageInfoXml[" + path + "?image=1]")) << c.name;
  }
  // Things that are no image of ours, and requests with no answer.
  support::write_file(dir_.file("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
  // In the last name the selector is the final "?1", so the file looked for is "multi.tif?0",
  // which does not exist.
  static const char* const kEmpty[] = {"notes.txt", "missing.tif", "", "multi.tif?0?1"};
  for (const char* name : kEmpty) EXPECT_EQ("", ask("TiffInfoXml[" + dir_.file(name) + "]")) << name;
  EXPECT_EQ("", ask("TiffInfoXml[" + dir_.path() + "]"));  // a folder
  // HashInfoXml is a name that parse_request accepts, but this engine has no answer for it;
  // ThumbnailXml below also gets "".
  EXPECT_EQ("", ask("HashInfoXml[" + dir_.file("multi.tif") + "]"));
  EXPECT_EQ("", ask("ThumbnailXml[" + dir_.file("multi.tif") + "]"));
  // An item selector does not fit a TIFF information request, so the file exists and the answer is
  // still empty.
  EXPECT_EQ("", ask("TiffInfoXml[" + dir_.file("multi.tif") + "?item=1]"));
}

// A file whose name ends like a selector wins over the page of its neighbour.
TEST_F(EngineTest, WholeItemNamingAFileWins) {
  // The third page of a.tif is 24 bits deep and the file named "a.tif?3" has one page of 1 bit, so
  // page count and depth tell which of the two was read.
  support::write_tiff(dir_.file("a.tif"), {{PageKind::kGray8}, {PageKind::kGray8}, {PageKind::kRgb24}});
  support::write_tiff(dir_.file("a.tif?3"), {{PageKind::kBilevelG4}});
  const auto own = parse_answer(ask("TiffInfoXml[" + dir_.file("a.tif?3") + "]"), "a.tif?3");
  EXPECT_EQ("1", text_at(own, "pages"));
  // No image element: the request counted as one for a whole file, not as one for page 3.
  EXPECT_TRUE(own.document_element().child("image").empty());
  // No file is called "a.tif?2", so here the same form does select a page, the second of the
  // three.
  const auto page = parse_answer(ask("TiffInfoXml[" + dir_.file("a.tif?2") + "]"), "a.tif?2");
  EXPECT_EQ("3", text_at(page, "pages"));
  EXPECT_EQ("8", text_at(page, "image/BitsPerPixel"));
  // The last "?1" is the selector and the rest names the neighbour, so this reads page 1 of
  // "a.tif?3".
  const auto of_own = parse_answer(ask("TiffInfoXml[" + dir_.file("a.tif?3?1") + "]"), "a.tif?3?1");
  EXPECT_EQ("1", text_at(of_own, "image/BitsPerPixel"));
}

// Damaged files that are recognised answer what was read before the damage
// and an error with its offset; unrecognisable ones answer "".
TEST_F(EngineTest, DamagedFiles) {
  const std::vector<PageSpec> three = {{PageKind::kGray8}, {PageKind::kBilevelG4}, {PageKind::kRgb24}};
  const std::string base = dir_.file("base.tif");
  support::write_tiff(base, three);
  // The offsets say where each page's directory begins, which lets the cases below cut or patch
  // the file at a chosen page.
  const auto offsets = support::directory_offsets(base);
  const auto bytes = support::read_file(base);
  // Writes an undamaged copy under a new name, applies one kind of damage to it and returns its
  // path, so no case sees another one's damage.
  auto variant = [&](const std::string& name, auto&& damage) {
    const std::string path = dir_.file(name);
    support::write_file(path, bytes);
    damage(path);
    return path;
  };
  struct Case {
    std::string path;
    int pages;            // -1: the answer is ""
    const char* mention;  // a word the error must hold
  };
  // The page count is the number of directories read before the damage. Cutting 20 bytes into the
  // second directory leaves 1 page. Six bytes are enough to recognise a TIFF but end inside the
  // offset of the first directory, so that file answers 0 pages. In the loop all three pages are
  // read before the link back to the first is noticed. An entry count of 65535 needs 786420 bytes
  // at 12 each, far more than the file has.
  const Case cases[] = {
      {variant("empty.tif", [](const std::string& p) { support::truncate_file(p, 0); }), -1, ""},
      {variant("short-header.tif", [](const std::string& p) { support::truncate_file(p, 6); }), 0, "truncated"},
      {variant("first-past-end.tif",
               [&](const std::string& p) { support::set_first_directory(p, bytes.size() + 100); }),
       0, "offset"},
      {variant("first-zero.tif", [](const std::string& p) { support::set_first_directory(p, 0); }), 0, "offset"},
      {variant("loop.tif", [](const std::string& p) { support::link_last_directory_to_first(p); }), 3, "loops"},
      {variant("cut-in-second.tif", [&](const std::string& p) { support::truncate_file(p, offsets[1] + 20); }), 1,
       "offset"},
      {variant("cut-in-last.tif", [&](const std::string& p) { support::truncate_file(p, offsets[2] + 2); }), 2,
       "offset"},
      {variant("huge-count.tif", [&](const std::string& p) { support::patch_file(p, offsets[1], {0xFF, 0xFF}); }), 1,
       "entries"},
      {variant("zero-count.tif", [&](const std::string& p) { support::patch_file(p, offsets[0], {0, 0}); }), 0,
       "no entries"},
  };
  for (const auto& c : cases) {
    const std::string answer = ask("TiffInfoXml[" + c.path + "]");
    if (c.pages < 0) {
      EXPECT_EQ("", answer) << c.path;
      continue;
    }
    const auto doc = parse_answer(answer, c.path);
    EXPECT_EQ(std::to_string(c.pages), text_at(doc, "pages")) << c.path;
    const std::string error = text_at(doc, "error");
    EXPECT_NE(std::string::npos, error.find(c.mention)) << c.path << ": " << error;
    // Pages read before the damage must still answer with their own depth, compared with the page
    // written at the same position.
    for (int p = 1; p <= c.pages; ++p) {
      const auto page = parse_answer(ask("TiffInfoXml[" + c.path + "?" + std::to_string(p) + "]"), c.path);
      EXPECT_EQ(std::to_string(support::bits_per_pixel_of(three[p - 1].kind)), text_at(page, "image/BitsPerPixel"))
          << c.path << " page " << p;
    }
  }

  // JPEG and PNG files cut short keep their format and carry the error.
  auto jpeg = support::jpeg_bytes({});
  jpeg.resize(40);  // inside the quantisation table, before the frame header
  support::write_file(dir_.file("cut.jpg"), jpeg);
  auto png = support::png_bytes({});
  // Twenty bytes hold the 8-byte signature, the length and type of the first chunk and the width,
  // but not the height.
  png.resize(20);
  support::write_file(dir_.file("cut.png"), png);
  // Both are recognised by their first bytes, so they answer with 0 pages and an error naming an
  // offset, not with "".
  for (const char* name : {"cut.jpg", "cut.png"}) {
    const auto doc = parse_answer(ask("TiffInfoXml[" + dir_.file(name) + "]"), name);
    EXPECT_EQ("0", text_at(doc, "pages")) << name;
    EXPECT_NE(std::string::npos, text_at(doc, "error").find("offset")) << name;
  }
}

// Hand-made JPEG and PNG files: what the file and its page answer, and the
// error each damaged file carries in both.
TEST_F(EngineTest, JpegAndPngHeaders) {
  for (const auto& c : support::header_fixtures()) {
    const std::string path = dir_.file(c.name);
    support::write_file(path, c.bytes);
    const std::string answer = ask("TiffInfoXml[" + path + "]");
    // A fixture without a format is one the engine must not recognise, so the answer is empty and
    // there is no page to ask for.
    if (c.format.empty()) {
      EXPECT_EQ("", answer) << c.name;
      continue;
    }
    const auto file = parse_answer(answer, c.name);
    EXPECT_EQ(c.format, text_at(file, "format")) << c.name;
    EXPECT_EQ(std::to_string(c.pages), text_at(file, "pages")) << c.name;
    const std::string error = text_at(file, "error");
    // An empty mention means the file is sound and must report no error; otherwise the error has
    // to contain the given word.
    if (c.mention.empty()) {
      EXPECT_EQ("", error) << c.name;
    } else {
      EXPECT_NE(std::string::npos, error.find(c.mention)) << c.name << ": " << error;
    }
    const auto page = parse_answer(ask("TiffInfoXml[" + path + "?1]"), c.name);
    // When the damage comes before the image facts there is no page 1, and the page request
    // answers without an image element.
    if (c.pages == 0) {
      EXPECT_TRUE(page.document_element().child("image").empty()) << c.name;
      continue;
    }
    EXPECT_EQ(std::to_string(c.bits), text_at(page, "image/BitsPerPixel")) << c.name;
    EXPECT_EQ(std::to_string(c.photometric), text_at(page, "image/Photometric")) << c.name;
    EXPECT_EQ(c.x_resolution, text_at(page, "image/XResolution")) << c.name;
    // Both resolutions must agree: a file that reports no horizontal value may not report a
    // vertical one, and otherwise the two are equal.
    EXPECT_EQ(c.x_resolution.empty() ? "" : text_at(page, "image/XResolution"), text_at(page, "image/YResolution"))
        << c.name;
    EXPECT_EQ(std::to_string(c.unit), text_at(page, "image/ResolutionUnit")) << c.name;
    // The page repeats the error of the file word for word, and has none when the file has none.
    EXPECT_EQ(error, text_at(page, "image/error")) << c.name;
  }
}

// The one file request, the second file request, one request per item and
// two per page: each file is opened and parsed once, whatever the spelling of
// its path.
TEST_F(EngineTest, ParsesEachFileOncePerBuild) {
  const std::string tiff = dir_.file("five.tif");
  support::write_tiff(tiff, std::vector<PageSpec>(5, PageSpec{PageKind::kGray8}));
  const std::string icl = dir_.file("two.icl");
  ASSERT_TRUE(support::write_icl_file(icl, support::icl_sample_file()));
  std::vector<std::string> sequence;
  // The TIFF has 5 pages and no items, the X9.37 file 4 pages and 2 items. That makes 12 requests
  // for each; the X9.37 requests to the TIFF have no answer but must not open it again either.
  for (const auto& [path, pages, items] : {std::tuple{tiff, 5, 0}, std::tuple{icl, 4, 2}}) {
    sequence.push_back("TiffInfoXml[" + path + "]");
    sequence.push_back("IclInfoXml[" + path + "]");
    for (int i = 1; i <= items; ++i) sequence.push_back("IclItemInfoXml[" + path + "?item=" + std::to_string(i) + "]");
    for (int p = 1; p <= pages; ++p) {
      sequence.push_back("TiffInfoXml[" + path + "?" + std::to_string(p) + "]");
      sequence.push_back("IclImageInfoXml[" + path + "?image=" + std::to_string(p) + "]");
    }
  }
  // A doubled slash and a "/./" name the same files as before, so a lookup by path text would
  // count two more opens.
  sequence.push_back("TiffInfoXml[" + dir_.path() + "//five.tif]");
  sequence.push_back("IclImageInfoXml[" + dir_.path() + "/./two.icl?image=1]");
  for (const auto& request : sequence) ask(request);
  // 26 requests in all, and one open for each of the two files.
  EXPECT_EQ(2u, info_.counters().opens);
}

TEST_F(EngineTest, ChangedOrVanishedFileIsNeverReadThroughAStaleStructure) {
  const std::string path = dir_.file("changing.tif");
  support::write_tiff(path, {{PageKind::kGray8, 40, 30}});
  EXPECT_EQ("40", text_at(parse_answer(ask("TiffInfoXml[" + path + "?1]"), "first"), "image/Width"));

  // Same size, new content: only the modification time tells.
  support::write_tiff(path, {{PageKind::kGray8, 41, 30}});
  // Sets a fixed modification time, down to the nanosecond, and leaves the access time alone.
  // Without it the rewrite could fall within the same clock step as the first version, and the
  // test would depend on timing.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  EXPECT_EQ("41", text_at(parse_answer(ask("TiffInfoXml[" + path + "?1]"), "rewritten"), "image/Width"));

  // Replaced by another file under the same name.
  support::write_tiff(dir_.file("other.tif"), {{PageKind::kRgb24}, {PageKind::kRgb24}});
  // The rename puts another file, with an identity of its own, under the old name, so the
  // structure kept for the first file must not be used.
  ASSERT_EQ(0, std::rename(dir_.file("other.tif").c_str(), path.c_str()));
  EXPECT_EQ("2", text_at(parse_answer(ask("TiffInfoXml[" + path + "]"), "replaced"), "pages"));
  // One open for each version of the file: the first, the rewritten and the replaced one.
  EXPECT_EQ(3u, info_.counters().opens);

  // Once the path is gone the engine must answer "", although it parsed this file a moment ago.
  ASSERT_EQ(0, std::remove(path.c_str()));
  EXPECT_EQ("", ask("TiffInfoXml[" + path + "]"));
  EXPECT_EQ("", ask("TiffInfoXml[" + path + "?1]"));
}

// The engine stats a path before it opens it, but the path may be replaced
// in between: what it opens must never wait for a writer.
TEST_F(EngineTest, OpeningANamedPipeNeverWaits) {
  const std::string fifo = dir_.file("pipe.tif");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // Starts as true so that the check below fails if the open never ran to its end.
  bool opened = true;
  EXPECT_TRUE(support::returns_without_a_writer(fifo, [&] { opened = FileSource(fifo).ok(); }));
  EXPECT_FALSE(opened);
  // A request for the pipe is answered like one for something that is no image, and must not hang
  // either.
  EXPECT_EQ("", ask("TiffInfoXml[" + fifo + "]"));
}

TEST(StructureCache, BoundsEvictOthersNeverTheNewEntry) {
  // Makes a structure with the given number of empty pages; the pages only serve to raise its
  // approximate size in bytes.
  auto sized = [](size_t pages) {
    auto s = std::make_shared<FileStructure>();
    s->pages.resize(pages);
    return s;
  };
  const size_t big = sized(1000)->approximate_bytes();
  // At most 3 entries, and half the size of a 1000-page structure in bytes. The small entries fit
  // together, while a big one breaks the byte bound by itself.
  StructureCache cache(3, big / 2);  // any one big entry is over the byte bound
  cache.insert({1, 1, 0, 0}, sized(1));
  cache.insert({1, 2, 0, 0}, sized(1));
  EXPECT_EQ(2u, cache.entries());
  // The new entry is over the bound even when alone. Both small ones are evicted for it and it
  // stays, because the caller is about to use it.
  cache.insert({1, 3, 0, 0}, sized(1000));
  EXPECT_EQ(1u, cache.entries());
  EXPECT_NE(nullptr, cache.find({1, 3, 0, 0}));
  // The next big entry pushes out the previous one in the same way, so the cache again holds just
  // the newest.
  cache.insert({1, 4, 0, 0}, sized(1000));
  EXPECT_EQ(nullptr, cache.find({1, 3, 0, 0}));
  EXPECT_NE(nullptr, cache.find({1, 4, 0, 0}));

  // The byte bound is far out of reach here, so evictions come from the limit of 2 entries alone.
  StructureCache counted(2, big * 10);
  counted.insert({1, 1, 0, 0}, sized(1));
  counted.insert({1, 2, 0, 0}, sized(1));
  // The result is not needed: the lookup itself moves entry 1 ahead of entry 2, so the insert
  // below evicts entry 2.
  counted.find({1, 1, 0, 0});  // now the most recently used
  counted.insert({1, 3, 0, 0}, sized(1));
  EXPECT_NE(nullptr, counted.find({1, 1, 0, 0}));
  EXPECT_EQ(nullptr, counted.find({1, 2, 0, 0}));
  EXPECT_EQ(nullptr, counted.find({1, 1, 0, 1}));  // another modification time is another file
}

// X9.37 files in every character set and framing: pages are the image views in
// file order, items own their views, and the page facts come from the images
// embedded in the views.
TEST_F(EngineTest, AnswersX937Files) {
  using support::IclCharset;
  using support::IclFraming;
  auto sample = [](IclCharset charset, IclFraming framing) {
    support::IclSampleOptions o;
    o.charset = charset;
    o.framing = framing;
    return o;
  };
  support::IclSampleOptions gray = sample(IclCharset::kAscii, IclFraming::kLengthPrefix);
  const auto gray_tiff = support::tiff_bytes({{PageKind::kGray8, 120, 55, 100}});
  // Replaces the second view of the second item, the last page of the file, with an 8-bit image.
  // The other pages stay at 1 bit, which shows that the depth comes from each view's own image.
  gray.items[1].views[1].image.assign(gray_tiff.begin(), gray_tiff.end());
  support::IclSampleOptions partial = sample(IclCharset::kEbcdic, IclFraming::kLengthPrefix);
  // The first item now has three views, pages 1 to 3, and the second keeps one, page 4. The total
  // is still 4, but the second item's front moves from page 3 to page 4.
  partial.items[0].views.insert(partial.items[0].views.begin(), support::icl_view(0, "05"));  // a partial view first
  partial.items[1].views.pop_back();  // the second item has no rear

  static const struct {
    const char* name;
    int options;  // index into the options below
    int pages;
    int front_of_second, rear_of_second;  // 0: none
    int last_page_bits;
    const char* file_type_word;
  } cases[] = {
      {"ebcdic.icl", 0, 4, 3, 4, 1, "EBCDIC"},       {"ascii.x9", 1, 4, 3, 4, 1, "ASCII"},
      {"plain.dat", 2, 4, 3, 4, 1, "without prefix"}, {"rdw.icl", 3, 4, 3, 4, 1, "descriptor"},
      {"gray-rear.icl", 4, 4, 3, 4, 8, "ASCII"},     {"cash?1.icl", 0, 4, 3, 4, 1, "EBCDIC"},
      {"partial.icl", 5, 4, 4, 0, 1, "EBCDIC"},
  };
  // The rows above refer to this array by index, so the order here must match them; "ebcdic.icl"
  // and "cash?1.icl" share entry 0.
  const support::IclSampleOptions options[] = {sample(IclCharset::kEbcdic, IclFraming::kLengthPrefix),
                                               sample(IclCharset::kAscii, IclFraming::kLengthPrefix),
                                               sample(IclCharset::kEbcdic, IclFraming::kPlain),
                                               sample(IclCharset::kAscii, IclFraming::kRdw),
                                               gray,
                                               partial};
  for (const auto& c : cases) {
    const std::string path = dir_.file(c.name);
    ASSERT_TRUE(support::write_icl_file(path, support::icl_sample_file(options[c.options]))) << c.name;
    const auto file = parse_answer(ask("TiffInfoXml[" + path + "]"), c.name);
    EXPECT_EQ(std::to_string(c.pages), text_at(file, "pages")) << c.name;
    EXPECT_EQ("X9.37", text_at(file, "format")) << c.name;
    EXPECT_NE(std::string::npos, text_at(file, "FileType").find(c.file_type_word)) << c.name;
    EXPECT_EQ("", text_at(file, "error")) << c.name;

    const auto info = parse_answer(ask("IclInfoXml[" + path + "]"), c.name);
    EXPECT_STREQ("IclInfo", info.document_element().name()) << c.name;
    EXPECT_EQ("2", text_at(info, "items")) << c.name;

    const auto second = parse_answer(ask("IclItemInfoXml[" + path + "?item=2]"), c.name);
    EXPECT_STREQ("IclItemInfo", second.document_element().name()) << c.name;
    EXPECT_EQ(std::to_string(c.front_of_second), text_at(second, "front")) << c.name;
    // An item without a rear view leaves the element out or empty, so the expected text is "" and
    // not "0".
    EXPECT_EQ(c.rear_of_second ? std::to_string(c.rear_of_second) : "", text_at(second, "rear")) << c.name;
    // There are two items, so the third gets no answer at all.
    EXPECT_EQ("", ask("IclItemInfoXml[" + path + "?item=3]")) << c.name;

    for (int p = 1; p <= c.pages; ++p) {
      const auto page = parse_answer(ask("TiffInfoXml[" + path + "?" + std::to_string(p) + "]"), c.name);
      EXPECT_EQ(p == c.pages ? std::to_string(c.last_page_bits) : "1", text_at(page, "image/BitsPerPixel"))
          << c.name << " page " << p;
      EXPECT_EQ("", text_at(page, "image/error")) << c.name << " page " << p;
      const auto image = parse_answer(ask("IclImageInfoXml[" + path + "?image=" + std::to_string(p) + "]"), c.name);
      EXPECT_STREQ("IclImageInfo", image.document_element().name()) << c.name;
    }
    EXPECT_EQ("", ask("IclImageInfoXml[" + path + "?image=" + std::to_string(c.pages + 1) + "]")) << c.name;
  }
  // The partial view is a page of its own but neither front nor rear.
  const auto first = parse_answer(ask("IclItemInfoXml[" + dir_.file("partial.icl") + "?item=1]"), "partial");
  // Page 1 is the partial view, so the first item's front is page 2 and its rear page 3.
  EXPECT_EQ("2", text_at(first, "front"));
  EXPECT_EQ("3", text_at(first, "rear"));
}

// Damaged X9.37 files answer what was read before the damage, never more.
TEST_F(EngineTest, DamagedX937Files) {
  using support::IclCharset;
  using support::IclFraming;
  // Changes the list of records before it is turned into bytes, so a damaged field or a missing
  // record sits in an otherwise regular file. A changed length becomes the prefix written in front
  // of that record.
  auto write = [&](const std::string& name, auto&& damage) {
    auto records = support::icl_sample_records({});
    damage(records);
    const std::string path = dir_.file(name);
    EXPECT_TRUE(support::write_icl_file(path, support::icl_file_bytes(records, IclFraming::kLengthPrefix)));
    return path;
  };
  // Records of the sample: 01 10 20 | 25 26 50 52 50 52 | 25 50 52 50 52 | 70 90 99.
  const std::string prefix_past_end = write("prefix.icl", [](auto& r) { r[9].length = 1u << 30; });
  // Counting from 0, r[6] is the first 52 record, which holds the image of page 1. Its record
  // length stays correct, so the records after it are found and 4 pages remain; only page 1 has no
  // usable image.
  const std::string image_past_record = write("image.icl", [](auto& r) {
    support::icl_set_field(r[6], 111, "00", IclCharset::kEbcdic);      // signature length stays 0
    support::icl_set_field(r[6], 111 + 5, "9999999", IclCharset::kEbcdic);  // image length far past the record
  });
  // Removes the image data of the first view but not its detail record r[5]. The view still counts
  // as a page, so the later pages keep their numbers.
  const std::string view_without_data = write("nodata.icl", [](auto& r) { r.erase(r.begin() + 6); });
  auto cut = support::icl_sample_file({});
  cut.resize(cut.size() / 2);
  const std::string truncated = dir_.file("cut.icl");
  ASSERT_TRUE(support::write_icl_file(truncated, cut));

  static const struct {
    const std::string* path;
    int most_pages;       // pages the file may answer at most
    int least_pages;
    bool file_error;      // the file answer carries an error
    int bad_page;         // a page that must answer BitsPerPixel 0 with an error (0: none)
  } cases[] = {
      {&prefix_past_end, 2, 2, true, 0},
      {&image_past_record, 4, 4, false, 1},
      {&view_without_data, 4, 4, false, 1},
      {&truncated, 2, 2, true, 2},  // cut inside the second view's image data
  };
  // The damage shows at one of two levels. A broken record chain ends the list of pages and puts
  // an error on the file, while a bad image leaves the file without an error and marks its own
  // page. The truncated file has both.
  for (const auto& c : cases) {
    const std::string& path = *c.path;
    const auto file = parse_answer(ask("TiffInfoXml[" + path + "]"), path);
    const int pages = std::stoi(text_at(file, "pages"));
    EXPECT_LE(pages, c.most_pages) << path;
    EXPECT_GE(pages, c.least_pages) << path;
    EXPECT_EQ(c.file_error, !text_at(file, "error").empty()) << path;
    const auto info = parse_answer(ask("IclInfoXml[" + path + "]"), path);
    if (c.file_error) {
      // The X9.37 answer must carry the error with its offset too, not just the general file
      // answer.
      EXPECT_NE(std::string::npos, text_at(info, "error").find("offset")) << path << ": " << text_at(info, "error");
    }
    for (int p = 1; p <= pages; ++p) {
      const auto page = parse_answer(ask("TiffInfoXml[" + path + "?" + std::to_string(p) + "]"), path);
      const bool bad = p == c.bad_page;
      // The bad page answers a depth of 0 with an error; its neighbours must keep their depth of 1
      // and have no error, so one bad image does not spoil the rest.
      EXPECT_EQ(bad ? "0" : "1", text_at(page, "image/BitsPerPixel")) << path << " page " << p;
      EXPECT_EQ(bad, !text_at(page, "image/error").empty()) << path << " page " << p;
    }
  }
}

// Takes the way the component takes: create the engine by its class id, ask it for the information
// object, then send the request. Nothing is registered here, so it also shows that the default
// engine is already in the registry.
TEST_F(EngineTest, RegisteredEngineAnswersThroughTheRegistry) {
  const std::string path = dir_.file("r.tif");
  support::write_tiff(path, {{PageKind::kGray8}, {PageKind::kGray8}});
  auto engine = std::dynamic_pointer_cast<OrvexEngine>(ClassRegistry::instance().create(kOrvexEngineClassId));
  ASSERT_NE(nullptr, engine);
  auto info = std::dynamic_pointer_cast<OrvexInfo>(engine->InfoObject());
  ASSERT_NE(nullptr, info);
  EXPECT_EQ("2", text_at(parse_answer(info->InfoCommand("TiffInfoXml[" + path + "]"), path), "pages"));
}

// While the scope object lives, the registry hands out the scripted engine; when it ends, the
// default one is back. The requests and option calls are read from the scripted object afterwards,
// as the test still holds it.
TEST(ScriptedEngine, AnswersRecordsFailsAndRestores) {
  auto scripted = support::make_scripted_info();
  scripted->answer("TiffInfoXml[/a.tif]", support::ScriptedInfo::file_answer(2));
  scripted->fail("TiffInfoXml[/a.tif?2]", Error(4711, "Orvex", "page unreadable"));
  {
    support::ScopedScriptedEngine scope(scripted);
    auto engine = std::dynamic_pointer_cast<OrvexEngine>(ClassRegistry::instance().create(kOrvexEngineClassId));
    ASSERT_NE(nullptr, engine);
    auto info = std::dynamic_pointer_cast<OrvexInfo>(engine->InfoObject());
    // It must be the very object set up above, otherwise the recorded calls would end up somewhere
    // else.
    ASSERT_EQ(scripted, info);
    EXPECT_EQ(support::ScriptedInfo::file_answer(2), info->InfoCommand("TiffInfoXml[/a.tif]"));
    // A request without a scripted answer gets "" and is recorded like the others.
    EXPECT_EQ("", info->InfoCommand("IclInfoXml[/a.tif]"));
    try {
      info->InfoCommand("TiffInfoXml[/a.tif?2]");
      ADD_FAILURE() << "the chosen request did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(4711, e.number());
      EXPECT_EQ("Orvex", e.source());
    }
    // Option calls are recorded as "name=value" in a list of their own, apart from the requests.
    info->Options()->OptionA(1);
    info->Options()->MinPdfWidth(-98765);
  }
  const std::vector<std::string> expected = {"TiffInfoXml[/a.tif]", "IclInfoXml[/a.tif]", "TiffInfoXml[/a.tif?2]"};
  EXPECT_EQ(expected, scripted->requests());
  EXPECT_EQ((std::vector<std::string>{"OptionA=1", "MinPdfWidth=-98765"}), scripted->option_calls());
  auto restored = std::dynamic_pointer_cast<OrvexEngine>(ClassRegistry::instance().create(kOrvexEngineClassId));
  ASSERT_NE(nullptr, restored);
  // The concrete type tells the default engine from the scripted one, which would also pass as an
  // OrvexInfo.
  EXPECT_NE(nullptr, std::dynamic_pointer_cast<OrvexEngineInfo>(restored->InfoObject()));
}

}  // namespace
}  // namespace oxitems::engine
