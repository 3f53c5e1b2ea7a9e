// Tests of the file-system object and the file-system helpers over a
// temporary tree: Linux meanings of file and folder, path splitting, folder
// creation and its failures, deletion, and safe replacement of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "oxitems/host_hooks.hpp"
#include "runtime/diagnostic_file.hpp"
#include "util/file_system.hpp"
#include "util/file_system_object.hpp"
#include "support/error_of.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed with everything in it at the end of the test.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask makes the expected modes independent of the shell that starts the tests: 0777
    // less 022 gives folders 0755, and 0666 less 022 gives files 0644.
    saved_umask_ = ::umask(022);
    // Messages are collected in messages_ instead of being shown, so tests can compare their exact
    // text and count. The lambda holds this, so TearDown has to clear the hook before the fixture
    // is destroyed.
    set_message_box_hook([this](const std::string& text) { messages_.push_back(text); });
    std::string pattern = (fs::temp_directory_path() / "oxitems-fs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. root_ is assigned
    // after the check, so TearDown can't be handed an unexpanded pattern.
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    ::umask(saved_umask_);
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Joined as plain text, not with fs::path, so that trailing slashes and embedded NUL bytes reach
  // the tested code unchanged. An empty argument gives the root followed by a slash.
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& bytes) const {
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the test goes on. The parent folder must already exist.
    std::ofstream(path(relative), std::ios::binary) << bytes;
  }
  static std::string read(const std::string& full) {
    // A file that can't be opened reads as an empty string, so comparing with an empty text
    // doesn't prove that the file exists.
    std::ifstream in(full, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static mode_t mode_of(const std::string& full) {
    struct stat st;
    // lstat reports on a link itself, not its target. The mask drops the file type and keeps the
    // permission, set-id and sticky bits; a missing path gives 0.
    return ::lstat(full.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // names lists the folder, hidden names included (temporary files would show).
  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_;
  std::vector<std::string> messages_;
  mode_t saved_umask_ = 0;
};

using FileSystemObjectTest = TempTree;

TEST_F(FileSystemObjectTest, FilesAndFoldersWithLinuxMeanings) {
  write("a.tif", "x");
  fs::create_directory(path("dir"));
  fs::create_symlink(path("a.tif"), path("file-link"));
  fs::create_symlink(path("dir"), path("dir-link"));
  fs::create_symlink(path("missing"), path("dangling"));
  ASSERT_EQ(0, ::mkfifo(path("pipe").c_str(), 0600));
  // Links count as what they point to, so a dangling one is neither file nor folder, and neither
  // is a pipe, although it exists. A trailing slash demands a folder: "a.tif/" fails where "dir/"
  // passes. Names are case-sensitive.
  static const struct { const char* name; bool file; bool folder; } cases[] = {
      {"a.tif", true, false},     {"dir", false, true},       {"file-link", true, false},
      {"dir-link", false, true},  {"dangling", false, false}, {"pipe", false, false},
      {"missing", false, false},  {"a.tif/", false, false},   {"dir/", false, true},
      {"A.TIF", false, false}};
  const auto fso = create_file_system_object();
  for (const auto& c : cases) {
    EXPECT_EQ(c.file, fso->FileExists(path(c.name))) << c.name;
    EXPECT_EQ(c.folder, fso->FolderExists(path(c.name))) << c.name;
  }
  EXPECT_FALSE(fso->FileExists(""));
  EXPECT_FALSE(fso->FolderExists(""));
  EXPECT_FALSE(fso->FileExists(path("a.tif") + std::string(1, '\0') + "x"));  // no truncation at NUL
  EXPECT_FALSE(fso->FolderExists(path("dir") + std::string(1, '\0') + "x"));
}

TEST(FileSystemObject, PathSplitting) {
  // Splitting works on the text alone, so none of these paths has to exist. Trailing slashes are
  // dropped before the split: "/a/b//" becomes "/a" and "b". The root has neither parent nor name,
  // and a backslash is an ordinary character of a name.
  static const struct { const char* path; const char* parent; const char* name; } cases[] = {
      {"/a/b/c.tif", "/a/b", "c.tif"}, {"/a/b/", "/a", "b"},   {"/a/b//", "/a", "b"},
      {"/a.tif", "/", "a.tif"},        {"/", "", ""},          {"//", "", ""},
      {"a", "", "a"},                  {"", "", ""},           {"a/b", "a", "b"},
      {"a//b", "a", "b"},              {"/a\\b.tif", "/", "a\\b.tif"}};
  const FileSystemObject fso;
  for (const auto& c : cases) {
    EXPECT_EQ(c.parent, fso.GetParentFolderName(c.path)) << c.path;
    EXPECT_EQ(c.name, fso.GetFileName(c.path)) << c.path;
  }
}

TEST_F(FileSystemObjectTest, CreateFolderErrors) {
  write("plain", "x");
  fs::create_directory(path("dir"));
  const FileSystemObject fso;
  // The number 0 stands for a call that raised no error. One call makes one level, so
  // "missing/new" fails for want of its parent, and "plain/new" fails the same way because its
  // parent is a regular file.
  static const struct { const char* name; int32_t number; } cases[] = {
      {"new", 0},                               {"dir", err::kFileAlreadyExists},
      {"plain", err::kFileAlreadyExists},       {"missing/new", err::kPathNotFound},
      {"plain/new", err::kPathNotFound}};
  for (const auto& c : cases)
    EXPECT_EQ(c.number, support::error_of([&] { fso.CreateFolder(path(c.name)); })) << c.name;
  EXPECT_TRUE(fso.FolderExists(path("new")));
  EXPECT_EQ(err::kPathNotFound, support::error_of([&] { fso.CreateFolder(""); }));
}

TEST_F(FileSystemObjectTest, DeleteFileAndSize) {
  write("a.tif", "12345");
  write("ro.tif", "x");
  ::chmod(path("ro.tif").c_str(), 0444);
  fs::create_directory(path("dir"));
  const FileSystemObject fso;
  EXPECT_EQ(5, fso.GetFile(path("a.tif")).Size());
  // A folder at the path is reported as a missing file, both here and by DeleteFile, rather than
  // with an error of its own.
  EXPECT_EQ(err::kFileNotFound, support::error_of([&] { fso.GetFile(path("dir")); }));
  EXPECT_EQ(err::kFileNotFound, support::error_of([&] { fso.DeleteFile(path("dir")); }));
  EXPECT_EQ(err::kFileNotFound, support::error_of([&] { fso.DeleteFile(path("missing")); }));
  // Linux lets unlink remove a read-only file from a writable folder, so this refusal has to come
  // from DeleteFile looking at the file. Passing true as the second argument lifts it.
  EXPECT_EQ(err::kPermissionDenied, support::error_of([&] { fso.DeleteFile(path("ro.tif")); }));
  EXPECT_TRUE(fso.FileExists(path("ro.tif")));
  fso.DeleteFile(path("ro.tif"), true);
  EXPECT_FALSE(fso.FileExists(path("ro.tif")));

  // The file object is taken while the file exists and asked after it is gone. Size must therefore
  // look at the disk at each call; a size remembered by GetFile would return 5 here.
  const auto file = fso.GetFile(path("a.tif"));
  fso.DeleteFile(path("a.tif"));
  EXPECT_EQ(err::kFileNotFound, support::error_of([&] { (void)file.Size(); }));
}

TEST(FileSystemObject, RegistryCreatesItAndRefusesOtherClasses) {
  EXPECT_NE(nullptr, create_file_system_object());
  auto& registry = ClassRegistry::instance();
  // A bare Object can be created by the registry but isn't a file-system object, so the typed
  // creation function must raise a type mismatch instead of returning it.
  registry.add(kFileSystemObjectClass, [] { return std::make_shared<Object>(); });
  const int32_t number = support::error_of([] { create_file_system_object(); });
  // The registry is shared by the whole process, so the real class is put back before the result
  // is checked, and later tests get a working object.
  registry.add(kFileSystemObjectClass, [] { return std::make_shared<FileSystemObject>(); });
  EXPECT_EQ(err::kTypeMismatch, number);
}

// A file-system object that records the questions and changes it is asked.
class RecordingFileSystemObject : public FileSystemObject {
 public:
  // The vector is borrowed, not owned: it must outlive every object made with it.
  explicit RecordingFileSystemObject(std::vector<std::string>* calls) : calls_(calls) {}
  // The call is recorded first and then passed on, so the log also holds calls that fail, and
  // folders are really made on disk.
  bool FolderExists(const std::string& path) const override {
    calls_->push_back("FolderExists " + path);
    return FileSystemObject::FolderExists(path);
  }
  void CreateFolder(const std::string& path) const override {
    calls_->push_back("CreateFolder " + path);
    FileSystemObject::CreateFolder(path);
  }

 private:
  std::vector<std::string>* calls_;
};

// Registers the recording object for the life of the fixture.
class RecordedTree : public TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    // The factory replaces the registered one and captures this. TearDown must register the plain
    // class again, or later creations would write into a destroyed fixture.
    ClassRegistry::instance().add(kFileSystemObjectClass,
                                  [this] { return std::make_shared<RecordingFileSystemObject>(&calls_); });
  }
  void TearDown() override {
    ClassRegistry::instance().add(kFileSystemObjectClass, [] { return std::make_shared<FileSystemObject>(); });
    TempTree::TearDown();
  }
  std::vector<std::string> calls_;
};

TEST_F(RecordedTree, CreatePathMakesMissingFoldersFromTheTop) {
  calls_.clear();
  EXPECT_TRUE(UtilFileSystem::CreatePath(path("x/y"), true));
  // The walk also asks about each folder above the temporary tree, and their number depends on
  // where that tree lies. Only the last four calls are compared, and this check keeps end() - 4
  // within the vector.
  ASSERT_GE(calls_.size(), 4u);
  const std::vector<std::string> tail(calls_.end() - 4, calls_.end());
  const std::vector<std::string> expected = {"FolderExists " + path("x/"), "CreateFolder " + path("x/"),
                                             "FolderExists " + path("x/y/"), "CreateFolder " + path("x/y/")};
  EXPECT_EQ(expected, tail);
  EXPECT_EQ("FolderExists /", calls_.front());
  EXPECT_EQ(0755u, mode_of(path("x/y")));

  calls_.clear();
  EXPECT_TRUE(UtilFileSystem::CreatePath(path("x/y") + "/", false));
  // rfind with position 0 tests for a prefix. With all folders present, the second run may ask but
  // must not create.
  for (const auto& call : calls_) EXPECT_EQ(0u, call.rfind("FolderExists", 0)) << call;

  calls_.clear();
  // An empty path succeeds after a single question about the root.
  EXPECT_TRUE(UtilFileSystem::CreatePath("", true));
  EXPECT_EQ(std::vector<std::string>{"FolderExists /"}, calls_);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RecordedTree, NetworkPathsOfCreatePathForFile) {
  calls_.clear();
  EXPECT_FALSE(UtilStrings::CreatePathForFile("//server/share/a.xml", false));
  EXPECT_TRUE(calls_.empty());
  // With false the path is refused without a single call; with true the work is attempted, fails
  // with one message, and must not try to create a folder whose path starts with two slashes.
  EXPECT_FALSE(UtilStrings::CreatePathForFile("//server/share/a.xml", true));
  for (const auto& call : calls_) EXPECT_EQ(std::string::npos, call.find("CreateFolder //")) << call;
  EXPECT_EQ(std::vector<std::string>{"Error :Path not found"}, messages_);
}

using FileSystemHelpersTest = TempTree;

TEST_F(FileSystemHelpersTest, CreatePathFailures) {
  write("plain", "x");
  // For "plain/sub" the walk already fails at "plain", hence "File already exists" rather than a
  // missing path. The flag decides whether the message appears; the result is false either way.
  static const struct { const char* path; bool message; } cases[] = {
      {"plain/sub", true}, {"plain/sub", false}, {"plain", true}};
  for (const auto& c : cases) {
    messages_.clear();
    EXPECT_FALSE(UtilFileSystem::CreatePath(path(c.path), c.message)) << c.path;
    const std::vector<std::string> expected =
        c.message ? std::vector<std::string>{"Error :File already exists"} : std::vector<std::string>{};
    EXPECT_EQ(expected, messages_) << c.path;
  }
  EXPECT_TRUE(fs::is_regular_file(path("plain")));

  // Folders made before the failing one stay.
  messages_.clear();
  // A name of 300 bytes exceeds the usual Linux limit of 255, so "made" is created and the next
  // level fails.
  EXPECT_FALSE(UtilFileSystem::CreatePath(path("made/" + std::string(300, 'n') + "/x"), true));
  EXPECT_TRUE(fs::is_directory(path("made")));
  EXPECT_EQ(std::vector<std::string>{"Error :Path/File access error"}, messages_);
}

TEST_F(FileSystemHelpersTest, ExistenceAndDeletion) {
  write("a.tif", "x");
  write("ro.tif", "x");
  ::chmod(path("ro.tif").c_str(), 0444);
  fs::create_directory(path("dir"));
  EXPECT_TRUE(UtilFileSystem::FileExists(path("a.tif")));
  EXPECT_TRUE(UtilStrings::FileExistsL(path("a.tif")));
  EXPECT_FALSE(UtilFileSystem::FileExists(path("dir")));
  EXPECT_FALSE(UtilFileSystem::FolderExists(path("a.tif")));
  EXPECT_TRUE(UtilFileSystem::FolderExists(path("dir")));

  // True doesn't prove that the name is gone: a missing file counts as success, and a folder also
  // gives true but remains. Only the read-only file gives false.
  static const struct { const char* name; bool result; bool remains; } cases[] = {
      {"a.tif", true, false}, {"missing", true, false}, {"ro.tif", false, true}, {"dir", true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, UtilStrings::DeleteFileL(path(c.name))) << c.name;
    EXPECT_EQ(c.remains, fs::exists(path(c.name))) << c.name;
  }
}

TEST_F(FileSystemHelpersTest, StringToFileWritesExactBytes) {
  // Sizes are in bytes: the accented letter takes two, so 3 + 2 + 4 makes 9. That is one less than
  // the 10 bytes written before to the same name, so a leftover tail would show. The folders "$"
  // and "new/deeper" don't exist beforehand and have to be made.
  static const struct { const char* name; const char* text; size_t size; } cases[] = {
      {"$/a.xml", "0123456789", 10},
      {"$/a.xml", "<a>\xC3\xA9</a>", 9},  // replaces the file above; UTF-8, no byte-order mark
      {"$/empty.xml", "", 0},
      {"new/deeper/b.xml", "<b/>", 4}};
  for (const auto& c : cases) {
    ASSERT_TRUE(UtilStrings::StringToFile(path(c.name), c.text)) << c.name;
    EXPECT_EQ(c.text, read(path(c.name))) << c.name;
    EXPECT_EQ(c.size, fs::file_size(path(c.name))) << c.name;
    EXPECT_EQ(0644u, mode_of(path(c.name))) << c.name;  // 0666 less the umask 022
  }
  // The exact listing shows that no temporary file stays behind after the writes.
  EXPECT_EQ((std::vector<std::string>{"a.xml", "empty.xml"}), names(path("$")));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FileSystemHelpersTest, StringToFileReplacesLinksAndRefuses) {
  write("target.txt", "keep");
  fs::create_symlink(path("target.txt"), path("link.xml"));
  // The link itself is replaced by a regular file, so its former target keeps its text.
  EXPECT_TRUE(UtilStrings::StringToFile(path("link.xml"), "new"));
  EXPECT_EQ("keep", read(path("target.txt")));
  EXPECT_FALSE(fs::is_symlink(path("link.xml")));
  EXPECT_EQ("new", read(path("link.xml")));

  write("ro.xml", "old");
  ::chmod(path("ro.xml").c_str(), 0444);
  // Replacing a directory entry needs write permission on the folder, not on the file, so
  // StringToFile has to respect mode 0444 itself.
  EXPECT_FALSE(UtilStrings::StringToFile(path("ro.xml"), "new"));
  EXPECT_EQ("old", read(path("ro.xml")));

  fs::create_directory(path("folder.xml"));
  EXPECT_FALSE(UtilStrings::StringToFile(path("folder.xml"), "new"));
  EXPECT_TRUE(fs::is_directory(path("folder.xml")));
  // This path is the root with a trailing slash and so has no file name to write to.
  EXPECT_FALSE(UtilStrings::StringToFile(path(""), "new"));
  EXPECT_FALSE(UtilStrings::StringToFile(path("target.txt") + std::string(1, '\0') + "x", "new"));
  EXPECT_EQ("keep", read(path("target.txt")));
  EXPECT_EQ((std::vector<std::string>{"folder.xml", "link.xml", "ro.xml", "target.txt"}), names(root_));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FileSystemHelpersTest, StringToFileUnderARegularFile) {
  write("plain", "x");
  EXPECT_FALSE(UtilStrings::StringToFile(path("plain/a.xml"), "text"));
  // Once for each attempt to make the folder.
  EXPECT_EQ((std::vector<std::string>{"Error :File already exists", "Error :File already exists"}), messages_);
  EXPECT_EQ("x", read(path("plain")));
}

// Sets or clears environment variables for one test and restores them.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    // Only the first set of a name saves its value. A second set in the same test would otherwise
    // store the test's own value as the one to restore.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // The text is copied because a later setenv may invalidate the pointer from getenv. An empty
      // optional means the variable was unset, which differs from set but empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DiagnosticFile, LocationFromTheEnvironment) {
  // The file variable wins when it isn't empty and is used as the whole path. Next comes the cache
  // folder, accepted only as an absolute path; a relative, empty or unset one falls back to
  // ".cache" under the home folder.
  static const struct { const char* file; const char* cache; const char* home; const char* path; } cases[] = {
      {"/x/diag.xml", "/c", "/h", "/x/diag.xml"},
      {nullptr, "/c", "/h", "/c/oxitems/a.xml"},
      {"", "/c", "/h", "/c/oxitems/a.xml"},
      {nullptr, "relative", "/h", "/h/.cache/oxitems/a.xml"},
      {nullptr, "", "/h", "/h/.cache/oxitems/a.xml"},
      {nullptr, nullptr, "/h", "/h/.cache/oxitems/a.xml"}};
  for (const auto& c : cases) {
    // Declared inside the loop, so each case starts from the original environment.
    ScopedEnvironment env;
    env.set(kDiagnosticFileVariable, c.file);
    env.set("XDG_CACHE_HOME", c.cache);
    env.set("HOME", c.home);
    EXPECT_EQ(c.path, diagnostic_file_path()) << (c.file ? c.file : "-") << " " << (c.cache ? c.cache : "-");
  }
}

using DiagnosticFileTest = TempTree;

TEST_F(DiagnosticFileTest, PrivateFoldersAndFile) {
  ScopedEnvironment env;
  env.set(kDiagnosticFileVariable, nullptr);
  env.set("XDG_CACHE_HOME", path("cache").c_str());
  ASSERT_TRUE(write_diagnostic_file("<bad"));
  EXPECT_EQ("<bad", read(path("cache/oxitems/a.xml")));
  // The umask 022 alone would leave 0755 and 0644, so the modes 0700 and 0600 must be asked for by
  // the writer. They apply to both folders it makes, not just the last.
  EXPECT_EQ(0700u, mode_of(path("cache")));
  EXPECT_EQ(0700u, mode_of(path("cache/oxitems")));
  EXPECT_EQ(0600u, mode_of(path("cache/oxitems/a.xml")));

  // The variable is read at each write.
  env.set(kDiagnosticFileVariable, path("other/d.xml").c_str());
  ASSERT_TRUE(write_diagnostic_file("<worse"));
  EXPECT_EQ("<worse", read(path("other/d.xml")));
  EXPECT_EQ("<bad", read(path("cache/oxitems/a.xml")));
  EXPECT_EQ(std::vector<std::string>{"d.xml"}, names(path("other")));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DiagnosticFileTest, PlantedLinkIsReplacedNotFollowed) {
  ScopedEnvironment env;
  fs::create_directory(path("diag"));
  write("victim", "precious");
  ::chmod(path("victim").c_str(), 0644);
  fs::create_symlink(path("victim"), path("diag/a.xml"));
  env.set(kDiagnosticFileVariable, path("diag/a.xml").c_str());
  ASSERT_TRUE(write_diagnostic_file("<answer"));
  EXPECT_EQ("precious", read(path("victim")));
  // A mode change made through the link would have turned this into 0600.
  EXPECT_EQ(0644u, mode_of(path("victim")));
  EXPECT_FALSE(fs::is_symlink(path("diag/a.xml")));
  EXPECT_EQ(0600u, mode_of(path("diag/a.xml")));
  EXPECT_EQ("<answer", read(path("diag/a.xml")));
}

TEST_F(DiagnosticFileTest, FolderThatCannotBeMade) {
  ScopedEnvironment env;
  write("plain", "x");
  env.set(kDiagnosticFileVariable, path("plain/oxitems/a.xml").c_str());
  EXPECT_FALSE(write_diagnostic_file("<bad"));
  // One message here, against two from StringToFile in the same situation: the folder is attempted
  // once.
  EXPECT_EQ(std::vector<std::string>{"Error :File already exists"}, messages_);
  EXPECT_EQ("x", read(path("plain")));

  messages_.clear();
  fs::create_directory(path("a.xml"));  // a folder at the file's name: no folder to make, write fails
  env.set(kDiagnosticFileVariable, path("a.xml").c_str());
  EXPECT_FALSE(write_diagnostic_file("<bad"));
  EXPECT_TRUE(messages_.empty());
  // The failed write must leave no temporary file beside the folder.
  EXPECT_EQ((std::vector<std::string>{"a.xml", "plain"}), names(root_));
}

}  // namespace
}  // namespace oxitems
