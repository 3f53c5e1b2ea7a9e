// command_test.cpp
//
// The oxitems command as a person runs it on a scan batch: the convenience
// options and how they combine with --config, --pretty, --output's
// replace-or-keep behaviour, the help and exit codes, and cancelling by
// SIGINT and SIGTERM. The command runs as a process beside this test's
// executable; trees are written by the test into a temporary folder.
//
// The signal tests never wait a fixed time: they send the signal once the
// command reports progress on standard error, and shrink that pipe to one
// page so the command cannot run far ahead of what the test has read; the
// trees hold many more files than fit in that page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

extern char** environ;

namespace oxitems {
namespace {

namespace fs = std::filesystem;
using support::PageKind;

std::string command_path() { return (fs::read_symlink("/proc/self/exe").parent_path() / "oxitems").string(); }

// A running command with its standard output and error on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments, int pipe_size = 0) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe_size > 0) {
      fcntl(out[0], F_SETPIPE_SZ, pipe_size);
      fcntl(err[0], F_SETPIPE_SZ, pipe_size);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const std::string program = command_path();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    fds_[0] = out[0];
    fds_[1] = err[0];
    if (spawned != 0) throw std::runtime_error("cannot run " + program);
  }
  ~Child() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // read_error_until reads standard error until `text` is in it; false at its end.
  bool read_error_until(const std::string& text) {
    while (err.find(text) == std::string::npos) {
      if (!read_some(1)) return false;
    }
    return true;
  }

  // read_error_lines reads standard error until it holds `lines` line breaks.
  bool read_error_lines(size_t lines) {
    while (static_cast<size_t>(std::count(err.begin(), err.end(), '\n')) < lines) {
      if (!read_some(1)) return false;
    }
    return true;
  }

  void signal(int number) { kill(pid_, number); }

  // finish reads both pipes to their end and returns the exit status (-signal when killed).
  int finish() {
    while (fds_[0] >= 0 || fds_[1] >= 0) {
      pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i)
        if (p[i].fd >= 0 && (p[i].revents & (POLLIN | POLLHUP))) read_some(i);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string out, err;

 private:
  bool read_some(int i) {
    if (fds_[i] < 0) return false;
    char buffer[4096];
    const ssize_t n = read(fds_[i], buffer, sizeof buffer);
    if (n <= 0) {
      close(fds_[i]);
      fds_[i] = -1;
      return false;
    }
    (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  bool waited_ = false;
};

struct Outcome {
  int code;
  std::string out, err;
};

Outcome run(const std::vector<std::string>& arguments) {
  Child child(arguments);
  const int code = child.finish();
  return {code, child.out, child.err};
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string s;
  for (const auto& a : arguments) s += a + " ";
  return s;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

XmlDocumentPtr parsed(const std::string& text) {
  auto doc = XmlDocument::create();
  if (!doc->loadXML(text)) return nullptr;
  return doc;
}

size_t count(const XmlDocumentPtr& doc, const char* xpath) { return doc ? doc->selectNodes(xpath).size() : 0; }

// Leftover temporary files of --output: dot files in the folder.
int hidden_files_in(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string()[0] == '.') ++n;
  return n;
}

// scans/a.tif (1-bit, 8-bit), scans/b.tif (24-bit), scans/sub/c.tif (three
// 1-bit pages), scans/notes.txt.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::quiet_libtiff();
    fs::create_directories(scratch_.file("scans/sub"));
    support::write_tiff(scratch_.file("scans/a.tif"), {{PageKind::kBilevelG4}, {PageKind::kGray8}});
    support::write_tiff(scratch_.file("scans/b.tif"), {{PageKind::kRgb24}});
    support::write_tiff(scratch_.file("scans/sub/c.tif"),
                        {{PageKind::kBilevelG4}, {PageKind::kBilevelG4}, {PageKind::kBilevelG4}});
    std::ofstream(scratch_.file("scans/notes.txt")) << "not an image";
  }

  // big_tree writes `files` one-page TIFF files into one folder and returns it.
  std::string big_tree(int files) {
    const std::string folder = scratch_.file("big");
    fs::create_directories(folder);
    const auto bytes = support::tiff_bytes({{PageKind::kBilevelG4, 32, 16}});
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/p%05d.tif", i);
      support::write_file(folder + name, bytes);
    }
    return folder;
  }

  support::ScratchFolder scratch_{"oxitems-command"};
};

TEST_F(CommandTest, OptionsWriteTheConfiguration) {
  const std::string scans = scratch_.file("scans");
  static const struct {
    std::vector<std::string> args;
    size_t images, tiff_info, file_info, times;
  } cases[] = {
      {{}, 6, 6, 4, 0},
      {{"--include", "a*"}, 2, 2, 1, 0},
      {{"--include", "a*", "--include=c*"}, 5, 5, 2, 0},
      {{"--config", "<OxItems><IncludeFiles>b*</IncludeFiles></OxItems>", "--include", "a*"}, 3, 3, 2, 0},
      {{"--exclude", "*.tif"}, 0, 0, 1, 0},
      {{"--pages", "1"}, 3, 3, 4, 0},
      {{"--pages", "2-", "--pages", "last"}, 4, 4, 4, 0},
      {{"--bpp", "-8;-24"}, 4, 4, 4, 0},
      {{"--levels", "1"}, 3, 3, 3, 0},
      {{"--no-tiff-info", "--no-file-info"}, 6, 0, 0, 0},
      {{"--config", "<OxItems><InfoFlags TiffInfo='0' FileInfo='0'/></OxItems>", "--tiff-info"}, 6, 6, 0, 0},
      {{"--config", "<c><x><InfoFlags TimeInfo='0'/></x><InfoFlags TimeInfo='0'/></c>", "--time-info"}, 6, 6, 4, 12},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(scans);
    const Outcome r = run(args);
    ASSERT_EQ(0, r.code) << joined(args) << r.err;
    const auto doc = parsed(r.out);
    ASSERT_TRUE(doc) << joined(args);
    EXPECT_EQ(c.images, count(doc, "//image")) << joined(args);
    EXPECT_EQ(c.tiff_info, count(doc, "//TiffImageInfo")) << joined(args);
    EXPECT_EQ(c.file_info, count(doc, "//FileInfo")) << joined(args);
    EXPECT_EQ(c.times, count(doc, "//@TimeMS")) << joined(args);
  }
}

TEST_F(CommandTest, PrettyOnlyAddsLineBreaksAndIndentation) {
  const std::string scans = scratch_.file("scans");
  const Outcome plain = run({scans});
  const Outcome pretty = run({"--pretty", scans});
  ASSERT_EQ(0, plain.code) << plain.err;
  ASSERT_EQ(0, pretty.code) << pretty.err;
  std::string squeezed;
  for (size_t i = 0; i < pretty.out.size(); ++i) {
    if (pretty.out[i] == '\n') {
      while (i + 1 < pretty.out.size() && pretty.out[i + 1] == ' ') ++i;
      continue;
    }
    squeezed += pretty.out[i];
  }
  std::string plain_text = plain.out;
  while (!plain_text.empty() && plain_text.back() == '\n') plain_text.pop_back();
  // The two runs may fall in different seconds: the list's time is left out.
  const auto without_time = [](std::string text) {
    const size_t at = text.find(" time=\"");
    if (at != std::string::npos) text.erase(at, text.find('"', at + 7) + 1 - at);
    return text;
  };
  EXPECT_EQ(without_time(plain_text), without_time(squeezed));
  EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 20);
  EXPECT_NE(std::string::npos, pretty.out.find("\n  <start>")) << pretty.out.substr(0, 300);
}

TEST_F(CommandTest, HelpVersionAndUsage) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(0, help.code);
  for (const char* word : {"--include", "--exclude", "--pages", "--bpp", "--levels", "--front-rear", "tiff-info",
                           "time-info", "--progress", "--output", "--pretty", "--grouping", "<InfoFlags>", "130",
                           "143"}) {
    EXPECT_NE(std::string::npos, help.out.find(word)) << word;
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(0, version.code);
  EXPECT_EQ(0u, version.out.rfind("oxitems ", 0)) << version.out;

  static const std::vector<std::string> bad[] = {
      {"--include"}, {"--pretty=yes", "x"}, {"--no-pretty", "x"}, {"--grouping", "pairs", "x"}, {"--levels"},
  };
  for (const auto& args : bad) {
    const Outcome r = run(args);
    EXPECT_EQ(2, r.code) << joined(args);
    EXPECT_NE(std::string::npos, r.err.find("usage: oxitems")) << joined(args);
    EXPECT_TRUE(r.out.empty()) << joined(args);
  }
}

TEST_F(CommandTest, OutputIsReplacedWholeOrLeftAlone) {
  const std::string list = scratch_.file("out/list.xml");
  fs::create_directories(scratch_.file("out"));
  std::ofstream(list) << "earlier list";
  const mode_t old_mask = umask(027);
  const Outcome failed = run({"--config", "<OxItems><PageFilters>1</OxItems>", "--output", list, scratch_.file("scans")});
  const Outcome written = run({"--output", list, scratch_.file("scans")});
  umask(old_mask);

  EXPECT_EQ(1, failed.code);
  EXPECT_EQ(0u, failed.err.rfind("oxitems: error 4002 (OpenXml): ", 0)) << failed.err;
  ASSERT_EQ(0, written.code) << written.err;
  EXPECT_TRUE(written.out.empty());
  const auto doc = parsed(read_text(list));
  ASSERT_TRUE(doc);
  EXPECT_EQ(6u, count(doc, "//image"));
  struct stat st {};
  ASSERT_EQ(0, stat(list.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777u) << "0666 less the umask";
  EXPECT_EQ(0, hidden_files_in(scratch_.file("out")));

  // Where the output's folder is a regular file nothing can be written.
  std::ofstream(scratch_.file("plain")) << "x";
  const Outcome blocked = run({"--output", scratch_.file("plain/list.xml"), scratch_.file("scans")});
  EXPECT_EQ(1, blocked.code);
  EXPECT_EQ(0u, blocked.err.rfind("oxitems: error 75 (oxitems): cannot write ", 0)) << blocked.err;
}

TEST_F(CommandTest, FailedBuildKeepsTheEarlierOutput) {
  // The first run writes the list; a second, failing run must leave it.
  const std::string list = scratch_.file("list.xml");
  ASSERT_EQ(0, run({"--output", list, scratch_.file("scans")}).code);
  const std::string first = read_text(list);
  const Outcome failed = run({"--config", "/no/such/config.xml", "--output", list, scratch_.file("scans")});
  EXPECT_EQ(1, failed.code);
  EXPECT_EQ(first, read_text(list));
}

TEST_F(CommandTest, SignalCancelsWithThePartialList) {
  const std::string folder = big_tree(400);
  static const struct {
    int signal;
    int code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    const std::string list = scratch_.file("partial.xml");
    Child child({"--progress", "--output", list, folder}, 4096);
    ASSERT_TRUE(child.read_error_until("\n")) << child.err;
    child.signal(c.signal);
    EXPECT_EQ(c.code, child.finish()) << child.err;
    const auto doc = parsed(read_text(list));
    ASSERT_TRUE(doc) << "the partial list is well-formed";
    EXPECT_EQ("AbortedByUser", doc->documentElement()->getAttribute("status").value_or("")) << c.signal;
    const size_t files = count(doc, "//file");
    EXPECT_GE(files, 1u);
    EXPECT_LT(files, 400u) << "the build stopped early";
    EXPECT_EQ(1u, count(doc, "//folder")) << "the open folder is closed";
    EXPECT_EQ(0, hidden_files_in(scratch_.path()));
  }
}

TEST_F(CommandTest, SecondSignalEndsAtOnce) {
  const std::string folder = big_tree(400);
  // Standard output is never read until the end and holds one page, so the
  // command cannot finish writing the list before the second signal.
  Child child({"--progress", folder}, 4096);
  ASSERT_TRUE(child.read_error_lines(20)) << child.err;
  child.signal(SIGINT);
  ASSERT_TRUE(child.read_error_until("cancelling")) << child.err;
  child.signal(SIGINT);
  EXPECT_EQ(130, child.finish());
  EXPECT_EQ(std::string::npos, child.out.find("</OxImageList>")) << "ended before the list was written";
}

TEST_F(CommandTest, SignalCancelsTheSingleFileRetryOfTheCheckGrouping) {
  // A single file that pairs with nothing: the check grouping finds no check
  // and walks the file's folder again with callbacks off. Only the walk's
  // message-loop yield can see the signal there.
  const std::string folder = big_tree(2000);
  const std::string list = scratch_.file("checks.xml");
  const std::string log = scratch_.file("build.log");
  Child child({"--grouping", "check", "--progress", "--output", list, "--log", log, folder + "/p00000.tif"}, 4096);
  // The first pass reported its file, its last callback: from here on only
  // the retry can see the signal.
  ASSERT_TRUE(child.read_error_lines(1)) << child.err;
  child.signal(SIGINT);
  EXPECT_EQ(130, child.finish()) << child.err;
  const auto doc = parsed(read_text(list));
  ASSERT_TRUE(doc);
  EXPECT_EQ("AbortedByUser", doc->documentElement()->getAttribute("status").value_or("")) << child.err;
  // The log of a retried build ends with the outer build's CHECK line after
  // the retry's own four phase lines.
  const std::string log_text = read_text(log);
  size_t checks = 0;
  for (size_t at = log_text.find("  CHECK: "); at != std::string::npos; at = log_text.find("  CHECK: ", at + 1))
    ++checks;
  EXPECT_EQ(2u, checks) << log_text;
}

}  // namespace
}  // namespace oxitems
