// cli_test.cpp
//
// The oxitems command, run as a process beside this test's executable on
// generated trees: its output and files, its error lines and exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/header_fixtures.hpp"
#include "support/icl_writer.hpp"
#include "support/scratch_folder.hpp"
#include "support/tiff_cases.hpp"
#include "support/tiff_writer.hpp"
#include "util/xml_document.hpp"

// Runs the oxitems command as a child process and checks its exit code, its error text and the XML
// it produces. A fixture first writes two small TIFF files to a scratch folder, and tests add
// their own configurations, image fixtures or cash letter files there. run_command starts the
// child, drains both of its pipes and only then collects its status. The tests parse the captured
// list, or the file named by --output, and count nodes by XPath. Later tests also list the same
// input alone and within its folder and require matching results.
extern char** environ;

namespace oxitems {
namespace {

// The code keeps its -1 when the child did not exit by itself, so a crash can never equal an
// expected exit code.
struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The link /proc/self/exe names the running test binary, so the command is found whatever the
// working directory is. It must sit in the same folder as the tests.
std::string command_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "oxitems").string();
}

// run_command runs the command with `arguments` and collects what it writes.
CommandRun run_command(const std::vector<std::string>& arguments) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these four descriptors out of the child. The copies that dup2 makes on 1
  // and 2 do not carry the flag, so they survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  const std::string program = command_path();
  // The array only borrows the strings' characters: program and arguments must outlive the spawn
  // call. The list has to end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number, or 0 on success, so the result is kept and examined after
  // the parent's clean-up.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends before reading. While it held them, the pipes would
  // never report their end and the loop below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  CommandRun run;
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot run " + program);
  }
  // Both pipes are watched together. Reading one to its end first could deadlock, with the child
  // blocked on the other pipe once that is full.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN, so both lead to a read, which then
      // returns 0 and retires the entry.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so the finished pipe drops out while
        // the other is still served.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // The wait comes after the pipes are drained: a child blocked on a full pipe would never exit.
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Returns the file's bytes without newline conversion. A file that cannot be opened gives an empty
// string, not an exception.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// googletest makes a new fixture object for each test, so SetUp runs anew each time. The tree has
// two files and three pages, of 1, 8 and 24 bits, and the counts expected below follow from that.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::quiet_libtiff();
    std::filesystem::create_directory(scratch_.file("scans"));
    support::write_tiff(scratch_.file("scans/a.tif"), {{support::PageKind::kBilevelG4}, {support::PageKind::kGray8}});
    support::write_tiff(scratch_.file("scans/b.tif"), {{support::PageKind::kRgb24}});
  }
  support::ScratchFolder scratch_{"oxitems-cli"};
};

TEST_F(CliTest, BadUsageExitsWith2) {
  // In order: no source, a grouping that does not exist, an unknown option, two sources, and twice
  // an option at the end without its value.
  static const std::vector<std::string> cases[] = {
      {}, {"--grouping", "pairs", "x"}, {"--unknown", "x"}, {"a", "b"}, {"x", "--config"}, {"--output"},
  };
  for (const auto& args : cases) {
    const CommandRun r = run_command(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(2, r.code) << joined;
    // rfind with position 0 can only match at the start of the text, so a result of 0 means
    // "starts with". The same idiom is used throughout.
    EXPECT_EQ(0u, r.err.rfind("oxitems: ", 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage: oxitems")) << joined;
    EXPECT_TRUE(r.out.empty()) << joined;
  }
}

TEST_F(CliTest, WritesTheListAndTheLog) {
  const std::string scans = scratch_.file("scans");
  // The configuration is given here as XML text, not as a path. The filter removes the only page
  // of b.tif but not its file element: two files stay, with the two pages of a.tif.
  const CommandRun r = run_command({"--config", "<OxItems><BppFilters>-24</BppFilters></OxItems>", scans});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ('\n', r.out.back());
  auto doc = XmlDocument::create();
  ASSERT_TRUE(doc->loadXML(r.out));
  EXPECT_EQ(2u, doc->selectNodes("//file").size());
  EXPECT_EQ(2u, doc->selectNodes("//image").size()) << "the 24-bit page is filtered out";

  const std::string output = scratch_.file("list.xml");
  const std::string log = scratch_.file("build.log");
  // Covers both ways to give a value, --output=X and --log X, and the -- that ends the options.
  // Without the filter all three pages are listed.
  const CommandRun to_file = run_command({"--output=" + output, "--log", log, "--grouping", "raw", "--", scans});
  ASSERT_EQ(0, to_file.code) << to_file.err;
  EXPECT_TRUE(to_file.out.empty());
  auto written = XmlDocument::create();
  ASSERT_TRUE(written->loadXML(read_text(output)));
  EXPECT_EQ(3u, written->selectNodes("//image").size());
  const std::string log_text = read_text(log);
  EXPECT_EQ(0u, log_text.rfind("================ ", 0)) << log_text;
  // Each phase line must occur somewhere in the log; their order is not checked.
  for (const char* phase : {"  BUILD: ", "  START: ", "  WRITE: ", "  CHECK: "}) {
    EXPECT_NE(std::string::npos, log_text.find(phase)) << phase;
  }
}

TEST_F(CliTest, ConfigurationFromAFile) {
  const std::string config = scratch_.file("config.xml");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the command opens the file.
  std::ofstream(config) << "<OxItems><IncludeFiles>b*</IncludeFiles></OxItems>";
  const CommandRun r = run_command({"--config", config, scratch_.file("scans")});
  ASSERT_EQ(0, r.code) << r.err;
  auto doc = XmlDocument::create();
  ASSERT_TRUE(doc->loadXML(r.out));
  EXPECT_EQ(1u, doc->selectNodes("//file").size());
}

// nested returns `inside` wrapped in `levels` elements named `name`.
std::string nested(int levels, const std::string& name, const std::string& inside) {
  std::string out;
  // A level costs two names and five characters of markup: for "p", <p> and </p> take 7, so
  // 100,000 levels take 700,000 characters plus the inner text.
  out.reserve(static_cast<size_t>(levels) * (2 * name.size() + 5) + inside.size());
  for (int i = 0; i < levels; ++i) out += "<" + name + ">";
  out += inside;
  for (int i = 0; i < levels; ++i) out += "</" + name + ">";
  return out;
}

TEST_F(CliTest, DeeplyNestedConfigurationsEndNormally) {
  // A configuration tens of thousands of levels deep is read, written and
  // walked like any other and the command ends with the status its content
  // gives: the pattern's element holds a deep subtree (its whole text
  // counts), the switches sit at the bottom of one, or the text is cut.
  const struct {
    const char* label;
    // Is put inside an OxItems element when written. The cut case drops the last 4 of its 700,000
    // characters, one whole </o>, so the outermost o is still open when </OxItems> follows.
    std::string body;
    int code;
    size_t files;  // listed when the code is 0
    bool timed;    // the switch of processing times is on
    // Compared only when the code is not 0; the successful cases leave it empty.
    const char* err_start;
  } cases[] = {
      {"pattern 40,000 deep", "<IncludeFiles>" + nested(40000, "p", "a.tif") + "</IncludeFiles>", 0, 1, false, ""},
      {"pattern 100,000 deep", "<IncludeFiles>" + nested(100000, "p", "a.tif") + "</IncludeFiles>", 0, 1, false, ""},
      {"switch 40,000 deep", nested(40000, "o", "<InfoFlags TimeInfo='1'/>"), 0, 2, true, ""},
      {"bad switch 100,000 deep", nested(100000, "o", "<InfoFlags TiffInfo='maybe'/>"), 1, 0, false,
       "oxitems: error 13 (OxItemsList): "},
      {"cut 100,000 deep", nested(100000, "o", "").substr(0, 100000 * 7 - 4), 1, 0, false,
       "oxitems: error 4002 (OpenXml): "},
  };
  // The text goes through a file because Linux limits the length of a single argument, commonly to
  // 128 KiB, and even the 40,000-level bodies exceed 280,000 characters.
  const std::string config = scratch_.file("deep.xml");
  for (const auto& c : cases) {
    std::ofstream(config, std::ios::binary | std::ios::trunc) << "<OxItems>" << c.body << "</OxItems>";
    const CommandRun r = run_command({"--config", config, scratch_.file("scans")});
    // Only the first 300 characters of the error text go into a failure message, as it could be
    // very long.
    ASSERT_EQ(c.code, r.code) << c.label << "\n" << r.err.substr(0, 300);
    if (c.code != 0) {
      EXPECT_EQ(0u, r.err.rfind(c.err_start, 0)) << c.label << "\n" << r.err.substr(0, 300);
      continue;
    }
    auto doc = XmlDocument::create();
    ASSERT_TRUE(doc->loadXML(r.out)) << c.label;
    EXPECT_EQ(c.files, doc->selectNodes("//file").size()) << c.label;
    // Works in both directions: the attribute must be there when the switch is on and absent when
    // it is off.
    EXPECT_EQ(c.timed, doc->selectSingleNode("//@TimeMS") != nullptr) << c.label;
  }
}

TEST_F(CliTest, CheckGroupingPrintsTheChecks) {
  // The rule 1/2 makes page 1 of a file the front of its page 2.
  const CommandRun r = run_command(
      {"--config", "<OxItems><FrontRearMatch>1/2</FrontRearMatch></OxItems>", "--grouping", "check", scratch_.file("scans")});
  ASSERT_EQ(0, r.code) << r.err;
  auto doc = XmlDocument::create();
  ASSERT_TRUE(doc->loadXML(r.out));
  // Only a.tif has a page 2, so the two files give one check, and its rear image is that page.
  EXPECT_EQ(1u, doc->selectNodes("/OxImageList/file/check[@type='imageItem']").size()) << r.out;
  EXPECT_EQ(1u, doc->selectNodes("//check/image[@side='rear'][contains(@path,'a.tif?image=2')]").size()) << r.out;
}

TEST_F(CliTest, ErrorsExitWith1) {
  std::ofstream(scratch_.file("plain")) << "x";
  const std::string scans = scratch_.file("scans");
  // Three failures from the configuration: text whose root is never closed, a path that does not
  // exist, and a switch value that is not accepted. None may leave output behind.
  const struct {
    std::vector<std::string> args;
    const char* line_start;
  } cases[] = {
      {{"--config", "<OxItems>", scans}, "oxitems: error 4002 (OpenXml): Error loading XML: "},
      {{"--config", "/no/such/config.xml", scans}, "oxitems: error 1 (OpenXml): XML file does not exits: /no/such/config.xml"},
      {{"--config", "<OxItems><InfoFlags TiffInfo='maybe'/></OxItems>", scans}, "oxitems: error 13 (OxItemsList): Type mismatch"},
  };
  for (const auto& c : cases) {
    const CommandRun r = run_command(c.args);
    EXPECT_EQ(1, r.code) << c.line_start;
    EXPECT_EQ(0u, r.err.rfind(c.line_start, 0)) << r.err;
    EXPECT_TRUE(r.out.empty()) << c.line_start;
  }
  // An output that cannot be written: a regular file stands where its folder should be.
  const CommandRun r = run_command({"--output", scratch_.file("plain/list.xml"), scratch_.file("scans")});
  EXPECT_EQ(1, r.code);
  EXPECT_EQ(0u, r.err.rfind("oxitems: error 75 (oxitems): cannot write ", 0)) << r.err;
}

// Each hand-made JPEG and PNG file lists the same alone and in its folder:
// its page count, the error it carries, and its page when the depth passes.
TEST_F(CliTest, JpegAndPngFilesAloneAndInAFolder) {
  const std::string folder = scratch_.file("headers");
  std::filesystem::create_directory(folder);
  const auto fixtures = support::header_fixtures();
  for (const auto& c : fixtures) support::write_file(folder + "/" + c.name, c.bytes);
  // The folder is listed once, and each file's own list is then compared with its element in this
  // one.
  const CommandRun whole = run_command({"--no-file-info", folder});
  ASSERT_EQ(0, whole.code) << whole.err;
  auto list = XmlDocument::create();
  ASSERT_TRUE(list->loadXML(whole.out));
  EXPECT_EQ(fixtures.size(), list->selectNodes("//file").size());
  for (const auto& c : fixtures) {
    const std::string path = folder + "/" + c.name;
    const CommandRun alone = run_command({"--no-file-info", path});
    ASSERT_EQ(0, alone.code) << c.name << ": " << alone.err;
    auto single = XmlDocument::create();
    ASSERT_TRUE(single->loadXML(alone.out)) << c.name;
    const XmlNodePtr file = single->selectSingleNode("/OxImageList/start/file");
    ASSERT_TRUE(file) << c.name;
    // The path stands between single quotes in the XPath, so neither the scratch path nor a
    // fixture name may contain one.
    const XmlNodePtr in_folder = list->selectSingleNode("//file[@path='" + path + "']");
    ASSERT_TRUE(in_folder) << c.name;
    EXPECT_EQ(in_folder->xml(), file->xml()) << c.name;
    // A fixture without a format must have no images attribute at all. An empty optional differs
    // from one holding "0", so a count of zero would fail here.
    EXPECT_EQ(c.format.empty() ? std::optional<std::string>() : std::to_string(c.pages), file->getAttribute("images"))
        << c.name;
    std::string error;
    file->selectText("TiffInfo/error", error);
    // An empty mention is found in any text, so this line proves nothing for fixtures without an
    // error. The next one does: the error must be empty exactly when the mention is.
    EXPECT_NE(std::string::npos, error.find(c.mention)) << c.name << ": " << error;
    EXPECT_EQ(c.mention.empty(), error.empty()) << c.name << ": " << error;
    // Only a single page of 1, 8 or 24 bits is expected as an image element; a 16-bit page, for
    // example, is counted by the file but not listed.
    const bool listed = c.pages == 1 && (c.bits == 1 || c.bits == 8 || c.bits == 24);
    EXPECT_EQ(listed ? 1u : 0u, file->selectNodes("image").size()) << c.name;
    if (!listed) continue;
    std::string page_error;
    file->selectText("image/TiffImageInfo/error", page_error);
    EXPECT_EQ(error, page_error) << c.name;
  }
}

// One bad byte in the file header's creation date: the file is still an
// image cash letter, listed whole, and its file answer says what is wrong.
TEST_F(CliTest, DamagedHeaderStillListsEveryCheck) {
  std::filesystem::create_directory(scratch_.file("cash"));
  support::IclSampleOptions options;
  options.items = support::icl_generated_items(10, 11);
  std::vector<support::IclRecord> records = support::icl_sample_records(options);
  // The date starts at offset 23, so offset 25 is its third digit. The message expected below
  // shows the zero byte as a question mark: '20?40115'.
  records[0].body[25] = '\0';  // the third digit of the date
  const std::string file = scratch_.file("cash/ten.x9");
  ASSERT_TRUE(support::write_icl_file(file, support::icl_file_bytes(records, support::IclFraming::kLengthPrefix)));
  // The same expectations hold for the file and for its folder, so the queries that differ in
  // shape between the two use //file.
  for (const std::string& source : {file, scratch_.file("cash")}) {
    const CommandRun raw = run_command({"--grouping", "raw", source});
    ASSERT_EQ(0, raw.code) << source << ": " << raw.err;
    auto doc = XmlDocument::create();
    ASSERT_TRUE(doc->loadXML(raw.out)) << source;
    EXPECT_EQ(1u, doc->selectNodes("//file[@icl='1'][@iclItems='10']").size()) << source << ": " << raw.out;
    EXPECT_EQ(10u, doc->selectNodes("//file/iclItem").size()) << source;
    // Two images for each of the ten items.
    EXPECT_EQ(20u, doc->selectNodes("//file/image").size()) << source;
    const std::string error = doc->selectSingleNode("//file/IclInfo/error")->text();
    EXPECT_NE(std::string::npos, error.find("creation date '20?40115' is not a number")) << source << ": " << error;

    const CommandRun checks = run_command({"--grouping", "check", source});
    ASSERT_EQ(0, checks.code) << source << ": " << checks.err;
    ASSERT_TRUE(doc->loadXML(checks.out)) << source;
    // The check grouping turns each item into one check with its two images, and the header's
    // error is still reported once on the file.
    EXPECT_EQ(10u, doc->selectNodes("/OxImageList/file/check").size()) << source << ": " << checks.out;
    EXPECT_EQ(20u, doc->selectNodes("/OxImageList/file/check/image").size()) << source;
    EXPECT_EQ(1u, doc->selectNodes("/OxImageList/file/IclInfo/error").size()) << source;
  }
}

// The hand-made TIFF fixtures through the command, one file at a time and as
// one folder: the pages our reader lists, each error with its page, and the
// same file element both ways.
TEST_F(CliTest, HandMadeTiffsListTheSameAloneAndInAFolder) {
  const std::string folder = scratch_.file("hand-made");
  std::filesystem::create_directory(folder);
  const auto cases = support::hand_made_tiffs();
  // These names come without an extension, unlike those of the header fixtures, so .tif is added
  // here and again when the paths are looked up.
  for (const auto& c : cases) support::write_file(folder + "/" + c.name + ".tif", c.bytes);
  const CommandRun all = run_command({"--tiff-info", folder});
  ASSERT_EQ(0, all.code) << all.err;
  auto listed = XmlDocument::create();
  ASSERT_TRUE(listed->loadXML(all.out));
  EXPECT_EQ(cases.size(), listed->selectNodes("//file").size());
  for (const auto& c : cases) {
    const std::string path = folder + "/" + c.name + ".tif";
    const CommandRun alone = run_command({"--tiff-info", path});
    ASSERT_EQ(0, alone.code) << c.name << ": " << alone.err;
    auto doc = XmlDocument::create();
    ASSERT_TRUE(doc->loadXML(alone.out)) << c.name;
    const auto file = doc->selectSingleNode("//file");
    ASSERT_TRUE(file) << c.name << ": " << alone.out;
    // A missing attribute becomes an empty string, which equals no page count and so fails with a
    // readable message.
    EXPECT_EQ(std::to_string(c.pages), file->getAttribute("images").value_or("")) << c.name;
    EXPECT_EQ(c.pages, file->selectNodes("image").size()) << c.name << ": " << alone.out;
    const std::string type = file->selectSingleNode("TiffInfo/FileType")->text();
    // Compares two truth values, so a classic TIFF fails if its type starts with BigTIFF, just as
    // a big one fails if it does not.
    EXPECT_EQ(c.big_tiff, type.rfind("BigTIFF", 0) == 0) << c.name << ": " << type;
    const auto error = file->selectSingleNode("TiffInfo/error");
    if (c.mention.empty()) {
      EXPECT_FALSE(error) << c.name << ": " << alone.out;
      EXPECT_TRUE(file->selectNodes("image/TiffImageInfo/error").empty()) << c.name;
    } else {
      ASSERT_TRUE(error) << c.name << ": " << alone.out;
      EXPECT_NE(std::string::npos, error->text().find(c.mention)) << c.name << ": " << error->text();
      // The error must also stand on the last listed page. With no page listed there is no image
      // to carry it, and the file's own error is enough.
      if (c.pages > 0) {
        const auto last = file->selectSingleNode("image[last()]/TiffImageInfo/error");
        ASSERT_TRUE(last) << c.name << ": " << alone.out;
        EXPECT_NE(std::string::npos, last->text().find(c.mention)) << c.name << ": " << last->text();
      }
    }
    // Checks whatever depths are listed; a file without pages passes through with nothing to
    // compare.
    for (const auto& depth : file->selectNodes("image/TiffImageInfo/BitsPerPixel"))
      EXPECT_EQ(std::to_string(c.bits_per_pixel), depth->text()) << c.name;
    const auto in_folder = listed->selectSingleNode("//file[@path='" + path + "']");
    ASSERT_TRUE(in_folder) << c.name;
    // Comparing the serialized elements covers attributes, children and their order at once, so
    // any difference between the two ways of listing shows up.
    EXPECT_EQ(file->xml(), in_folder->xml()) << c.name;
  }
}

}  // namespace
}  // namespace oxitems
