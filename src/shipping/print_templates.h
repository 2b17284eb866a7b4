#pragma once

// Local document templates (shipping, picking and packing notes) and the pictures they show.
//
// A template is one row of corvane_print_templates and its elements are rows of
// corvane_print_template_items; there is no foreign key, so every write here keeps the two in
// step inside one transaction. Pictures picked for "image" and "logo" elements are copied into
// the managed folder "print-template-assets" of the application data root (the folder that holds
// history.db), and an element refers to one by the full path text `store_image_file` returned.
//
//   operation                   writes                                 fails with
//   save                        the template row and all its elements  the limits' texts, "无法保存单据模板", ...
//   list                        nothing                                "无法读取单据模板", "无法读取单据组件"
//   duplicate                   a new template (through save)          "要复制的模板已不存在，请刷新后重试", ...
//   set_default                 is_default of the type, updated_at_ms  "该模板已不存在，请刷新后重试", ...
//   delete_template_and_assets  the rows, then unreferenced pictures   "无法删除单据模板", ...
//   store_image_file            one new picture file                   "所选图片不存在或不是文件", ...
//   asset_data_url              nothing                                "该图片不在模板图片目录内，已拒绝读取", ...
//
// Failures are CommandErrors with the text the user sees; the database's own words never are.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "storage/sql.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::print_templates {

inline constexpr double kMinPaperMm = 10;
inline constexpr double kMaxPaperMm = 2000;
inline constexpr std::size_t kMaxItems = 400;
inline constexpr std::size_t kMaxNameChars = 60;
inline constexpr std::uint64_t kMaxImageBytes = 15'728'640;
inline constexpr std::string_view kAssetFolder = "print-template-assets";

std::string default_template_type();
std::string default_orientation();
std::string default_item_type();
std::string default_font_weight();  // also the default font style
std::string default_text_decoration();
std::string default_align();
std::string default_vertical_align();

// One element as the designer sends it.
struct PrintTemplateItemInput {
  std::string id;  // blank: a new "citem-" id
  std::string type = default_item_type();
  std::string data_field;
  double x = 0;
  double y = 0;
  double width = 40;
  double height = 8;
  std::string font_family;
  double font_size = 9;
  std::string font_weight = default_font_weight();
  std::string font_style = default_font_weight();
  std::string text_decoration = default_text_decoration();
  std::string align = default_align();
  std::string vertical_align = default_vertical_align();
  bool wrap = false;
  bool auto_fit = false;
  std::int64_t z_index = 0;  // 0: the element's position in the list
  json::Json config;         // any value; null is stored as {}
};

// One template as the designer sends it.
struct PrintTemplateSaveInput {
  std::string id;  // blank: a new "ctpl-" id
  std::string name;
  std::string template_type = default_template_type();
  double paper_width_mm = 100;
  double paper_height_mm = 180;
  std::string orientation = default_orientation();
  bool is_default = false;
  bool enabled = true;
  std::vector<PrintTemplateItemInput> items;
};

// All templates, {"templates": [...]}: defaults first, then the latest saved; each with its
// elements in drawing order (z_index, then the order of the last save).
json::Json list(storage::Connection& db);
// The same as JSON text, characters beyond ASCII escaped: what the list command answers.
std::string list_text(storage::Connection& db);

// Checks the input (nothing is written when it fails), writes the template and replaces all its
// elements in one transaction, and returns the template as read back. A default template takes
// the flag from the others of its type.
json::Json save(storage::Connection& db, const PrintTemplateSaveInput& input, IdSource& ids, const Clock& clock);

// Saves a copy of a listed template under new ids, never as the default; a blank name gives the
// source's name followed by " 副本".
json::Json duplicate(storage::Connection& db, std::string_view id, std::string_view name, IdSource& ids,
                     const Clock& clock);

// Makes the template the only default of its type and moves its update time.
void set_default(storage::Connection& db, std::string_view id, const Clock& clock);

// Deletes the template and its elements (an unknown id deletes nothing), then removes every
// managed picture that no remaining element refers to; returns how many were removed.
std::uint64_t delete_template_and_assets(storage::Connection& db, std::string_view id,
                                         const std::filesystem::path& app_data_root);

// The managed pictures no "image" or "logo" element refers to, removed; returns how many. Runs
// after every template deletion; it also takes pictures that were stored but never saved.
std::uint64_t remove_unreferenced_images(storage::Connection& db, const std::filesystem::path& app_data_root);

// Copies a picked picture into the managed folder under a new name and returns {path, resourceId}.
json::Json store_image_file(const std::filesystem::path& app_data_root, const std::filesystem::path& picked,
                            IdSource& ids);

// A managed picture as "data:<mime>;base64,<bytes>". Only files directly in the managed folder
// whose names look like stored pictures are read.
std::string asset_data_url(const std::filesystem::path& app_data_root, std::string_view path);

// The extension of the path's last name in lower-case ASCII letters; empty when it has none.
std::string extension_of(const std::filesystem::path& path);

}  // namespace parcelory::print_templates

namespace parcelory::json {

// Objects whose left-out keys take the defaults above and whose unknown keys are ignored (or
// arrays of the values in field order); a value of the wrong type is refused. `name` is required.
template <>
struct Decoder<print_templates::PrintTemplateItemInput> {
  static print_templates::PrintTemplateItemInput decode(const Json& value);
};

template <>
struct Decoder<print_templates::PrintTemplateSaveInput> {
  static print_templates::PrintTemplateSaveInput decode(const Json& value);
};

}  // namespace parcelory::json
