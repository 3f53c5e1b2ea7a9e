// Tests of the file-system object and the file-system helpers over a
// temporary tree: Linux meanings of file and folder, path splitting, folder
// creation and its failures, deletion, and safe replacement of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "util/file_system_object.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed with everything in it at the end of the test.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "oxitems-fs-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(path(relative), std::ios::binary) << bytes;
  }
  static std::string read(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int32_t error_number(const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }

  std::string root_;
};

using FileSystemObjectTest = TempTree;

TEST_F(FileSystemObjectTest, FilesAndFoldersWithLinuxMeanings) {
  write("a.tif", "x");
  fs::create_directory(path("dir"));
  fs::create_symlink(path("a.tif"), path("file-link"));
  fs::create_symlink(path("dir"), path("dir-link"));
  fs::create_symlink(path("missing"), path("dangling"));
  ASSERT_EQ(0, ::mkfifo(path("pipe").c_str(), 0600));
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
}

TEST(FileSystemObject, PathSplitting) {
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
  static const struct { const char* name; int32_t number; } cases[] = {
      {"new", 0},                               {"dir", err::kFileAlreadyExists},
      {"plain", err::kFileAlreadyExists},       {"missing/new", err::kPathNotFound},
      {"plain/new", err::kPathNotFound}};
  for (const auto& c : cases)
    EXPECT_EQ(c.number, error_number([&] { fso.CreateFolder(path(c.name)); })) << c.name;
  EXPECT_TRUE(fso.FolderExists(path("new")));
  EXPECT_EQ(err::kPathNotFound, error_number([&] { fso.CreateFolder(""); }));
}

TEST_F(FileSystemObjectTest, DeleteFileAndSize) {
  write("a.tif", "12345");
  write("ro.tif", "x");
  ::chmod(path("ro.tif").c_str(), 0444);
  fs::create_directory(path("dir"));
  const FileSystemObject fso;
  EXPECT_EQ(5, fso.GetFile(path("a.tif")).Size());
  EXPECT_EQ(err::kFileNotFound, error_number([&] { fso.GetFile(path("dir")); }));
  EXPECT_EQ(err::kFileNotFound, error_number([&] { fso.DeleteFile(path("dir")); }));
  EXPECT_EQ(err::kFileNotFound, error_number([&] { fso.DeleteFile(path("missing")); }));
  EXPECT_EQ(err::kPermissionDenied, error_number([&] { fso.DeleteFile(path("ro.tif")); }));
  EXPECT_TRUE(fso.FileExists(path("ro.tif")));
  fso.DeleteFile(path("ro.tif"), true);
  EXPECT_FALSE(fso.FileExists(path("ro.tif")));

  const auto file = fso.GetFile(path("a.tif"));
  fso.DeleteFile(path("a.tif"));
  EXPECT_EQ(err::kFileNotFound, error_number([&] { (void)file.Size(); }));
}

TEST(FileSystemObject, RegistryCreatesItAndRefusesOtherClasses) {
  EXPECT_NE(nullptr, create_file_system_object());
  auto& registry = ClassRegistry::instance();
  registry.add(kFileSystemObjectClass, [] { return std::make_shared<Object>(); });
  int32_t number = 0;
  try {
    create_file_system_object();
  } catch (const Error& e) {
    number = e.number();
  }
  registry.add(kFileSystemObjectClass, [] { return std::make_shared<FileSystemObject>(); });
  EXPECT_EQ(err::kTypeMismatch, number);
}

}  // namespace
}  // namespace oxitems
