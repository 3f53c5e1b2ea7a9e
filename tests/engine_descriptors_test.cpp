// engine_descriptors_test.cpp
//
// The descriptors the engine holds: none stays open once a file's requests
// are answered (a build of many X9.37 files, counted in /proc/self/fd from the
// build's callback and after it), and running out of descriptors while the
// engine opens a file fails the request with error 67 instead of answering
// as if the file held nothing (in a forked child under a lowered limit).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/orvex_engine.hpp"
#include "oxitems/error.hpp"
#include "oxitems/oxitems.hpp"
#include "runtime/resource_failure.hpp"
#include "support/icl_writer.hpp"
#include "support/real_build.hpp"
#include "support/scratch_folder.hpp"

namespace oxitems {
namespace {

// open_descriptors counts the entries of /proc/self/fd (the listing's own
// descriptor included, the same in every count).
int64_t open_descriptors() {
  int64_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// write_cash_letters writes `count` small X9.37 files (two checks each) into `folder`.
void write_cash_letters(const std::string& folder, int count) {
  support::make_folders(folder);
  const std::string bytes = support::icl_sample_file();
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(support::write_icl_file(folder + "/cash" + std::to_string(i) + ".x9", bytes)) << i;
}

TEST(EngineDescriptors, NoneStaysOpenDuringOrAfterABuildOfManyX937Files) {
  support::RealBuildEnvironment env("oxitems-descriptors");
  write_cash_letters(env.path("cash"), 100);
  auto items = std::make_shared<OxItems>();
  items->ConfigureFromXml("<OxItems/>");
  const int64_t before = open_descriptors();

  int64_t most = 0, images = 0;
  auto callback = std::make_shared<support::ElementCallback>();
  callback->on_element = [&](Variant& element) {
    most = std::max(most, open_descriptors());
    if (support::element_entry(element).rfind("image:", 0) == 0) ++images;
    return Variant(false);
  };
  items->set_Callback(callback);
  const std::string xml = items->BuildList(env.root());
  EXPECT_EQ(400, images) << "the build did not reach every page";
  // The component's own descriptors during the build: a small fixed number.
  EXPECT_LE(most - before, 8) << "descriptors open at once during the build";
  EXPECT_EQ(before, open_descriptors()) << "descriptors left open after the build";
  items.reset();
  EXPECT_EQ(before, open_descriptors()) << "descriptors left open after the last OxItems went";
}

// Exit codes of the forked child below.
enum ChildResult { kOk = 0, kNoLimit, kNotExhausted, kNoThrow, kWrongNumber, kNoRecovery, kLeak, kOther };

// In a child: fill every descriptor under a lowered limit, then ask the
// engine about files it has not parsed yet, and about one it has.
int requests_without_descriptors(const std::string& tiff, const std::string& icl, const std::string& parsed,
                                 const std::string& missing) {
  try {
    engine::OrvexEngineInfo info;
    if (info.InfoCommand("IclInfoXml[" + parsed + "]").empty()) return kOther;
    // The sanitizer's type checks need a pipe the first time they meet a
    // type: let them meet the error types while descriptors are left.
    try {
      raise_if_resource_errno(EMFILE);
    } catch (const ResourceError&) {
    }
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return kNoLimit;
    // Closed again before the engine goes, whatever the outcome.
    struct Held {
      std::vector<int> fds;
      void release() {
        for (int fd : fds) close(fd);
        fds.clear();
      }
      ~Held() { release(); }
    } held;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.fds.push_back(fd);
    if (errno != EMFILE || held.fds.empty()) return kNotExhausted;
    // A file that is not there keeps its answer, and a parsed one answers
    // from its structure: neither needs a descriptor.
    if (!info.InfoCommand("TiffInfoXml[" + missing + "]").empty()) return kOther;
    if (info.InfoCommand("IclImageInfoXml[" + parsed + "?image=2]").empty()) return kOther;
    for (const std::string& request :
         {"TiffInfoXml[" + tiff + "]", "TiffInfoXml[" + tiff + "?1]", "IclInfoXml[" + icl + "]",
          "IclItemInfoXml[" + icl + "?item=1]", "IclImageInfoXml[" + icl + "?image=2]"}) {
      try {
        info.InfoCommand(request);
        return kNoThrow;
      } catch (const ResourceError& e) {
        if (e.number() != err::kTooManyFiles) return kWrongNumber;
      }
    }
    // Descriptors free again: the same requests answer, and leave none open.
    held.release();
    const int64_t before = open_descriptors();
    if (info.InfoCommand("TiffInfoXml[" + tiff + "]").empty()) return kNoRecovery;
    if (info.InfoCommand("IclImageInfoXml[" + icl + "?image=2]").empty()) return kNoRecovery;
    if (open_descriptors() != before) return kLeak;
    return kOk;
  } catch (...) {
    return kOther;
  }
}

TEST(EngineDescriptors, RunningOutOfDescriptorsIsError67) {
  support::quiet_libtiff();
  support::ScratchFolder dir("oxitems-descriptors");
  const std::string tiff = dir.file("page.tif");
  support::write_pages(tiff, 1);
  const std::string icl = dir.file("cash.x9");
  ASSERT_TRUE(support::write_icl_file(icl, support::icl_sample_file()));
  const std::string parsed = dir.file("parsed.x9");
  ASSERT_TRUE(support::write_icl_file(parsed, support::icl_sample_file()));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(requests_without_descriptors(tiff, icl, parsed, dir.file("missing.tif")));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(kOk, WEXITSTATUS(status));
}

}  // namespace
}  // namespace oxitems
