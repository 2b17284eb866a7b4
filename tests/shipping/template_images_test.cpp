/*
 * Checks the life of a template picture: copied into the managed folder under a new name, read
 * back as a data URL, and deleted once no template refers to it. Items point to a picture by its
 * path text, and remove_template sweeps the folder for pictures that no remaining image or logo
 * item names. Its result counts deleted pictures, not templates. Helpers such as store and
 * data_url pass the fixture's root on, while managed writes into the folder directly to set up
 * names that storing would not produce.
 */
#include "common/digest.h"
#include "platform/files.h"
#include "shipping/print_templates.h"
#include "shipping/print_templates_fixture.h"

#include <sys/stat.h>

#include <fstream>

namespace parcelory::print_templates {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::error_of;
using testing::kNoError;

class TemplateImages : public testing::PrintTemplatesTest {
 protected:
  // Base classes are constructed before members, so dir and root are ready for these two paths.
  fs::path picks = dir.path() / "选图";
  fs::path folder = root / "print-template-assets";

  // Only the source folder is made here. The managed folder stays absent, so tests can tell
  // whether the code under test created it.
  void SetUp() override { fs::create_directories(picks); }

  fs::path picked(const std::string& name, const std::string& content) {
    const auto path = picks / name;
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  Json store(const fs::path& path) { return store_image_file(root, path, ids); }
  std::string store_error(const fs::path& path) {
    return error_of([&] { store(path); });
  }
  std::string data_url(const std::string& path) { return asset_data_url(root, path); }
  std::string data_url_error(const std::string& path) {
    return error_of([&] { data_url(path); });
  }
  // A picture put straight into the managed folder.
  std::string managed(const std::string& name, const std::string& content = "px") {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << content;
    return (folder / name).string();
  }
  // A template whose one element of `type` refers to `text`.
  void uses(const std::string& id, const std::string& text, const std::string& type = "image") {
    save({{"id", id}, {"items", {{{"type", type}, {"config", {{"text", text}, {"fit", "contain"}}}}}}});
  }
  std::vector<std::string> files_left() {
    std::vector<std::string> names;
    // A missing folder counts as empty, since iterating over it would throw. Directory order is
    // unspecified, hence the sort; subfolders are listed as well.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- storing --------------------------------------------------------------------------------

TEST_F(TemplateImages, StoresACopyUnderANewNameAndServesItWithItsType) {
  struct Case {
    std::string name;
    std::string extension;
    std::string mime;
  };
  const std::vector<Case> cases = {
      {"标志.JPEG", "jpg", "image/jpeg"},
      {"photo.Jpg", "jpg", "image/jpeg"},
      {"not-really.png", "png", "image/png"},  // the content is never looked at
      {"a.b.webp", "webp", "image/webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit length 2 keeps the NUL byte, which would otherwise end the literal at once.
    // With the 0xFF byte it shows that content is copied and encoded as raw bytes, not as text.
    const std::string content = "bytes of " + c.name + std::string("\0\xff", 2);
    const auto source = picked(c.name, content);
    const auto stored = store(source);
    const auto name = stored["resourceId"].get<std::string>();
    EXPECT_TRUE(name.starts_with("img-00000000-0000-4000-8000-")) << name;
    EXPECT_TRUE(name.ends_with("." + c.extension)) << name;
    EXPECT_EQ(stored["path"], (folder / name).string());
    EXPECT_EQ(data_url(stored["path"]), "data:" + c.mime + ";base64," + digest::base64_encode(content));
    EXPECT_TRUE(fs::exists(source)) << "the picked file stays";
  }
  EXPECT_EQ(files_left().size(), cases.size()) << "no temporary file is left";
}

TEST_F(TemplateImages, StoredPicturesGetTheUsualPermissions) {
  const auto stored = store(picked("a.png", "png"));
  struct stat info {};
  ASSERT_EQ(::stat(stored["path"].get<std::string>().c_str(), &info), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits to compare.
  EXPECT_EQ(info.st_mode & 0777, files::default_file_mode());
}

TEST_F(TemplateImages, StoresUpToFifteenMebibytes) {
  // 15 * 1024 * 1024 = 15,728,640 bytes is still accepted; one byte more is refused and leaves no
  // partial file behind.
  const auto largest = store(picked("big.png", std::string(15'728'640, 'x')));
  EXPECT_EQ(fs::file_size(largest["path"].get<std::string>()), 15'728'640u);
  EXPECT_EQ(store_error(picked("bigger.png", std::string(15'728'641, 'x'))), "图片超过 15MB，请压缩后重试");
  EXPECT_EQ(files_left().size(), 1u);
}

TEST_F(TemplateImages, RefusesWhatIsNoPictureBeforeWritingAnything) {
  fs::create_directories(picks / "folder.png");
  struct Case {
    fs::path path;
    std::string error;
  };
  // "png" has no dot, and in ".png" the dot begins the name, so neither has an extension. All
  // sources lie in picks, so the managed folder must still be absent after the loop: the checks
  // come before it is created.
  const std::vector<Case> cases = {
      {picked("anim.gif", "GIF89a"), "仅支持 PNG / JPG / WEBP 图片"},
      {picked("png", "x"), "仅支持 PNG / JPG / WEBP 图片"},
      {picked(".png", "x"), "仅支持 PNG / JPG / WEBP 图片"},
      {picked("empty.png", ""), "所选图片为空文件"},
      {picks / "folder.png", "所选图片不存在或不是文件"},
      {picks / "missing.png", "所选图片不存在或不是文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(store_error(c.path), c.error);
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TemplateImages, AFileWhereTheFolderBelongsStopsStoringAndCleaning) {
  fs::create_directories(root);
  std::ofstream(folder) << "not a folder";
  EXPECT_EQ(store_error(picked("a.png", "png")), "无法创建模板图片目录");
  // Cleaning treats a plain file in the folder's place as nothing to clean: it returns 0 and
  // leaves the file there.
  EXPECT_EQ(remove_template("t"), 0u);
  EXPECT_TRUE(fs::is_regular_file(folder));
}

TEST_F(TemplateImages, NamesExtensionsLikeFileNames) {
  // Only a dot inside the last name counts, and not a leading one: "/a.d/b" has no extension. A
  // trailing slash is ignored, so "/a/b.png/" still gives "png".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b.PNG", "png"}, {"b.tar.Gz", "gz"},   {"/a/.png", ""}, {"/a.d/b", ""},
      {"/a/b", ""},        {"/a/b.png/", "png"}, {"/a/..", ""},   {"", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(extension_of(path), want) << path;
}

// ---- reading back -----------------------------------------------------------------------------

TEST_F(TemplateImages, ReadsOnlyPicturesDirectlyInTheManagedFolder) {
  const auto inside = managed("img-1.png", "inside");
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "img-2.png") << "sub";
  fs::create_directories(root / "print-template-assets-2");
  std::ofstream(root / "print-template-assets-2" / "img-3.png") << "sibling";
  const std::string kOutside = "该图片不在模板图片目录内，已拒绝读取";
  const std::string kUnmanaged = "该文件不是受管的模板图片";
  struct Case {
    std::string path;
    std::string error;
  };
  // The folder is checked before the name. ".." is not resolved, so "sub/../img-1.png" is refused
  // although it leads to a managed picture, and the sibling folder shows that a shared path prefix
  // is not enough. For the folder's own "..", the parent matches and the name is what fails.
  const std::vector<Case> cases = {
      {(folder / "sub" / "img-2.png").string(), kOutside},
      {(folder / "sub" / ".." / "img-1.png").string(), kOutside},
      {(root / "print-template-assets-2" / "img-3.png").string(), kOutside},
      {"img-1.png", kOutside},
      {"parcelory/print-template-assets/img-1.png", kOutside},
      {"", kOutside},
      {managed("logo.png"), kUnmanaged},
      {managed("img-4.gif"), kUnmanaged},
      {managed("img-"), kUnmanaged},
      {(folder / "..").string(), kUnmanaged},
      {(folder / "img-gone.png").string(), "无法读取模板图片"},
      {managed("img-empty.webp", ""), "模板图片为空"},
      // Repeated separators and "." names are no names: the same folder.
      {folder.string() + "//./img-1.png", kNoError},
      {managed("img-5.JPEG"), kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(data_url_error(c.path), c.error);
  }
  EXPECT_EQ(data_url(inside), "data:image/png;base64," + digest::base64_encode("inside"));
}

TEST_F(TemplateImages, ARemovedPictureCannotBeRead) {
  const auto stored = store(picked("a.webp", "webp"));
  // No template has the id "none", yet the sweep still runs and deletes the one unreferenced
  // picture.
  EXPECT_EQ(remove_template("none"), 1u);
  EXPECT_EQ(data_url_error(stored["path"]), "无法读取模板图片");
}

// ---- clean-up ------------------------------------------------------------------------------------

TEST_F(TemplateImages, DeletingBeforeAnyPictureWasStoredRemovesNothing) {
  save({{"id", "t"}});
  EXPECT_EQ(remove_template("t"), 0u);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TemplateImages, APictureStaysWhileAnyTemplateRefersToItExactly) {
  const auto shared = store(picked("shared.png", "1"))["path"].get<std::string>();
  const auto unsaved = store(picked("unsaved.jpg", "2"))["path"].get<std::string>();
  const auto respelled = store(picked("respelled.webp", "3"))["path"].get<std::string>();
  const auto in_text = store(picked("in-text.png", "4"))["path"].get<std::string>();
  const auto as_logo = store(picked("logo.png", "5"))["path"].get<std::string>();
  uses("a", shared);
  uses("b", shared, "logo");
  uses("c", as_logo, "logo");
  // The doubled slash names the same file and would be accepted for reading, but references are
  // compared as exact text, so this one protects nothing.
  uses("d", folder.string() + "//" + fs::path(respelled).filename().string());
  uses("e", in_text, "text");
  // Files the store never makes are no managed pictures.
  managed("logo.png");
  // Reading accepts a .jpeg name, but storing writes .jpg, so cleaning leaves this file alone.
  managed("img-x.jpeg");
  managed("img-x.png.tmp");
  managed("IMG-y.PNG");
  // A folder with a fitting name must survive too, as only files are swept.
  fs::create_directories(folder / "img-dir.png");

  // The unsaved, the respelled and the one only a text element names go; the shared one stays.
  EXPECT_EQ(remove_template("a"), 3u);
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(as_logo));
  for (const auto& gone : {unsaved, respelled, in_text}) EXPECT_FALSE(fs::exists(gone)) << gone;
  // With "b" gone, the last reference to the shared picture is gone, so this sweep takes it; the
  // logo picture waits for "c".
  EXPECT_EQ(remove_template("b"), 1u);
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_EQ(remove_template("c"), 1u);
  // Upper-case letters sort before lower-case ones by byte, which puts IMG-y.PNG first.
  EXPECT_EQ(files_left(),
            (std::vector<std::string>{"IMG-y.PNG", "img-dir.png", "img-x.jpeg", "img-x.png.tmp", "logo.png"}));
}

TEST_F(TemplateImages, ConfigsThatAreNoObjectsProtectNothing) {
  const auto picture = store(picked("a.png", "1"))["path"].get<std::string>();
  // Both configs contain the picture's path, one as a bare string and one inside an array, but a
  // reference counts only as the text member of an object.
  save(
      {{"id", "t"}, {"items", {{{"type", "image"}, {"config", picture}}, {{"type", "image"}, {"config", {picture}}}}}});
  // Inserted directly to get config text that does not parse. Such a row must neither stop the
  // sweep nor protect the picture, even though template "t" itself remains.
  db().exec("INSERT INTO corvane_print_template_items(id,template_id,type,config_json) VALUES('bad','t','image','{')");
  EXPECT_EQ(remove_template("other"), 1u);
  EXPECT_FALSE(fs::exists(picture));
}

}  // namespace
}  // namespace parcelory::print_templates
