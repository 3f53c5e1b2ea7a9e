// Tests of the small runtime pieces: the hourglass pointer, the per-thread
// log, the path and text helpers of the page list, the class registry and the
// host hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/thread_state.hpp"
#include "util/hourglass.hpp"
#include "util/log.hpp"
#include "util/page_list_helpers.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

TEST(HourGlass, RestoresWhatEachObjectFound) {
  set_mouse_pointer(0);
  {
    CHourGlass busy;
    EXPECT_EQ(kHourglassPointer, mouse_pointer());
    busy.DoStart();
    EXPECT_EQ(kHourglassPointer, mouse_pointer());
  }
  EXPECT_EQ(0, mouse_pointer());

  set_mouse_pointer(3);
  auto first = std::make_unique<CHourGlass>();
  auto second = std::make_unique<CHourGlass>();
  second.reset();  // reverse order of creation: back to the value before the first
  first.reset();
  EXPECT_EQ(3, mouse_pointer());

  first = std::make_unique<CHourGlass>();
  second = std::make_unique<CHourGlass>();
  first.reset();  // creation order: the second restores the hourglass it found
  second.reset();
  EXPECT_EQ(kHourglassPointer, mouse_pointer());
  set_mouse_pointer(0);
}

TEST(Log, LinesEndInCrLfAndInitRestarts) {
  reset_thread_state_for_testing();
  AddLogLine("================ 12/23/2026 6:20:40 PM");
  AddLogLine("  BUILD: 15.625 mSec");
  AddLogLine("");
  EXPECT_EQ("================ 12/23/2026 6:20:40 PM\r\n  BUILD: 15.625 mSec\r\n\r\n", GetLog());
  EXPECT_EQ(GetLog(), GetLog());  // reading leaves it alone
  InitLog();
  EXPECT_EQ("", GetLog());
}

TEST(Log, EachThreadHasItsOwnLog) {
  reset_thread_state_for_testing();
  AddLogLine("main");
  std::string other_log;
  std::thread other([&] {
    AddLogLine("other");
    other_log = GetLog();
  });
  other.join();
  EXPECT_EQ("other\r\n", other_log);
  EXPECT_EQ("main\r\n", GetLog());
}

TEST(ThreadState, ResetForTestingClearsEverything) {
  ThreadState& state = current_thread_state();
  state.gCallback = std::make_shared<Object>();
  state.gAborted = -1;
  state.gLogText = "x";
  reset_thread_state_for_testing();
  EXPECT_EQ(nullptr, current_thread_state().gCallback);
  EXPECT_EQ(nullptr, current_thread_state().gEngineInfo);
  EXPECT_EQ(0, current_thread_state().gAborted);
  EXPECT_EQ("", current_thread_state().gLogText);
}

TEST(PathHelpers, ReplaceSlashes) {
  static const struct { const char* in; const char* out; } cases[] = {
      {"//server//share", "//server/share"},   // network path: the leading pair stays
      {"//srv/share//dir", "//srv/share/dir"},
      {"/data//scans/a.tif", "/data/scans/a.tif"},
      {"/data///scans", "/data//scans"},       // a run of three becomes two
      {"/data////scans", "/data//scans"},      // four become two
      {"/data/////scans", "/data///scans"},    // five become three
      {"////", "///"},                         // the first two stay, the pair becomes one
      {"///", "///"},                          // three characters: unchanged
      {"a//", "a//"},
      {"\xC3\xA9//", "\xC3\xA9//"},            // three characters, four bytes
      {"\xC3\xA9///x", "\xC3\xA9//x"},         // the first two characters are "é/"
      {"", ""},
      {"C:\\a\\\\b", "C:\\a\\\\b"}};           // backslashes are ordinary characters here
  for (const auto& c : cases) EXPECT_EQ(c.out, ReplaceSlashes(c.in)) << c.in;
}

TEST(TextHelpers, ByteZToStr) {
  using namespace std::string_literals;
  EXPECT_EQ("abc", ByteZToStr("abc\0def"s));
  EXPECT_EQ("", ByteZToStr("\0abc"s));
  EXPECT_EQ("name", ByteZToStr("name"s + std::string(256, '\0')));
  EXPECT_EQ(err::kInvalidArgument, support::error_of([] { ByteZToStr("abc"); }));
  EXPECT_EQ(err::kInvalidArgument, support::error_of([] { ByteZToStr(""); }));
}

struct Widget : Object {
  int made_by = 0;
};

TEST(ClassRegistry, CreatesByNameWithoutRegardToCase) {
  ClassRegistry& registry = ClassRegistry::instance();
  registry.add("Test.Widget", [] {
    auto w = std::make_shared<Widget>();
    w->made_by = 1;
    return w;
  });
  auto made = std::dynamic_pointer_cast<Widget>(registry.create("test.WIDGET"));
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(1, made->made_by);
  EXPECT_NE(made, registry.create("Test.Widget"));  // a new object each time

  registry.add("TEST.WIDGET", [] {
    auto w = std::make_shared<Widget>();
    w->made_by = 2;
    return w;
  });
  EXPECT_EQ(2, std::dynamic_pointer_cast<Widget>(registry.create("Test.Widget"))->made_by);

  registry.remove("test.widget");
  EXPECT_FALSE(registry.contains("Test.Widget"));
  EXPECT_EQ(err::kCannotCreate, support::error_of([&] { registry.create("Test.Widget"); }));
  registry.add("Test.Null", [] { return std::shared_ptr<Object>(); });
  EXPECT_EQ(err::kCannotCreate, support::error_of([&] { registry.create("Test.Null"); }));
  registry.add("Test.Throws", []() -> std::shared_ptr<Object> { raise_error(err::kObjectNotSet); });
  EXPECT_EQ(err::kObjectNotSet, support::error_of([&] { registry.create("Test.Throws"); }));
}

TEST(HostHooks, PerThreadHooksAndDefaults) {
  int yields = 0;
  std::string shown;
  set_yield_hook([&] { ++yields; });
  set_message_box_hook([&](const std::string& text) { shown = text; });
  host_yield();
  host_yield();
  show_message_box("Error : Path not found");
  EXPECT_EQ(2, yields);
  EXPECT_EQ("Error : Path not found", shown);

  int other_thread_yields = 0;
  std::thread other([&] {
    host_yield();  // the default on another thread: nothing
    set_yield_hook([&] { ++other_thread_yields; });
    host_yield();
  });
  other.join();
  EXPECT_EQ(2, yields);
  EXPECT_EQ(1, other_thread_yields);

  set_yield_hook(nullptr);
  set_message_box_hook(nullptr);
  host_yield();
  testing::internal::CaptureStderr();
  show_message_box("to standard error");
  EXPECT_EQ("to standard error\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(2, yields);
  EXPECT_EQ("Error : Path not found", shown);
}

}  // namespace
}  // namespace oxitems
