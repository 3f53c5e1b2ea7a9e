// resource_failure_test.cpp
//
// Running out of memory or of file descriptors inside the item-list
// component fails the whole build with error 7 or 67: it never makes a file
// look damaged (listed without its pages) or a folder look unreadable.
//
// Allocation failures come from this executable's own global operator new:
// armed with a countdown n, the n-th allocation from then on throws
// std::bad_alloc, once, and memory is back afterwards. The countdown is armed
// at one point of a build and swept over every allocation that follows it,
// so whichever step runs out, the build must fail with 7. Descriptor
// shortages come from a child process under a limit of 32 descriptors, in
// which a callback takes every descriptor left at the n-th file or folder it
// is told of, so the walk meets the limit at every point in turn.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "runtime/diagnostic_file.hpp"
#include "support/build_fixture.hpp"
#include "support/error_of.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/scripted_engine.hpp"

namespace {

// The allocation countdown of this thread: 0 is off; n > 0 fails the n-th
// allocation from now. `counted` tallies allocations while `counting`.
thread_local long fail_countdown = 0;
thread_local bool counting = false;
thread_local long counted = 0;

// arm starts the countdown at `n`, or with 0 starts counting instead.
void arm(long n) {
  if (n > 0) {
    fail_countdown = n;
    return;
  }
  counted = 0;
  counting = true;
}

void disarm() {
  fail_countdown = 0;
  counting = false;
}

void* allocate(std::size_t size) {
  if (counting) ++counted;
  if (fail_countdown > 0 && --fail_countdown == 0) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace oxitems {
namespace {

using support::BuildEnvironment;
using support::RecordingCallback;
using support::ScriptedInfo;
using Outline = std::vector<std::string>;

constexpr const char* kTiffInfo =
    R"(<OxItems><InfoFlags TiffInfo="-1" FileInfo="0" IclInfo="0" IclItemInfo="0" IclImageInfo="0"/></OxItems>)";

// failure_points gives the countdowns a sweep tries: every allocation up to
// `every`, then every 7th, as far as `total` (what a clean build makes after
// the arming point).
std::vector<long> failure_points(long total, long every) {
  std::vector<long> points;
  for (long n = 1; n <= total; n += n < every ? 1 : 7) points.push_back(n);
  return points;
}

// An engine that arms the countdown as it hands over its answer to one
// request, so the failure falls on what the component does with the answer.
class ArmingInfo : public ScriptedInfo {
 public:
  ArmingInfo(std::shared_ptr<ScriptedInfo> inner, std::string request)
      : inner_(std::move(inner)), request_(std::move(request)) {}
  long arm_with = 0;

  std::string InfoCommand(const std::string& request) override {
    std::string answer = inner_->InfoCommand(request);
    if (request == request_) arm(arm_with);
    return answer;
  }

 private:
  std::shared_ptr<ScriptedInfo> inner_;
  std::string request_;
};

// What one build ends with: its error number (0 when it completes) and the
// elements it reported.
struct Outcome {
  int32_t error = 0;
  std::vector<std::string> entries;
};

// build runs one build of `source` under `config`; `arm_at` readies its
// callback, which may arm the countdown. The countdown is off again afterwards.
Outcome build(const std::string& source, const std::function<void(RecordingCallback&)>& arm_at,
              const char* config = kTiffInfo) {
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml(config);
  auto callback = std::make_shared<RecordingCallback>();
  arm_at(*callback);
  items->set_Callback(callback);
  Outcome outcome;
  outcome.error = support::error_of([&] { items->BuildList(source); });
  disarm();
  outcome.entries = callback->entries;
  return outcome;
}

TEST(OutOfMemory, InOneFilesProcessingFailsTheBuildWith7) {
  BuildEnvironment env;
  env.image_file("a.tif", 3);
  env.image_file("b.tif", 1);
  env.image_file("sub/c.tif", 2);
  const std::string first_page = env.expand("image:$R/a.tif?image=1");
  const auto arm_after_first_page = [&](long n) {
    return [&env, &first_page, n](RecordingCallback& callback) {
      // The engine's record of requests starts empty each time, so every build
      // makes the same allocations (it never grows past its first build's size).
      env.engine().clear_records();
      callback.decide = [&first_page, n](const std::string& entry) {
        if (entry == first_page) arm(n);
        return Variant(false);
      };
    };
  };
  build(env.root(), [](RecordingCallback&) {});  // what a first build makes once is made
  const Outcome clean = build(env.root(), arm_after_first_page(0));
  ASSERT_EQ(0, clean.error);
  ASSERT_EQ(11u, clean.entries.size()) << "six pages, three files and two folders";
  const long total = counted;
  ASSERT_GT(total, 100);
  for (const long n : failure_points(total, 300)) {
    const Outcome failed = build(env.root(), arm_after_first_page(n));
    ASSERT_EQ(7, failed.error) << "allocation " << n << " of " << total << " after the first page";
  }
}

TEST(OutOfMemory, WhileOurOwnEngineAnswersFailsTheBuildWith7) {
  // Our engine's answers come without text: the component keeps what it is
  // handed and builds the list's elements from it, for files, pages, X9.37
  // items and images alike; running out of memory anywhere there ends the build.
  support::RealBuildEnvironment env("oxitems-oom-own-engine");
  support::write_pages(env.path("a.tif"), 3);
  support::write_text(env.path("c.x9"), support::icl_sample_file());
  const char* const every_switch =
      R"(<OxItems><InfoFlags TiffInfo="-1" FileInfo="0" IclInfo="-1" IclItemInfo="-1" IclImageInfo="-1"/></OxItems>)";
  const std::string first_page = "image:" + env.path("a.tif") + "?image=1";
  const auto arm_after_first_page = [&](long n) {
    return [&first_page, n](RecordingCallback& callback) {
      callback.decide = [&first_page, n](const std::string& entry) {
        if (entry == first_page) arm(n);
        return Variant(false);
      };
    };
  };
  build(env.root(), [](RecordingCallback&) {}, every_switch);  // what a first build makes once is made
  const Outcome clean = build(env.root(), arm_after_first_page(0), every_switch);
  ASSERT_EQ(0, clean.error);
  ASSERT_EQ(10u, clean.entries.size()) << "seven pages, two files and the folder";
  const long total = counted;
  ASSERT_GT(total, 100);
  for (const long n : failure_points(total, 300)) {
    const Outcome failed = build(env.root(), arm_after_first_page(n), every_switch);
    ASSERT_EQ(7, failed.error) << "allocation " << n << " of " << total << " after the first page";
  }
}

TEST(OutOfMemory, InTheParseOfAPageAnswerFailsTheBuildWith7) {
  BuildEnvironment env;
  const std::string file = env.image_file("a.tif", 2);
  ::setenv(kDiagnosticFileVariable, env.path("diagnostic/a.xml").c_str(), 1);
  static const struct {
    const char* title;
    const char* answer;  // "" keeps the page answer the engine was scripted with
  } cases[] = {{"a page answer that parses", ""},
               {"a page answer that does not parse (logged, dumped)", "<image><BitsPerPixel>1</image>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string request = "TiffInfoXml[" + file + "?1]";
    if (*c.answer) env.engine().answer(request, c.answer);
    auto engine = std::make_shared<ArmingInfo>(std::shared_ptr<ScriptedInfo>(&env.engine(), [](ScriptedInfo*) {}),
                                               request);
    support::ScopedScriptedEngine scope(engine);
    build(env.root(), [](RecordingCallback&) {});  // what a first build makes once is made
    engine->arm_with = 0;
    const Outcome clean = build(env.root(), [](RecordingCallback&) {});
    ASSERT_EQ(0, clean.error);
    const bool listed = std::count(clean.entries.begin(), clean.entries.end(), "image:" + file + "?image=1") == 1;
    ASSERT_EQ(*c.answer == '\0', listed) << "an answer that does not parse rejects its page";
    const long total = counted;
    ASSERT_GT(total, 20);
    for (const long n : failure_points(std::min(total, 200L), 200)) {
      engine->arm_with = n;
      const Outcome failed = build(env.root(), [](RecordingCallback&) {});
      ASSERT_EQ(7, failed.error) << "allocation " << n << " after the page answer";
    }
  }
  ::unsetenv(kDiagnosticFileVariable);
}

// ---- Descriptors ----

// take_all_descriptors opens the null device until the process has no
// descriptor left; the caller closes them again.
void take_all_descriptors(std::vector<int>& taken) {
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    taken.push_back(fd);
  }
}

// descriptor_sweep runs in a child process under a limit of 32 descriptors:
// a clean build of `root` must list `expected` whole; then for each point of
// `points`, a callback takes every descriptor left when the walk reports its
// point-th file or folder, and the build must fail with 67 or, when nothing
// was opened after that point, list `expected` whole. Answers 0, or 1 after
// describing the first other outcome on the standard error.
int descriptor_sweep(const std::string& root, const Outline& expected, const std::vector<int>& points) {
  const rlimit limit{32, 32};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  // The undefined-behaviour checker reads an object's type the first time it
  // meets it through a pipe of its own: it meets the error's type here, while
  // descriptors are still free.
  (void)support::error_of([] { throw ResourceError::too_many_files(); });
  for (const int point : points) {
    std::vector<int> taken;
    taken.reserve(64);
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml("<OxItems/>");
    auto callback = std::make_shared<support::ElementCallback>();
    int reported = 0;
    callback->on_element = [&](Variant& element) {
      const std::string entry = support::element_entry(element);
      if (entry.rfind("image:", 0) != 0 && ++reported == point) take_all_descriptors(taken);
      return Variant(false);
    };
    items->set_Callback(callback);
    const int32_t error = support::error_of([&] { items->BuildList(root); });
    for (const int fd : taken) ::close(fd);
    const Outline listed = error == 0 ? support::list_outline(items->docRaw(), root) : Outline{};
    const bool complete = error == 0 && listed == expected;
    if (!(complete || (point > 0 && error == 67))) {
      std::fprintf(stderr, "point %d: error %d, %zu of %zu lines listed\n", point, error, listed.size(),
                   expected.size());
      return 1;
    }
  }
  return 0;
}

void sweep_in_child(const std::string& root, const Outline& expected, const std::vector<int>& points) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    support::pin_thread_for_real_builds();
    const int status = descriptor_sweep(root, expected, points);
    std::fflush(stderr);
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status)) << "a build dropped files or folders for want of descriptors";
}

TEST(OutOfDescriptors, FailsTheBuildWith67AndNeverDropsAFile) {
  {
    SCOPED_TRACE("100 TIFF files in ten folders");
    support::RealBuildEnvironment env("oxitems-fd");
    Outline expected{"folder $R"};
    for (int folder = 0; folder < 10; ++folder) {
      const std::string name = "f" + std::to_string(folder);
      expected.push_back("folder $R/" + name);
      for (int file = 0; file < 10; ++file) {
        const std::string relative = name + "/p" + std::to_string(file) + ".tif";
        support::write_pages(env.path(relative), 1);
        expected.push_back("file $R/" + relative + " images=1 pages=1");
      }
    }
    // 0: no point, the clean build alone; then the limit met after each
    // file and folder in turn.
    std::vector<int> points{0};
    for (int p = 1; p <= 111; p += 2) points.push_back(p);
    sweep_in_child(env.root(), expected, points);
  }
  {
    // The engine opens each X9.37 file itself, past the walk's probe: its
    // open meets the limit too.
    SCOPED_TRACE("100 X9.37 files in ten folders");
    support::RealBuildEnvironment env("oxitems-fd");
    Outline expected{"folder $R"};
    for (int folder = 0; folder < 10; ++folder) {
      const std::string name = "c" + std::to_string(folder);
      support::make_folders(env.path(name));
      expected.push_back("folder $R/" + name);
      for (int file = 0; file < 10; ++file) {
        const std::string relative = name + "/l" + std::to_string(file) + ".x9";
        support::IclSampleOptions options;
        options.items = support::icl_generated_items(1, static_cast<uint32_t>(folder * 10 + file));
        ASSERT_TRUE(support::write_icl_file(env.path(relative), support::icl_sample_file(options)));
        expected.push_back("file $R/" + relative + " images=2 pages=2 items=1");
      }
    }
    std::vector<int> points{0};
    for (int p = 1; p <= 111; p += 2) points.push_back(p);
    sweep_in_child(env.root(), expected, points);
  }
  {
    SCOPED_TRACE("a tree 2,000 folders deep, a file in each");
    support::RealBuildEnvironment env("oxitems-fd");
    const Outline expected = support::make_deep_tree(env.root(), 2000, true);
    ASSERT_GT(expected.size(), 3800u) << "the scratch folder's path is too long for this case";
    sweep_in_child(env.root(), expected, {0, 1, 2, 1000, 1900});
  }
}

}  // namespace
}  // namespace oxitems
