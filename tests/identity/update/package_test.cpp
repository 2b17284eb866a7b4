/*
 * Tests the unpacking of an update archive and the swap of the application folder. extract_package
 * writes the entries below a folder and refuses those that would land or point outside it.
 * install_package builds the new version from such an archive, requires an executable parcelory in
 * it and moves the old folder aside, where discard_previous_version later removes it. The archives
 * are made in memory and unpacked into temporary folders, whose contents show what a success or a
 * failure leaves behind.
 */
#include "identity/update/package.h"

#include "fakes/update_packages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace parcelory::identity::update {
namespace {

namespace fs = std::filesystem;
using testing::make_app_package;
using testing::make_package;
using Kind = testing::PackageEntry::Kind;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty result means that nothing was thrown; only PackageError is turned into text.
std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const PackageError& e) {
    return e.what();
  }
  return "";
}

TEST(UpdatePackage, UnpacksFilesFoldersLinksAndModes) {
  testing::TempDir dir;
  // The entries cover the harmless variants: a leading ./, a folder with a trailing slash, and
  // share/doc, which is never listed and must be created for its files. The hard link follows its
  // target, which has to exist by then. The link in bin climbs one level to the root and goes down
  // into lib, so it stays inside.
  extract_package(make_package({
                      {.path = "./parcelory", .content = "program", .mode = 04755},
                      {.path = "lib/", .kind = Kind::Directory, .mode = 0750},
                      {.path = "lib/libparcelory.so.1", .content = "library"},
                      {.path = "lib/libparcelory.so", .kind = Kind::Symlink, .target = "libparcelory.so.1"},
                      {.path = "share/doc/README", .content = "implied folders"},
                      {.path = "share/doc/COPY", .kind = Kind::Hardlink, .target = "share/doc/README"},
                      {.path = "bin/up", .kind = Kind::Symlink, .target = "../lib/./libparcelory.so.1"},
                      {.path = "empty", .content = ""},
                  }),
                  dir.path());
  EXPECT_EQ(read(dir.path() / "parcelory"), "program");
  EXPECT_EQ(fs::status(dir.path() / "parcelory").permissions(), fs::perms(0755));  // no set-user-id bit
  EXPECT_EQ(fs::status(dir.path() / "lib").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::read_symlink(dir.path() / "lib/libparcelory.so"), "libparcelory.so.1");
  EXPECT_EQ(read(dir.path() / "lib/libparcelory.so"), "library");
  EXPECT_EQ(read(dir.path() / "share/doc/COPY"), "implied folders");
  // Two names for one file give a count of 2; a copy would leave it at 1.
  EXPECT_EQ(fs::hard_link_count(dir.path() / "share/doc/README"), 2u);
  EXPECT_EQ(read(dir.path() / "bin/up"), "library");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "empty"));
}

TEST(UpdatePackage, RefusesEntriesThatLeaveTheFolderOrAreSpecialFiles) {
  const testing::PackageEntry program{.path = "parcelory", .content = "program", .mode = 0755};
  struct Case {
    const char* name;
    std::vector<testing::PackageEntry> entries;
    const char* message_start;
  };
  // Link targets are counted from the link's own folder: for lib/up, the first .. reaches the root
  // and the second leaves it. In the chained case a/b leads to the root, so b/.. ends above it
  // although the text seems to stay in a. A loop never resolves and is refused like a link that
  // leads out. The link lib to . is allowed in itself, but nothing may be written through it. A
  // repeated file is an error, not an overwrite.
  const std::vector<Case> cases = {
      {"absolute path", {{.path = "/tmp/evil", .content = "x"}}, "安装包含有绝对路径：/tmp/evil"},
      {"dot-dot path", {{.path = "lib/../../evil", .content = "x"}}, "安装包含有指向上级目录的路径：lib/../../evil"},
      {"dot-dot folder", {{.path = "..", .kind = Kind::Directory}}, "安装包含有指向上级目录的路径"},
      {"fifo", {{.path = "pipe", .kind = Kind::Fifo}}, "安装包含有设备、管道或其他特殊文件：pipe"},
      {"device", {{.path = "tty", .kind = Kind::CharDevice}}, "安装包含有设备、管道或其他特殊文件：tty"},
      {"absolute link", {{.path = "etc", .kind = Kind::Symlink, .target = "/etc"}}, "安装包中的链接指向应用文件夹之外：etc"},
      {"link climbing out", {{.path = "lib/up", .kind = Kind::Symlink, .target = "../../x"}},
       "安装包中的链接指向应用文件夹之外：lib/up"},
      // Each link alone stays inside; followed through the first, the second climbs out.
      {"link climbing out through another link",
       {{.path = "a/b", .kind = Kind::Symlink, .target = ".."}, {.path = "a/c", .kind = Kind::Symlink, .target = "b/.."}},
       "安装包中的链接指向应用文件夹之外：a/c"},
      {"links in a loop",
       {{.path = "x", .kind = Kind::Symlink, .target = "y"}, {.path = "y", .kind = Kind::Symlink, .target = "x"}},
       "安装包中的链接指向应用文件夹之外"},
      {"file written through a link",
       {{.path = "lib", .kind = Kind::Symlink, .target = "."}, {.path = "lib/evil", .content = "x"}},
       "安装包路径 lib 不是普通文件夹"},
      {"same file twice", {program, program}, "无法写入文件 parcelory"},
      {"hard link to a missing file", {{.path = "copy", .kind = Kind::Hardlink, .target = "missing"}},
       "安装包中的硬链接无效：copy"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because a refused archive may already have written some of its
    // entries.
    testing::TempDir dir;
    const auto message = failure_of([&] { extract_package(make_package(c.entries), dir.path()); });
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.name << ": " << message;
  }
  testing::TempDir dir;
  EXPECT_EQ(failure_of([&] { extract_package("not an archive", dir.path()); }).rfind("安装包不是", 0), 0u);
}

class InstallPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install_dir);
    std::ofstream(install_dir / "parcelory") << "old program";
    // Not part of the new package, so its absence later shows that the folder is replaced and not
    // merged.
    std::ofstream(install_dir / "settings-kept-elsewhere") << "old file";
    // Set explicitly, so that the mode compared after the swap does not depend on the umask.
    fs::permissions(install_dir, fs::perms(0755));
  }
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir;
  // Built from dir, which therefore has to be declared first.
  fs::path install_dir = dir.path() / "parcelory";
};

TEST_F(InstallPackage, SwapsTheNewFolderInAndKeepsTheOldOneAside) {
  // The inode number is noted before the swap, to tell a renamed folder from a copied one
  // afterwards.
  struct stat before {};
  ::stat(install_dir.c_str(), &before);
  install_package(install_dir, make_app_package("0.31.0"));

  EXPECT_EQ(read(install_dir / "parcelory"), "#!/bin/sh\necho parcelory 0.31.0\n");
  EXPECT_FALSE(fs::exists(install_dir / "settings-kept-elsewhere"));
  EXPECT_EQ(fs::status(install_dir).permissions(), fs::perms(0755));
  const auto previous = previous_version_dir(install_dir);
  EXPECT_EQ(previous, dir.path() / ".parcelory.previous");
  EXPECT_EQ(read(previous / "parcelory"), "old program");
  // The old folder itself moved aside: the same inode, now under the previous name.
  struct stat kept {};
  ::stat(previous.c_str(), &kept);
  EXPECT_EQ(kept.st_ino, before.st_ino);
  // The full listing also proves that no staging folder was left.
  EXPECT_EQ(siblings(), (std::vector<std::string>{".parcelory.previous", "parcelory"}));

  // A second installation replaces the kept folder with the one it replaces.
  install_package(install_dir, make_app_package("0.32.0"));
  // Only one old version is kept: the 0.31.0 folder takes the place of the original one, whose old
  // program is now gone.
  EXPECT_EQ(read(previous / "parcelory"), "#!/bin/sh\necho parcelory 0.31.0\n");

  discard_previous_version(install_dir);
  EXPECT_EQ(siblings(), (std::vector<std::string>{"parcelory"}));
}

TEST_F(InstallPackage, AFailedInstallationLeavesTheFolderAndNoStagingBehind) {
  // Each package fails at a different point: the first while unpacking, the second because it has
  // no parcelory, the third because its parcelory has mode 0644 and cannot be executed.
  for (const auto& package : {make_package({{.path = "../evil", .content = "x"}}),
                              make_package({{.path = "README", .content = "no program"}}),
                              make_package({{.path = "parcelory", .content = "not executable", .mode = 0644}})}) {
    EXPECT_THROW(install_package(install_dir, package), PackageError);
    EXPECT_EQ(read(install_dir / "parcelory"), "old program");
    // One name is left, so a failure creates no previous-version folder and clears its staging
    // folder.
    EXPECT_EQ(siblings(), (std::vector<std::string>{"parcelory"}));
  }
  EXPECT_EQ(failure_of([&] { install_package(dir.path() / "missing", make_app_package("0.31.0")); }),
            "找不到应用安装文件夹：" + (dir.path() / "missing").string());
}

TEST_F(InstallPackage, DiscardingRemovesLeftStagingFoldersOfThisFolderOnly) {
  fs::create_directories(dir.path() / ".parcelory.staging-abc123" / "x");
  // Belongs to a neighbouring folder named other. Both share the parent directory, so the cleanup
  // has to match the full folder name and not just the staging part.
  fs::create_directories(dir.path() / ".other.staging-abc123");
  fs::create_directories(previous_version_dir(install_dir));
  discard_previous_version(install_dir);
  EXPECT_EQ(siblings(), (std::vector<std::string>{".other.staging-abc123", "parcelory"}));
}

}  // namespace
}  // namespace parcelory::identity::update
