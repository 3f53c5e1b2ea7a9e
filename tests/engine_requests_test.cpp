// engine_requests_test.cpp
//
// The engine conversation and the progress callback: which answers yield an
// element, how a bit depth is read from a page answer (with the log entry and
// the diagnostic file of an answer that does not parse), and the callback
// contract with its cancel flag and errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "items/engine_requests.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "oxitems/regional_settings.hpp"
#include "runtime/diagnostic_file.hpp"
#include "runtime/thread_state.hpp"
#include "support/error_of.hpp"
#include "support/scratch_folder.hpp"
#include "support/scripted_engine.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {
namespace {

using basItemsList::DoCallback;
using basItemsList::GetInfoNode;
using basItemsList::GetLongFromXml;
using basItemsList::InfoToNode;

// Reads the whole file as raw bytes. A file that cannot be opened also gives "", so a comparison
// with non-empty text fails when the file is missing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every test starts with clean thread state, a diagnostic path in its own scratch folder and a
// hook that collects message box texts. The environment variable and the hook outlive a test
// object, so TearDown undoes both.
class EngineRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log text, the cancel flag, the progress object and the bound engine live in the thread
    // state, so what an earlier test left there would change the results here.
    reset_thread_state_for_testing();
    set_regional_settings(RegionalSettings::united_states());
    // The "cache" folder is not created here: the tests that need it make it themselves or check
    // that the code under test does.
    diagnostic_ = scratch_.file("cache/a.xml");
    ::setenv(kDiagnosticFileVariable, diagnostic_.c_str(), 1);
    // The hook captures this fixture, so it must be cleared in TearDown before the object is
    // destroyed; otherwise a later message would write into a dead vector.
    set_message_box_hook([this](const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    ::unsetenv(kDiagnosticFileVariable);
    reset_thread_state_for_testing();
  }

  support::ScratchFolder scratch_;
  std::string diagnostic_;
  std::vector<std::string> messages_;
};

// Builds a page answer whose BitsPerPixel sits inside the image element, where the path
// "image/BitsPerPixel" finds it from the root.
std::string page(const std::string& bits) {
  return "<TiffInfo><pages>1</pages><image number=\"1\"><BitsPerPixel>" + bits + "</BitsPerPixel></image></TiffInfo>";
}

// Each row runs one answer through InfoToNode and GetLongFromXml. Halves round to the even number,
// so 8.5 gives 8 and 9.5 gives 10. A BitsPerPixel outside the image, or one whose digits sit in a
// nested element, counts as 0. A blank before the markup costs the element but not the depth,
// while an empty answer gives nothing and logs nothing.
TEST_F(EngineRequestsTest, AnswersGiveAnElementAndABitDepthOnlyWhenTheyShould) {
  static const struct {
    std::string answer;
    bool element;
    int32_t bits;
    bool parse_error;
  } cases[] = {
      {page("24"), true, 24, false},
      {page("8.5"), true, 8, false},
      {page("9.5"), true, 10, false},
      {page(" 1 "), true, 1, false},
      {page("0"), true, 0, false},
      {page(""), true, 0, false},
      {page("deep"), true, 0, false},
      {"<TiffInfo><image number=\"1\"/><BitsPerPixel>8</BitsPerPixel></TiffInfo>", true, 0, false},
      {"<TiffInfo><image><BitsPerPixel><b>8</b></BitsPerPixel></image></TiffInfo>", true, 0, false},
      {" " + page("8"), false, 8, false},
      {"", false, 0, false},
      {"   ", false, 0, true},
      {"TIFF 8 bits", false, 0, true},
      {"<TiffInfo><image>", false, 0, true},
  };
  for (const auto& c : cases) {
    // Cleared for each row, because the last check takes any log text as a parse error of this
    // answer, whichever of the two calls wrote it.
    current_thread_state().gLogText.clear();
    XmlNodePtr element = InfoToNode(c.answer);
    EXPECT_EQ(c.element, element != nullptr) << c.answer;
    EXPECT_EQ(c.bits, GetLongFromXml(c.answer, "image/BitsPerPixel")) << c.answer;
    EXPECT_EQ(c.parse_error, !current_thread_state().gLogText.empty()) << c.answer;
  }
  // 3000000000 is above 2147483647, the largest 32-bit value, so it must raise an overflow and not
  // come back as 0 or wrapped.
  EXPECT_EQ(err::kOverflow, support::error_of([&] { GetLongFromXml(page("3000000000"), "image/BitsPerPixel"); }));
}

TEST_F(EngineRequestsTest, AnAnswerElementIsADetachedDeepCopy) {
  XmlNodePtr element = InfoToNode("<IclInfo a=\"1\"><items>3</items></IclInfo>");
  ASSERT_NE(nullptr, element);
  EXPECT_EQ(nullptr, element->parentNode());
  EXPECT_EQ("<IclInfo a=\"1\"><items>3</items></IclInfo>", element->xml());
  // The "//items" search starts from the copy, so it shows that the copy is still searchable
  // without its document; "0" would come back if nothing were found.
  EXPECT_EQ("3", GetXPathValue(element, "//items", Variant("0")));
}

TEST_F(EngineRequestsTest, AnAnswerThatDoesNotParseIsLoggedAndKeptInTheDiagnosticFile) {
  // The wrong closing tag is on the second line of the answer, and the log's Source entry must
  // quote that line alone.
  const std::string first = "<TiffInfo>\n<image><BitsPerPixel>8</image>\n</TiffInfo>";
  EXPECT_EQ(0, GetLongFromXml(first, "image/BitsPerPixel"));
  // This is a reference into the thread state, so the checks on it come before the second bad
  // answer is read, which may change the text.
  const std::string& log = current_thread_state().gLogText;
  EXPECT_EQ(0u, log.find("Parse Error lxc = 2 : ")) << log;
  EXPECT_NE(std::string::npos, log.find("\r\nReason: ")) << log;
  EXPECT_NE(std::string::npos, log.find("\r\nSource: <image><BitsPerPixel>8</image>\r\n")) << log;
  EXPECT_EQ("\r\n", log.substr(log.size() - 2));
  EXPECT_EQ(first, read_file(diagnostic_));
  struct stat st {};
  ASSERT_EQ(0, ::stat(diagnostic_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  ASSERT_EQ(0, ::stat(scratch_.file("cache").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);

  // Shorter than the first answer, so bytes left over from the old file would show in the
  // comparison.
  const std::string second = "<broken";
  EXPECT_EQ(0, GetLongFromXml(second, "image/BitsPerPixel"));
  EXPECT_EQ(second, read_file(diagnostic_)) << "each bad answer replaces the one before";
  EXPECT_TRUE(messages_.empty());
}

TEST_F(EngineRequestsTest, TheDiagnosticFileReplacesAPlantedLinkInsteadOfFollowingIt) {
  // The folder has to exist before the link can be placed at the diagnostic path.
  ASSERT_EQ(0, ::mkdir(scratch_.file("cache").c_str(), 0700));
  const std::string victim = scratch_.file("victim.txt");
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(0, ::symlink(victim.c_str(), diagnostic_.c_str()));

  EXPECT_EQ(0, GetLongFromXml("<a>", "image/BitsPerPixel"));
  EXPECT_EQ("keep me", read_file(victim));
  struct stat st {};
  // lstat looks at the directory entry itself; stat would follow a link and report a regular file
  // even if the link were still there.
  ASSERT_EQ(0, ::lstat(diagnostic_.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("<a>", read_file(diagnostic_));
}

TEST_F(EngineRequestsTest, AFolderThatCannotBeMadeShowsTheMessageAndStillGivesZero) {
  // With a regular file named "blocker" in the way, no folder of that name can be made for the
  // diagnostic file.
  std::ofstream(scratch_.file("blocker")) << "a file where the folder should be";
  ::setenv(kDiagnosticFileVariable, scratch_.file("blocker/a.xml").c_str(), 1);
  // Failing to write the diagnostic file must not turn into an error of the read: the result is
  // still 0, one message is shown and the parse error is still logged.
  EXPECT_EQ(0, GetLongFromXml("<a>", "image/BitsPerPixel"));
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ(0u, messages_[0].find("Error :")) << messages_[0];
  EXPECT_FALSE(current_thread_state().gLogText.empty());
}

TEST_F(EngineRequestsTest, InfoRequestsGoToTheThreadsEngine) {
  // No engine is bound yet, so the request must raise the object-not-set error before anything is
  // asked.
  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { GetInfoNode("TiffInfoXml[/a.tif]"); }));
  auto engine = support::make_scripted_info();
  current_thread_state().gEngineInfo = engine;
  engine->answer("IclInfoXml[/a.icl]", support::ScriptedInfo::icl_answer(2));
  engine->fail("TiffInfoXml[/bad.tif]", Error(777, "Orvex", "cannot read"));

  XmlNodePtr icl = GetInfoNode("IclInfoXml[/a.icl]");
  ASSERT_NE(nullptr, icl);
  EXPECT_EQ("IclInfo", icl->nodeName());
  // The scripted engine has no answer for this request and returns "", which becomes a null node,
  // not an error.
  EXPECT_EQ(nullptr, GetInfoNode("IclInfoXml[/plain.tif]"));
  try {
    GetInfoNode("TiffInfoXml[/bad.tif]");
    FAIL() << "the engine's error passes through";
  } catch (const Error& e) {
    EXPECT_EQ(777, e.number());
    EXPECT_EQ("Orvex", e.source());
    EXPECT_EQ("cannot read", e.description());
  }
  // The failed request is listed too, because the engine records what it is asked whether or not
  // it answers.
  EXPECT_EQ((std::vector<std::string>{"IclInfoXml[/a.icl]", "IclInfoXml[/plain.tif]", "TiffInfoXml[/bad.tif]"}),
            engine->requests());
}

// A progress object whose ItemListCallback is a test function.
class Progress : public Dispatch {
 public:
  using Member = std::function<Variant(std::vector<Variant>&)>;
  explicit Progress(Member member) : member_(std::move(member)) {}
  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override {
    if (name != "ItemListCallback") raise_error(err::kNoSuchMember);
    // Counted before the test function runs, so a call that throws is counted as well.
    ++calls;
    return member_(arguments);
  }
  int calls = 0;

 private:
  Member member_;
};

// An object that is neither a Dispatch nor an XML node. It serves below as a progress object
// without members and as a wrong value left in the argument.
class PlainObject : public Object {};

XmlNodePtr some_element(const char* name) { return InfoToNode(std::string("<") + name + "/>"); }

// The flag becomes -1 for any answer that reads as true, including 5, 2.5 and the text "TRUE". An
// empty answer, zero and the text "False" leave it at 0.
TEST_F(EngineRequestsTest, TheCallbackAnswerSetsTheFlagForGood) {
  XmlNodePtr node = some_element("image");
  DoCallback(node);  // no progress object: nothing happens
  EXPECT_EQ(0, current_thread_state().gAborted);

  static const struct {
    const char* label;
    Variant answer;
    int16_t flag;
  } cases[] = {
      {"nothing", Variant(), 0},     {"false", Variant(false), 0}, {"zero", Variant(int32_t{0}), 0},
      {"text false", Variant("False"), 0}, {"true", Variant(true), -1}, {"five", Variant(int32_t{5}), -1},
      {"text true", Variant("TRUE"), -1},  {"2.5", Variant(2.5), -1},
  };
  for (const auto& c : cases) {
    // Reset for each row, since a flag set by an earlier row would stay set and hide a wrong
    // result.
    current_thread_state().gAborted = 0;
    current_thread_state().gCallback = std::make_shared<Progress>([&](std::vector<Variant>&) { return c.answer; });
    DoCallback(node);
    EXPECT_EQ(c.flag, current_thread_state().gAborted) << c.label;
  }

  // Once set, later answers cannot clear the flag.
  std::vector<Variant> answers{Variant(true), Variant(false)};
  // The lambda reads the vector by reference, so erasing the first answer between the calls makes
  // the second call return false.
  auto progress = std::make_shared<Progress>([&](std::vector<Variant>&) { return answers.at(0); });
  current_thread_state().gAborted = 0;
  current_thread_state().gCallback = progress;
  DoCallback(node);
  answers.erase(answers.begin());
  DoCallback(node);
  // DoCallback still calls the progress object after the flag is set; stopping the work is left to
  // whoever reads the flag.
  EXPECT_EQ(2, progress->calls);
  EXPECT_EQ(-1, current_thread_state().gAborted);
}

TEST_F(EngineRequestsTest, TheCallbackGetsTheElementByReference) {
  XmlNodePtr original = some_element("file");
  XmlNodePtr replacement = some_element("other");
  XmlNodePtr node = original;
  current_thread_state().gCallback = std::make_shared<Progress>([&](std::vector<Variant>& args) {
    EXPECT_EQ(original, args.at(0).object_as<XmlNode>());
    // The callee overwrites its argument, and DoCallback must carry the new node back into the
    // caller's variable.
    args[0] = Variant(replacement);
    return Variant(false);
  });
  DoCallback(node);
  EXPECT_EQ(replacement, node);

  current_thread_state().gCallback = std::make_shared<Progress>([&](std::vector<Variant>& args) {
    args[0] = Variant(std::shared_ptr<Object>());
    return Variant(false);
  });
  DoCallback(node);
  EXPECT_EQ(nullptr, node) << "a null the callee leaves stays null";
}

// Two of the callees answer true but leave something that is no node in the argument. The type
// error must win, with the flag still 0, so a failed call never counts as a cancel.
TEST_F(EngineRequestsTest, CallbackFailuresLeaveTheFlagAsItWas) {
  static const struct {
    const char* label;
    std::function<std::shared_ptr<Object>()> make;
    int32_t number;
  } cases[] = {
      {"no such member", [] { return std::make_shared<PlainObject>(); }, err::kNoSuchMember},
      {"answer without a Boolean reading",
       [] { return std::make_shared<Progress>([](std::vector<Variant>&) { return Variant("maybe"); }); },
       err::kTypeMismatch},
      {"no node left in the argument",
       [] {
         return std::make_shared<Progress>([](std::vector<Variant>& args) {
           args[0] = Variant("text");
           return Variant(true);
         });
       },
       err::kTypeMismatch},
      {"an object that is no node left in the argument",
       [] {
         return std::make_shared<Progress>([](std::vector<Variant>& args) {
           args[0] = Variant(std::make_shared<PlainObject>());
           return Variant(true);
         });
       },
       err::kTypeMismatch},
      {"raising callee",
       [] {
         return std::make_shared<Progress>(
             [](std::vector<Variant>&) -> Variant { throw Error(1001, "Host", "stop it"); });
       },
       1001},
  };
  for (const auto& c : cases) {
    current_thread_state().gAborted = 0;
    current_thread_state().gCallback = c.make();
    XmlNodePtr node = some_element("folder");
    try {
      DoCallback(node);
      ADD_FAILURE() << c.label << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(c.number, e.number()) << c.label;
      // An error raised by the callee must arrive with its own source and description, not just
      // its number.
      if (c.number == 1001) {
        EXPECT_EQ("Host", e.source());
        EXPECT_EQ("stop it", e.description());
      }
    }
    EXPECT_EQ(0, current_thread_state().gAborted) << c.label;
  }
}

}  // namespace
}  // namespace oxitems
