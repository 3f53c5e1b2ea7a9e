// output_file_test.cpp
//
// The output-file rule shared by StringToFile, the diagnostic file and the
// command's --output and --log, on what can stand at a file's name: nothing,
// a regular file, a link, a folder, character devices and named pipes (made
// with mknod in a scratch folder, never the real /dev), a socket, and
// descriptor names (/proc/self/fd/N). Also the diagnostic file's folder
// checks. The device cases need root (CI runs as root) and a scratch file
// system that allows devices; they are skipped with a message otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "oxitems/host_hooks.hpp"
#include "runtime/diagnostic_file.hpp"
#include "runtime/file_replace.hpp"
#include "support/scratch_folder.hpp"
#include "util/file_system.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_fd(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

struct stat lstat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

std::string fd_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A descriptor closed at the end of the scope.
struct Fd {
  int fd;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_umask_ = ::umask(022);
    set_message_box_hook([this](const std::string& text) { messages_.push_back(text); });
    const char* old = std::getenv(kDiagnosticFileVariable);
    saved_variable_ = old ? std::optional<std::string>(old) : std::nullopt;
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    ::umask(saved_umask_);
    if (saved_variable_) ::setenv(kDiagnosticFileVariable, saved_variable_->c_str(), 1);
    else ::unsetenv(kDiagnosticFileVariable);
  }

  std::string file(const std::string& name) const { return scratch_.file(name); }

  // devices_allowed tells whether this process can make and open device
  // nodes in the scratch folder; when not, the caller skips.
  bool devices_allowed(std::string& why) const {
    struct statvfs vfs {};
    if (::statvfs(scratch_.path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NODEV) != 0) {
      why = "the scratch file system is mounted nodev";
      return false;
    }
    if (::geteuid() != 0) {
      why = "making device nodes needs root";
      return false;
    }
    return true;
  }

  void make_device(const std::string& name, unsigned minor_number) const {
    ASSERT_EQ(0, ::mknod(file(name).c_str(), S_IFCHR | 0666, makedev(1, minor_number))) << name;
  }

  bool diagnostic_to(const std::string& path, std::string_view text) {
    ::setenv(kDiagnosticFileVariable, path.c_str(), 1);
    return write_diagnostic_file(text);
  }

  // hidden_names lists the folder's dot files: leftover temporary files.
  std::vector<std::string> hidden_names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(scratch_.path()))
      if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename());
    return out;
  }

  support::ScratchFolder scratch_{"oxitems-output"};
  std::vector<std::string> messages_;
  mode_t saved_umask_ = 0;
  std::optional<std::string> saved_variable_;
};

TEST(OutputDescriptor, OnlyTheExactNamesOfDescriptors) {
  static const struct {
    const char* path;
    int fd;
  } cases[] = {
      {"/dev/stdout", 1},         {"/dev/stderr", 2},         {"/dev/fd/7", 7},
      {"/proc/self/fd/12", 12},   {"/dev/fd/", -1},           {"/dev/fd/+3", -1},
      {"/dev/fd/3x", -1},         {"/dev/fd/ 3", -1},         {"/dev/fd/99999999999", -1},
      {"/proc/self/fd/-1", -1},   {"/dev/stdin", -1},         {"/dev//stdout", -1},
      {"/proc/1/fd/1", -1},       {"dev/stdout", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fd, output_descriptor(c.path)) << c.path;
}

TEST_F(OutputFileTest, ReplacedFileIsANewFileWithTheOldBits) {
  const std::string list = file("list.xml");
  std::ofstream(list) << "old list";
  ASSERT_EQ(0, ::chmod(list.c_str(), 0604));
  ASSERT_EQ(0, ::link(list.c_str(), file("other-link").c_str()));
  ASSERT_TRUE(UtilStrings::StringToFile(list, "new list"));
  EXPECT_EQ("new list", read_all(list));
  EXPECT_EQ(0604u, lstat_of(list).st_mode & 07777u);
  EXPECT_EQ("old list", read_all(file("other-link"))) << "a hard link keeps the old text";
  EXPECT_EQ(geteuid(), lstat_of(list).st_uid);

  // A set-user-id bit is no permission bit and is not kept.
  ASSERT_EQ(0, ::chmod(list.c_str(), 04750));
  ASSERT_TRUE(UtilStrings::StringToFile(list, "newer"));
  EXPECT_EQ(0750u, lstat_of(list).st_mode & 07777u);
  EXPECT_TRUE(hidden_names().empty());
}

TEST_F(OutputFileTest, DescriptorNamesWriteToTheDescriptorItself) {
  // An append-mode file keeps its content and gets the text at its end: the
  // name is never opened, so the file is not replaced either.
  const std::string log = file("shell.log");
  std::ofstream(log) << "head ";
  const ino_t inode = lstat_of(log).st_ino;
  {
    Fd appended(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_GE(appended.fd, 0);
    const OutputResult r = write_output(fd_name(appended.fd), text_writer("tail"));
    EXPECT_TRUE(r.written()) << r.reason;
  }
  EXPECT_EQ("head tail", read_all(log));
  EXPECT_EQ(inode, lstat_of(log).st_ino);

  int ends[2];
  ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
  Fd reader(ends[0]);
  Fd writer(ends[1]);
  EXPECT_TRUE(UtilStrings::StringToFile(fd_name(writer.fd), "through the pipe"));
  ::close(writer.fd);
  writer.fd = -1;
  EXPECT_EQ("through the pipe", read_fd(reader.fd));

  // Not open for writing, and not open at all.
  const OutputResult read_only = write_output(fd_name(reader.fd), text_writer("x"));
  EXPECT_EQ(OutputStatus::kRefused, read_only.status);
  EXPECT_NE(std::string::npos, read_only.reason.find("not open for writing")) << read_only.reason;
  const int closed = ::dup(reader.fd);
  ::close(closed);
  EXPECT_EQ(OutputStatus::kRefused, write_output(fd_name(closed), text_writer("x")).status);
}

TEST_F(OutputFileTest, WhatCannotBeWritten) {
  fs::create_directory(file("folder.xml"));
  const std::string socket_path = file("socket.xml");
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(0, ::bind(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  static const struct {
    const char* name;
    const char* file_type;
  } cases[] = {{"folder.xml", "a folder"}, {"socket.xml", "a socket"}};
  for (const auto& c : cases) {
    const OutputResult r = write_output(file(c.name), text_writer("x"));
    EXPECT_FALSE(r.written()) << c.file_type;
    EXPECT_FALSE(r.reason.empty()) << c.file_type;
  }
  EXPECT_TRUE(S_ISSOCK(lstat_of(socket_path).st_mode));
  EXPECT_TRUE(S_ISDIR(lstat_of(file("folder.xml")).st_mode));
  EXPECT_TRUE(hidden_names().empty());

  // A folder on a pseudo file system: nothing is made there, not even by
  // root, so the regular file is left alone.
  const std::string comm = read_all("/proc/self/comm");
  const OutputResult pseudo = write_output("/proc/self/comm", text_writer("renamed\n"));
  EXPECT_EQ(OutputStatus::kRefused, pseudo.status);
  EXPECT_NE(std::string::npos, pseudo.reason.find("pseudo file system")) << pseudo.reason;
  EXPECT_EQ(comm, read_all("/proc/self/comm"));
}

TEST_F(OutputFileTest, DevicesAndPipesAreWrittenInPlace) {
  std::string why;
  if (!devices_allowed(why)) GTEST_SKIP() << why;
  make_device("null", 3);
  make_device("zero", 5);
  ASSERT_EQ(0, ::mkfifo(file("fifo").c_str(), 0600));

  for (const char* name : {"null", "zero"}) {
    EXPECT_TRUE(UtilStrings::StringToFile(file(name), "discarded")) << name;
    EXPECT_TRUE(S_ISCHR(lstat_of(file(name)).st_mode)) << name << " is still the device";
  }
  // A pipe without a reader is refused at once; with one it gets the text.
  const OutputResult no_reader = write_output(file("fifo"), text_writer("x"));
  EXPECT_EQ(OutputStatus::kRefused, no_reader.status);
  EXPECT_NE(std::string::npos, no_reader.reason.find("reads")) << no_reader.reason;
  {
    Fd reader(::open(file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.fd, 0);
    EXPECT_TRUE(UtilStrings::StringToFile(file("fifo"), "piped"));
    EXPECT_EQ("piped", read_fd(reader.fd));
  }
  EXPECT_TRUE(S_ISFIFO(lstat_of(file("fifo")).st_mode));

  // A device of another user is refused; one of root is fine (checked above).
  ASSERT_EQ(0, ::chown(file("zero").c_str(), 12345, 12345));
  EXPECT_EQ(OutputStatus::kRefused, write_output(file("zero"), text_writer("x")).status);
  EXPECT_TRUE(hidden_names().empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OutputFileTest, DiagnosticFileInPlaceOnlyToTheNullDevice) {
  std::string why;
  if (!devices_allowed(why)) GTEST_SKIP() << why;
  make_device("null", 3);
  make_device("zero", 5);
  ASSERT_EQ(0, ::mkfifo(file("fifo").c_str(), 0600));
  Fd null_fd(::open(file("null").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_GE(null_fd.fd, 0);
  int ends[2];
  ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
  Fd pipe_reader(ends[0]);
  Fd pipe_writer(ends[1]);
  Fd fifo_reader(::open(file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(fifo_reader.fd, 0);

  static const struct {
    const char* what;
    bool written;
  } cases[] = {{"null", true}, {"zero", false}, {"fifo", false}, {"null descriptor", true}, {"pipe descriptor", false}};
  for (const auto& c : cases) {
    messages_.clear();
    const std::string what = c.what;
    const std::string target = what == "null descriptor"   ? fd_name(null_fd.fd)
                               : what == "pipe descriptor" ? fd_name(pipe_writer.fd)
                                                           : file(what);
    EXPECT_EQ(c.written, diagnostic_to(target, "<bad")) << what;
    const std::vector<std::string> expected =
        c.written ? std::vector<std::string>{} : std::vector<std::string>{"Error :Path/File access error"};
    EXPECT_EQ(expected, messages_) << what;
  }
  EXPECT_TRUE(S_ISCHR(lstat_of(file("null")).st_mode));
  EXPECT_TRUE(S_ISCHR(lstat_of(file("zero")).st_mode));
  EXPECT_EQ("", read_fd(fifo_reader.fd)) << "nothing is written to a pipe, with a reader or not";
  ::fcntl(pipe_reader.fd, F_SETFL, O_NONBLOCK);
  EXPECT_EQ("", read_fd(pipe_reader.fd));

  // A pipe with no reader: no wait, and no diagnostic file.
  ::close(fifo_reader.fd);
  fifo_reader.fd = -1;
  messages_.clear();
  EXPECT_FALSE(diagnostic_to(file("fifo"), "<bad"));
  EXPECT_EQ(1u, messages_.size());
  EXPECT_TRUE(hidden_names().empty());
}

TEST_F(OutputFileTest, DiagnosticFoldersAreNotFollowedThroughLinks) {
  fs::create_directories(file("real/oxitems"));
  fs::create_symlink(file("real"), file("above"));
  fs::create_symlink(file("real/oxitems"), file("leaf"));
  fs::create_directory(file("shared"));
  ASSERT_EQ(0, ::chmod(file("shared").c_str(), 0777));
  static const struct {
    const char* path;
    bool written;
    const char* lands;  // where the file is found when written
  } cases[] = {
      {"above/oxitems/a.xml", true, "real/oxitems/a.xml"},  // a link above the file's folder is followed
      {"above/made/deeper/a.xml", true, "real/made/deeper/a.xml"},  // and above the first folder made
      {"leaf/b.xml", false, ""},                                    // the file's own folder is a link
      {"shared/a.xml", false, ""},                                  // writable by others
      {"real/oxitems/../c.xml", true, "real/c.xml"},
  };
  for (const auto& c : cases) {
    messages_.clear();
    EXPECT_EQ(c.written, diagnostic_to(file(c.path), "<bad")) << c.path;
    if (c.written) {
      EXPECT_EQ("<bad", read_all(file(c.lands))) << c.path;
      EXPECT_EQ(0600u, lstat_of(file(c.lands)).st_mode & 07777u) << c.path;
      EXPECT_TRUE(messages_.empty()) << c.path;
    } else {
      EXPECT_EQ(1u, messages_.size()) << c.path;
    }
  }
  EXPECT_EQ(0700u, lstat_of(file("real/made")).st_mode & 07777u);
  EXPECT_FALSE(fs::exists(file("real/oxitems/b.xml")));
  EXPECT_TRUE(fs::is_empty(file("shared")));

  // A folder of another user (root can hand one over).
  if (::geteuid() == 0) {
    fs::create_directory(file("theirs"));
    ASSERT_EQ(0, ::chown(file("theirs").c_str(), 12345, 12345));
    messages_.clear();
    EXPECT_FALSE(diagnostic_to(file("theirs/a.xml"), "<bad"));
    EXPECT_EQ(1u, messages_.size());
    EXPECT_TRUE(fs::is_empty(file("theirs")));
  }
}

}  // namespace
}  // namespace oxitems
