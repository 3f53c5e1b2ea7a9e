// command_test.cpp
//
// The oxitems command as a person runs it on a scan batch: the convenience
// options and how they combine with --config, --pretty, --output's
// replace-or-keep behaviour, the streamed list against the text BuildList
// returns, write errors, the help and exit codes, and cancelling by SIGINT
// and SIGTERM; and the --pretty indenter on its own. The command runs as a process beside this test's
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
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pretty_xml.hpp"
#include "oxitems/oxitems.hpp"
#include "support/real_build.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"
#include "util/xml_markup_writer.hpp"

extern char** environ;

namespace oxitems {
namespace {

namespace fs = std::filesystem;
using support::PageKind;

std::string command_path() { return (fs::read_symlink("/proc/self/exe").parent_path() / "oxitems").string(); }

// A running command with its standard output and error on pipes.
class Child {
 public:
  // With `stdout_file`, standard output goes to that file instead of a pipe.
  explicit Child(const std::vector<std::string>& arguments, int pipe_size = 0, const char* stdout_file = nullptr) {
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
    if (stdout_file) posix_spawn_file_actions_addopen(&actions, 1, stdout_file, O_WRONLY, 0);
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
  // The two runs may fall in different seconds: their time stamps are no part of the comparison.
  const std::regex stamp(" time=\"[^\"]*\"");
  EXPECT_EQ(std::regex_replace(plain_text, stamp, ""), std::regex_replace(squeezed, stamp, ""));
  EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 20);
  EXPECT_NE(std::string::npos, pretty.out.find("\n  <start>")) << pretty.out.substr(0, 300);
}

std::string without_time(const std::string& list) {
  static const std::regex stamp(" time=\"[^\"]*\"");
  return std::regex_replace(list, stamp, "");
}

std::string indented(std::string_view list, size_t piece) {
  cli::XmlIndenter indenter;
  std::string out;
  for (size_t at = 0; at < list.size(); at += piece) indenter.feed(list.substr(at, piece), out);
  indenter.finish(out);
  return out;
}

// The command writes the list as it streams from the component: byte for
// byte the text BuildList returns (time stamps aside, as two runs may fall
// in different seconds), over a list of many pieces with hostile names.
TEST_F(CommandTest, TheStreamedListIsTheTextBuildListReturns) {
  const std::string tree = big_tree(300);
  // Names of every byte but "/" and NUL, invalid UTF-8 among them.
  const auto page = support::tiff_bytes({{PageKind::kBilevelG4, 32, 16}});
  const std::string odd_folder = tree + "/\x01 sub\xff\xfe&<>\"'\x7f";
  fs::create_directories(odd_folder);
  for (int first = 1; first < 256; first += 16) {
    std::string name;
    for (int b = first; b < first + 16 && b < 256; ++b) {
      if (b != '/') name += static_cast<char>(b);
    }
    support::write_file((first % 32 == 1 ? tree : odd_folder) + "/" + name, page);
  }
  std::string expected;
  {
    support::RealBuildEnvironment env;
    auto items = std::make_shared<OxItems>();
    items->ConfigureFromXml("<OxItems/>");
    expected = without_time(items->BuildList(tree));
  }
  ASSERT_GT(expected.size(), 3 * xml_markup::kMarkupPieceBytes) << "the list spans several pieces";
  ASSERT_NE(std::string::npos, expected.find("\xEF\xBF\xBD")) << "the hostile names are in it";
  const std::string pretty = indented(expected, expected.size());

  const std::string output = scratch_.file("out/list.xml");
  fs::create_directories(scratch_.file("out"));
  // Standard output gets a closing line break (an indented list ends with
  // one anyway); --output the list alone, in a file or in place.
  static const struct {
    std::vector<std::string> args;
    bool pretty;
    bool to_file;
    bool line_break;
  } cases[] = {
      {{}, false, false, true},
      {{"--pretty"}, true, false, false},
      {{"--output", "OUT"}, false, true, false},
      {{"--pretty", "--output", "OUT"}, true, true, false},
      {{"--output", "/dev/stdout"}, false, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "OUT" ? output : a);
    args.push_back(tree);
    const Outcome r = run(args);
    ASSERT_EQ(0, r.code) << joined(args) << r.err;
    const std::string written = c.to_file ? read_text(output) : r.out;
    const std::string want = (c.pretty ? pretty : expected) + (c.line_break ? "\n" : "");
    EXPECT_TRUE(want == without_time(written)) << joined(args) << ": " << written.size() << " bytes against "
                                                << want.size();
  }
}

TEST_F(CommandTest, AWriteErrorEndsWithStatusOneAndItsReason) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const std::string tree = big_tree(200);
  static const struct {
    std::vector<std::string> args;
    bool to_stdout;
    const char* message;
  } cases[] = {
      {{}, true, "cannot write the list to standard output"},
      {{"--pretty"}, true, "cannot write the list to standard output"},
      {{"--output", "/dev/full"}, false, "cannot write /dev/full: No space left on device"},
      {{"--pretty", "--output", "/dev/full"}, false, "cannot write /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(tree);
    Child child(args, 0, c.to_stdout ? "/dev/full" : nullptr);
    EXPECT_EQ(1, child.finish()) << joined(args);
    EXPECT_NE(std::string::npos, child.err.find(c.message)) << joined(args) << child.err;
  }
}

// The indenter gives the same output however the markup is cut into pieces.
TEST(PrettyIndenter, IndentsTagsAndKeepsTextWhereverThePiecesEnd) {
  static const struct {
    const char* markup;
    const char* indented;
  } cases[] = {
      {"<a><b>t</b><c/></a>", "<a>\n  <b>t</b>\n  <c/>\n</a>\n"},
      {"<?xml version=\"1.0\"?><r/>", "<?xml version=\"1.0\"?>\n<r/>\n"},
      {"<a x=\"1>2\" y='/>'><b/></a>", "<a x=\"1>2\" y='/>'>\n  <b/>\n</a>\n"},
      {"<a><![CDATA[<b>]]></a>", "<a><![CDATA[<b>]]></a>\n"},
      {"<a><!--x--><!--></a>", "<a>\n  <!--x-->\n  <!-->\n</a>\n"},
      {"<a><?pi?><?></a>", "<a>\n  <?pi?>\n  <?>\n</a>\n"},
      {"<a><!DOCTYPE x><b/></a>", "<a>\n  <!DOCTYPE x>\n  <b/>\n</a>\n"},
      {"<a></a>", "<a></a>\n"},
      {"<a>x &amp; y</a>", "<a>x &amp; y</a>\n"},
      {"abc", "abc\n"},
      {"", ""},
      {"<a><", "<a>\n  <\n"},
      {"<a><!-", "<a>\n  <!-\n"},
  };
  for (const auto& c : cases) {
    const std::string_view markup = c.markup;
    for (size_t piece = 1; piece <= std::max<size_t>(markup.size(), 1); ++piece) {
      EXPECT_EQ(c.indented, indented(markup, piece)) << c.markup << " in pieces of " << piece;
    }
  }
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
  ASSERT_EQ(0, chmod(list.c_str(), 0604));
  const std::string fresh = scratch_.file("out/fresh.xml");
  const mode_t old_mask = umask(027);
  const Outcome failed = run({"--config", "<OxItems><PageFilters>1</OxItems>", "--output", list, scratch_.file("scans")});
  const Outcome written = run({"--output", list, scratch_.file("scans")});
  const Outcome made = run({"--output", fresh, scratch_.file("scans")});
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
  EXPECT_EQ(0604u, st.st_mode & 0777u) << "a replaced file keeps its permission bits";
  ASSERT_EQ(0, made.code) << made.err;
  ASSERT_EQ(0, stat(fresh.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777u) << "a new file gets 0666 less the umask";
  EXPECT_EQ(0, hidden_files_in(scratch_.file("out")));

  // Where the output's folder is a regular file nothing can be written.
  std::ofstream(scratch_.file("plain")) << "x";
  const Outcome blocked = run({"--output", scratch_.file("plain/list.xml"), scratch_.file("scans")});
  EXPECT_EQ(1, blocked.code);
  EXPECT_EQ(0u, blocked.err.rfind("oxitems: error 75 (oxitems): cannot write ", 0)) << blocked.err;
}

TEST_F(CommandTest, LevelsTakeAWholeNumber) {
  static const struct {
    const char* value;
    int code;
  } cases[] = {
      {"0x10", 2}, {"+3", 2}, {" 3", 2}, {"2 levels", 2}, {"2147483648", 2}, {"-2147483649", 2}, {"", 2},
      {"-", 2},    {"1.5", 2}, {"-1", 0}, {"0", 0},       {"2147483647", 0}, {"-2147483648", 0},
  };
  for (const auto& c : cases) {
    const Outcome r = run({"--levels", c.value, scratch_.file("scans")});
    EXPECT_EQ(c.code, r.code) << "'" << c.value << "' " << r.err;
    if (c.code == 2) {
      EXPECT_NE(std::string::npos, r.err.find("usage: oxitems")) << c.value;
      EXPECT_NE(std::string::npos, r.err.find("--levels")) << c.value;
      EXPECT_TRUE(r.out.empty()) << c.value;
    } else {
      EXPECT_TRUE(parsed(r.out)) << c.value;
    }
  }
}

// Output and log to what a shell would redirect to: a descriptor name, a named
// pipe with and without a reader, and (as root, where devices can be made) a
// null device made in the scratch folder, which must stay a device.
TEST_F(CommandTest, OutputAndLogToDescriptorsPipesAndDevices) {
  const std::string scans = scratch_.file("scans");
  const Outcome to_fd = run({"--output", "/proc/self/fd/1", scans});
  ASSERT_EQ(0, to_fd.code) << to_fd.err;
  EXPECT_EQ(6u, count(parsed(to_fd.out), "//image"));

  const std::string fifo = scratch_.file("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const Outcome no_reader = run({"--output", fifo, scans});
  EXPECT_EQ(1, no_reader.code);
  EXPECT_EQ(0u, no_reader.err.rfind("oxitems: error 75 (oxitems): cannot write " + fifo + ": ", 0)) << no_reader.err;
  {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const Outcome logged = run({"--log", fifo, scans});
    EXPECT_EQ(0, logged.code) << logged.err;
    char buffer[4096];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(0u, std::string(buffer, static_cast<size_t>(n)).rfind("================ ", 0));
  }
  EXPECT_EQ(fs::file_type::fifo, fs::symlink_status(fifo).type());

  struct statvfs vfs {};
  if (geteuid() != 0 || (statvfs(scratch_.path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NODEV) != 0))
    GTEST_SKIP() << "device nodes need root and a scratch file system without nodev";
  const std::string null_device = scratch_.file("null");
  ASSERT_EQ(0, mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)));
  for (const char* option : {"--output", "--log"}) {
    const Outcome r = run({option, null_device, scans});
    EXPECT_EQ(0, r.code) << option << r.err;
    struct stat st {};
    ASSERT_EQ(0, lstat(null_device.c_str(), &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << option << ": still the device";
    EXPECT_EQ(makedev(1, 3), st.st_rdev) << option;
  }
  EXPECT_EQ(0, hidden_files_in(scratch_.path()));
}

TEST_F(CommandTest, SignalAfterTheBuildCompletedExitsZeroWithTheWholeList) {
  const std::string folder = big_tree(400);
  static const int signals[] = {SIGINT, SIGTERM};
  for (const int number : signals) {
    // The list goes to a named pipe of one page that the test reads: once
    // its first bytes arrive the build has completed, and the command waits
    // in its write while the signal comes.
    const std::string fifo = scratch_.file("list.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    Child child({"--output", fifo, folder});
    pollfd p{reader, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 60000)) << "the list never came";
    child.signal(number);
    ASSERT_TRUE(child.read_error_until("cancelling")) << child.err;
    fcntl(reader, F_SETFL, 0);
    std::string list;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) list.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(0, child.finish()) << number << child.err;
    const auto doc = parsed(list);
    ASSERT_TRUE(doc) << number;
    EXPECT_FALSE(doc->documentElement()->getAttribute("status")) << number;
    EXPECT_EQ(400u, count(doc, "//file")) << number;
    fs::remove(fifo);
  }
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
