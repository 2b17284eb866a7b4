/*
 * Stores print templates and their elements in SQLite, writes them out as JSON, and keeps the
 * picture files that image and logo elements point to. A save checks the whole input first, writes
 * the template row and its full element list in one transaction, then reads the result back
 * through the same row writer the list uses. Duplicating reads a template as that JSON, turns it
 * into an input and sends it through save. Pictures are copied into one managed folder under
 * generated names; the path text in an element's config is the link to the file, and the cleanup
 * after a delete goes by those texts. The decoders at the end build the inputs that save takes.
 */
#include "shipping/print_templates.h"

#include "common/command_error.h"
#include "common/digest.h"
#include "common/json_fields.h"
#include "common/json_scan.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "storage/db.h"
#include "storage/record.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace parcelory::print_templates {
namespace fs = std::filesystem;

// Fallbacks for a value that is missing, or has another JSON type, when a template is read back
// for duplication. The type, orientation and alignment ones must stay in the lists that
// validated_name and validate_item accept, or the copy would be refused.
std::string default_template_type() { return "shipping_note"; }
std::string default_orientation() { return "portrait"; }
std::string default_item_type() { return "field"; }
std::string default_font_weight() { return "normal"; }
std::string default_text_decoration() { return "none"; }
std::string default_align() { return "left"; }
std::string default_vertical_align() { return "middle"; }

namespace {

using json::Json;
using storage::Transaction;
using storage::sql::Query;

// Limit for font weight, font style and text decoration. These three are not checked against a
// list: write_items trims them, cuts them to this length and stores what is left.
constexpr std::size_t kMaxStyleChars = 20;

// Compares whole values, case included and without trimming: "PNG" or " left" does not match "png"
// or "left".
bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The number in its shortest decimal form: 10, not 10.0 or 1e1.
std::string shortest(double value) {
  // The shortest text that reads back as the same double takes at most 24 characters, so to_chars
  // cannot run out of room here.
  char digits[32];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  return std::string(digits, end);
}

// Trims before it counts, so spaces around the value do not use up the limit. It counts code
// points rather than bytes: a Chinese character counts as one, and is never split in the middle of
// its UTF-8 bytes.
std::string cut(std::string_view value, std::size_t chars) { return text::first_code_points(text::trim(value), chars); }

// ---- validation -----------------------------------------------------------------------------

void validate_item(const PrintTemplateItemInput& item) {
  // The kind decides more than drawing: referenced_pictures looks for picture paths in "image" and
  // "logo" elements only, so a new kind that holds a picture must be added there too, or its files
  // would be removed as unreferenced.
  if (!one_of(item.type, {"field", "text", "image", "logo", "line", "rect", "qrcode", "barcode", "table"}))
    throw CommandError("不支持的组件类型");
  if (!one_of(item.align, {"left", "center", "right"})) throw CommandError("水平对齐只能是左 / 中 / 右");
  if (!one_of(item.vertical_align, {"top", "middle", "bottom"})) throw CommandError("垂直对齐只能是上 / 中 / 下");
  // Negative and zero values pass; only NaN and the infinities are refused. write_items raises a
  // width or height below 1 to 1, which relies on NaN having been stopped here.
  for (const double value : {item.x, item.y, item.width, item.height})
    if (!std::isfinite(value)) throw CommandError("组件坐标或尺寸不合法");
  // 0 is refused and exactly 200 is accepted. Unlike width and height, a font size out of range is
  // an error and is not adjusted.
  if (!(std::isfinite(item.font_size) && item.font_size > 0 && item.font_size <= 200))
    throw CommandError("字号必须在 0-200 之间");
}

// Checks the whole input before anything is written; returns the name as it is stored.
std::string validated_name(const PrintTemplateSaveInput& input) {
  // The limit shortens a long name and does not refuse it; only a name that is blank after
  // trimming is an error.
  auto name = cut(input.name, kMaxNameChars);
  if (name.empty()) throw CommandError("模板名称不能为空");
  if (!one_of(input.template_type, {"shipping_note", "picking_note", "packing_note"}))
    throw CommandError("不支持的模板类型");
  // Both limits are themselves allowed. Width and height are checked alike, whatever the
  // orientation says.
  for (const double side : {input.paper_width_mm, input.paper_height_mm}) {
    // Written so that NaN fails too.
    if (!(side >= kMinPaperMm && side <= kMaxPaperMm))
      throw CommandError("纸张尺寸必须在 " + shortest(kMinPaperMm) + "-" + shortest(kMaxPaperMm) + " 毫米之间");
  }
  if (!one_of(input.orientation, {"portrait", "landscape"})) throw CommandError("纸张方向只能是纵向或横向");
  if (input.items.size() > kMaxItems) throw CommandError("单张模板最多 " + std::to_string(kMaxItems) + " 个组件");
  // The first bad element ends the check with its message. Since save calls this before it opens
  // its transaction, a refused input leaves the stored template as it was.
  for (const auto& item : input.items) validate_item(item);
  return name;
}

// ---- rows ---------------------------------------------------------------------------------------

void bind_real(Query& query, int index, double value) {
  // Binds on the SQLiteCpp statement itself, so its exception has to be turned into the
  // CommandError with the query's own failure text that callers of this code expect.
  try {
    query.statement().bind(index, value);
  } catch (const SQLite::Exception&) {
    throw CommandError(query.failure());
  }
}

// ---- rows as JSON text -------------------------------------------------------------------------
//
// The list of a full designer is tens of megabytes of JSON: it is written straight from the rows,
// characters beyond ASCII escaped as the bridge wants them, rather than built as a tree first.

constexpr const char* kTemplateColumns =
    "id,name,template_type,paper_width_mm,paper_height_mm,orientation,is_default,enabled,created_at_ms,"
    "updated_at_ms";

// write_template reads columns by position, so the order here and in kTemplateColumns must match
// its getColumn indexes: config_json is 18, the last of 19.
constexpr const char* kItemColumns =
    "id,template_id,type,data_field,x,y,width,height,font_family,font_size,font_weight,font_style,"
    "text_decoration,align,vertical_align,wrap,auto_fit,z_index,config_json";

// Appends values after a key written with its quotes, colon and leading comma in one literal.
class JsonWriter {
 public:
  // Keeps a reference to the caller's string and appends to it, so the string must outlive the
  // writer.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void raw(std::string_view literal) { out_ += literal; }
  void text(std::string_view key, const SQLite::Column& column) {
    out_ += key;
    // The pointer is fetched before the byte count, the order SQLite asks for. It is null for SQL
    // NULL and for a value of no bytes; both are written as an empty JSON string.
    const char* value = static_cast<const char*>(column.getBlob());
    json::append_string(value ? std::string_view(value, column.getBytes()) : std::string_view(), out_,
                        json::NonAscii::Escaped);
  }
  // Doubles keep a decimal point, as a JSON tree writes them; what is no finite number is null.
  void real(std::string_view key, const SQLite::Column& column) {
    out_ += key;
    const double value = column.getDouble();
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char digits[32];
    // Two bytes are held back for the ".0" added below. 40 comes out as "40" and becomes "40.0";
    // 12.5 has its point already, and 1e+22 has an exponent, so both stay as they are.
    auto end = std::to_chars(std::begin(digits), std::end(digits) - 2, value).ptr;
    if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *end++ = '.';
      *end++ = '0';
    }
    out_.append(digits, end);
  }
  void integer(std::string_view key, const SQLite::Column& column) {
    out_ += key;
    // The longest 64-bit integer, the smallest negative one, takes 20 characters.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), column.getInt64()).ptr;
    out_.append(digits, end);
  }
  void flag(std::string_view key, const SQLite::Column& column) {
    out_ += key;
    out_ += column.getInt64() != 0 ? "true" : "false";
  }
  // Stored config text as its value; text that is no JSON is an empty object.
  void config(std::string_view key, const SQLite::Column& column) {
    out_ += key;
    const char* value = static_cast<const char*>(column.getBlob());
    std::string_view text = value ? std::string_view(value, column.getBytes()) : std::string_view();
    // A UTF-8 byte order mark is not part of the JSON value and would end up in the middle of the
    // list's text, so it is dropped before the check and the copy.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Most elements carry no settings: their "{}" needs no scan.
    if (text == "{}") {
      out_ += text;
      return;
    }
    bool valid = false;
    try {
      // The text is only checked, then copied as it stands, which spares building a tree for each
      // element. Without the check, one broken config would make the whole list unreadable, since
      // the text goes into it directly.
      valid = json::scan(text);
    } catch (const json::DecodeError&) {}
    if (valid) {
      // Valid JSON has characters beyond ASCII only inside its strings, so escaping them over the
      // whole text keeps the value the same.
      json::append_ascii(text, out_);
    } else {
      out_ += "{}";
    }
  }

 private:
  std::string& out_;
};

// One template row with its elements, as the list shows it.
void write_template(const SQLite::Statement& row, Query& items, JsonWriter& out) {
  // The writer adds no punctuation of its own: the braces, commas and colons are all in these key
  // literals. The first key opens the object and each later one starts with a comma.
  out.text(R"({"id":)", row.getColumn(0));
  out.text(R"(,"name":)", row.getColumn(1));
  out.text(R"(,"templateType":)", row.getColumn(2));
  out.real(R"(,"paperWidthMm":)", row.getColumn(3));
  out.real(R"(,"paperHeightMm":)", row.getColumn(4));
  out.text(R"(,"orientation":)", row.getColumn(5));
  out.flag(R"(,"isDefault":)", row.getColumn(6));
  out.flag(R"(,"enabled":)", row.getColumn(7));
  out.integer(R"(,"createdAtMs":)", row.getColumn(8));
  out.integer(R"(,"updatedAtMs":)", row.getColumn(9));
  out.raw(R"(,"items":[)");
  // One prepared element query serves every template of the list. SQLite refuses to bind to a
  // statement that has been stepped and not reset, so the reset must come before the bind.
  items.reset();
  items.bind(1, row.getColumn(0).getString());
  for (bool first = true; items.step(); first = false) {
    const auto& item = items.statement();
    // The comma between elements is part of the first key of each element after the first. A
    // template with no elements gets an empty array.
    out.text(first ? R"({"id":)" : R"(,{"id":)", item.getColumn(0));
    out.text(R"(,"templateId":)", item.getColumn(1));
    out.text(R"(,"type":)", item.getColumn(2));
    out.text(R"(,"dataField":)", item.getColumn(3));
    out.real(R"(,"x":)", item.getColumn(4));
    out.real(R"(,"y":)", item.getColumn(5));
    out.real(R"(,"width":)", item.getColumn(6));
    out.real(R"(,"height":)", item.getColumn(7));
    out.text(R"(,"fontFamily":)", item.getColumn(8));
    out.real(R"(,"fontSize":)", item.getColumn(9));
    out.text(R"(,"fontWeight":)", item.getColumn(10));
    out.text(R"(,"fontStyle":)", item.getColumn(11));
    out.text(R"(,"textDecoration":)", item.getColumn(12));
    out.text(R"(,"align":)", item.getColumn(13));
    out.text(R"(,"verticalAlign":)", item.getColumn(14));
    out.flag(R"(,"wrap":)", item.getColumn(15));
    out.flag(R"(,"autoFit":)", item.getColumn(16));
    out.integer(R"(,"zIndex":)", item.getColumn(17));
    out.config(R"(,"config":)", item.getColumn(18));
    out.raw("}");
  }
  out.raw("]}");
}

// Room for the list's text, so that a large one is not copied and faulted in again at every
// doubling: about 400 bytes an element once written. The count is read off the table's b-tree;
// summing the stored texts' lengths would read every row once more before the list reads them,
// and a list of unusually long texts only grows once more.
std::size_t expected_list_size(storage::Connection& db) {
  Query size(db, "SELECT count(*) FROM corvane_print_template_items", "无法读取单据组件");
  if (!size.step()) return 0;
  // 1,000 elements reserve 400,000 bytes. This is only a first guess at the capacity: a low one
  // costs another growth of the string, not a wrong result.
  return static_cast<std::size_t>(size.statement().getColumn(0).getInt64()) * 400;
}

// Elements of equal z_index come in the order they were inserted, which is the order of the saved
// list, because write_items deletes and inserts them all again on each save. The list and
// read_template share this query, so both show the same order.
Query element_query(storage::Connection& db) {
  return Query(db,
               std::string("SELECT ") + kItemColumns +
                   " FROM corvane_print_template_items WHERE template_id=?1 ORDER BY z_index ASC, rowid ASC",
               "无法读取单据组件");
}

// The template with this id as the list shows it, or null when there is none.
Json read_template(storage::Connection& db, const std::string& id) {
  Query row(db, std::string("SELECT ") + kTemplateColumns + " FROM corvane_print_templates WHERE id=?1",
            "无法读取单据模板");
  // The JSON null returned here is how save and duplicate learn that the template is gone; each
  // throws its own message for it.
  if (!row.bind(1, id).step()) return nullptr;
  auto items = element_query(db);
  std::string text;
  JsonWriter out(text);
  write_template(row.statement(), items, out);
  // Goes through the list's text form and parses it, so a single template has the same keys,
  // number forms and config handling as in the list.
  return json::parse(text);
}

// ---- save ---------------------------------------------------------------------------------------

void write_template_row(storage::Connection& db, const std::string& id, const std::string& name,
                        const PrintTemplateSaveInput& input, std::int64_t now) {
  Query created(db, "SELECT created_at_ms FROM corvane_print_templates WHERE id=?1", "无法保存单据模板");
  // REPLACE removes the old row before it inserts the new one, so the creation time has to be read
  // first and written back. A template with a new id gets `now` for both times.
  const std::int64_t created_at_ms = created.bind(1, id).step() ? created.row().integer(0) : now;
  Query write(db,
              "INSERT OR REPLACE INTO corvane_print_templates(id,name,template_type,paper_width_mm,paper_height_mm,"
              "orientation,is_default,enabled,created_at_ms,updated_at_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
              "无法保存单据模板");
  write.bind(1, id).bind(2, name).bind(3, input.template_type);
  bind_real(write, 4, input.paper_width_mm);
  bind_real(write, 5, input.paper_height_mm);
  write.bind(6, input.orientation)
      .bind(7, input.is_default ? 1 : 0)
      .bind(8, input.enabled ? 1 : 0)
      .bind(9, created_at_ms)
      .bind(10, now);
  // Replacing gives the row a new rowid, the last tie-break in the list's order. It matters only
  // between templates with the same default mark and the same update time.
  write.run();
}

// Replaces the full set of elements instead of comparing old and new. It must run inside save's
// transaction: on its own, a failed insert would leave the template with its old elements gone and
// only part of the new ones.
void write_items(storage::Connection& db, const std::string& template_id,
                 const std::vector<PrintTemplateItemInput>& items, IdSource& ids) {
  // The old rows go first because an edited template usually sends its elements back with the ids
  // they already have, and the plain INSERT below would fail on them.
  Query clear(db, "DELETE FROM corvane_print_template_items WHERE template_id=?1", "无法更新单据组件");
  clear.bind(1, template_id).run();
  // A plain INSERT: an id already used by any element, in this list or another template, fails.
  Query insert(db,
               "INSERT INTO corvane_print_template_items(id,template_id,type,data_field,x,y,width,height,font_family,"
               "font_size,font_weight,font_style,text_decoration,align,vertical_align,wrap,auto_fit,z_index,"
               "config_json) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19)",
               "无法写入单据组件");
  std::int64_t position = 0;
  for (const auto& item : items) {
    auto id = text::trim(item.id);
    if (id.empty()) id = "citem-" + ids.new_id();
    insert.bind(1, id).bind(2, template_id).bind(3, item.type).bind(4, cut(item.data_field, kMaxNameChars));
    bind_real(insert, 5, item.x);
    bind_real(insert, 6, item.y);
    // An element saved with width 0 or -5 is stored with width 1.
    bind_real(insert, 7, std::max(item.width, 1.0));
    bind_real(insert, 8, std::max(item.height, 1.0));
    insert.bind(9, cut(item.font_family, kMaxNameChars));
    bind_real(insert, 10, item.font_size);
    insert.bind(11, cut(item.font_weight, kMaxStyleChars))
        .bind(12, cut(item.font_style, kMaxStyleChars))
        .bind(13, cut(item.text_decoration, kMaxStyleChars))
        .bind(14, item.align)
        .bind(15, item.vertical_align)
        .bind(16, item.wrap ? 1 : 0)
        .bind(17, item.auto_fit ? 1 : 0)
        .bind(18, item.z_index != 0 ? item.z_index : position)
        .bind(19, item.config.is_null() ? std::string("{}") : storage::record::compact(item.config));
    insert.run();
    // Moves on for every element, also for one with its own z_index, so that the number stays the
    // place in the list.
    ++position;
  }
}

// ---- duplicate: reading a listed template back into an input -----------------------------------

std::string text_or(const Json& object, const char* key, std::string fallback) {
  // A key that is missing and a value of another type are treated alike: both give the fallback
  // and neither throws. The other readers below follow the same rule.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

double number_or(const Json& object, const char* key, double fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

bool flag_or(const Json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::int64_t integer_or(const Json& object, const char* key, std::int64_t fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  // The JSON library counts unsigned numbers as integers too, so they are told apart here. One
  // above the signed 64-bit maximum gives the fallback instead of wrapping to a negative number,
  // and so does a number with a fraction.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return fallback;
}

// The source element's id is not copied, since element ids are unique across all templates and
// save's INSERT would fail on it; write_items makes a new one. The z_index is copied as stored,
// which keeps the stacking order.
PrintTemplateItemInput item_copy(const Json& item) {
  PrintTemplateItemInput copy;
  copy.type = text_or(item, "type", default_item_type());
  copy.data_field = text_or(item, "dataField", "");
  copy.x = number_or(item, "x", 0);
  copy.y = number_or(item, "y", 0);
  copy.width = number_or(item, "width", 40);
  copy.height = number_or(item, "height", 8);
  copy.font_family = text_or(item, "fontFamily", "");
  copy.font_size = number_or(item, "fontSize", 9);
  copy.font_weight = text_or(item, "fontWeight", default_font_weight());
  copy.font_style = text_or(item, "fontStyle", default_font_weight());
  copy.text_decoration = text_or(item, "textDecoration", default_text_decoration());
  copy.align = text_or(item, "align", default_align());
  copy.vertical_align = text_or(item, "verticalAlign", default_vertical_align());
  copy.wrap = flag_or(item, "wrap", false);
  copy.auto_fit = flag_or(item, "autoFit", false);
  copy.z_index = integer_or(item, "zIndex", 0);
  const auto config = item.find("config");
  copy.config = config != item.end() ? *config : Json::object();
  return copy;
}

// ---- pictures -----------------------------------------------------------------------------------

fs::path managed_folder(const fs::path& app_data_root) { return app_data_root / kAssetFolder; }

// A path's names as written, without empty names (repeated separators) or "." names; ".." stays
// a name of its own, so it never matches a real folder.
struct Components {
  // Part of the comparison in asset_data_url, where "a/b" and "/a/b" have the same names but are
  // different paths.
  bool absolute = false;
  // Views into the text given to components_of, valid only as long as that text is.
  std::vector<std::string_view> names;
};

Components components_of(std::string_view path) {
  Components components;
  components.absolute = !path.empty() && path.front() == '/';
  std::size_t start = 0;
  // The last name has no slash after it, so its end is the end of the path, and start then moves
  // one past the size, which ends the loop. "/a//b/./c" gives absolute and the names a, b, c; an
  // empty path gives no names.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto name = path.substr(start, end - start);
    if (!name.empty() && name != ".") components.names.push_back(name);
    start = end + 1;
  }
  return components;
}

bool accepted_extension(std::string_view extension) { return one_of(extension, {"png", "jpg", "jpeg", "webp"}); }

// Anything that is neither png nor webp is called JPEG, so callers must have passed the extension
// through accepted_extension first.
std::string mime_type(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "webp") return "image/webp";
  return "image/jpeg";
}

// A file of exactly kMaxImageBytes is accepted.
void check_picture_size(std::uint64_t size) {
  if (size == 0) throw CommandError("所选图片为空文件");
  if (size > kMaxImageBytes) throw CommandError("图片超过 15MB，请压缩后重试");
}

// Copies the picked file into `temporary`, a new file of default permissions. The size is checked
// again on the opened file, which may have changed since it was first looked at.
void copy_picture(const fs::path& picked, const fs::path& temporary) {
  constexpr const char* kCopyFailed = "无法复制图片到模板图片目录";
  std::error_code error;
  std::uint64_t size = 0;
  // The size from the opened file is used both for the check and as the number of bytes to copy,
  // so the copy cannot go past the limit if the file grows meanwhile.
  const auto from = files::open_regular_file(picked, size, error);
  if (error) throw CommandError(kCopyFailed);
  check_picture_size(size);
  auto to = files::create_new(temporary, 0666, error);
  if (error) throw CommandError(kCopyFailed);
  // The close belongs to the copy: some write errors show up only there, and they must count as a
  // failed copy before the file gets its final name.
  const bool copied = !files::copy_bytes(from, 0, size, to) && !to.close();
  if (!copied) {
    files::remove_if_exists(temporary);
    throw CommandError(kCopyFailed);
  }
}

// Config text that does not parse (or nests too deep) reads as an empty object.
Json parse_config(std::string_view text) {
  try {
    auto value = json::parse_or_discarded(text);
    return value.is_discarded() ? Json::object() : value;
  } catch (const json::DecodeError&) {
    return Json::object();
  }
}

// Matches the names store_image_file makes, where "jpeg" has become "jpg". Other files in the
// folder, such as a ".tmp" copy in progress, do not match and are left alone by the cleanup.
bool is_stored_picture_name(std::string_view name) {
  return name.starts_with("img-") && (name.ends_with(".png") || name.ends_with(".jpg") || name.ends_with(".webp"));
}

// Every `text` of the "image" and "logo" elements of all templates, exactly as stored.
std::set<std::string> referenced_pictures(storage::Connection& db) {
  constexpr const char* kFailure = "无法读取模板图片引用";
  // A failed read has to throw and not return a shorter set, because the cleanup removes each
  // picture file that is not in it.
  Query select(db, "SELECT config_json FROM corvane_print_template_items WHERE type IN ('image','logo')", kFailure);
  std::set<std::string> paths;
  while (select.step()) {
    const auto config = parse_config(select.row().text_view(0));
    const auto text = config.find("text");
    // Config may be any JSON value. On one that is not an object, find gives end(), so such an
    // element counts as having no picture.
    if (config.is_object() && text != config.end() && text->is_string()) paths.insert(text->get<std::string>());
  }
  return paths;
}

}  // namespace

// ---- operations -----------------------------------------------------------------------------------

std::string list_text(storage::Connection& db) {
  Query templates(db,
                  std::string("SELECT ") + kTemplateColumns +
                      " FROM corvane_print_templates ORDER BY is_default DESC, updated_at_ms DESC, rowid ASC",
                  "无法读取单据模板");
  auto items = element_query(db);
  std::string text;
  // The buffer is allocated before the advice about huge pages, which concerns that memory, and
  // both come before the first byte is written.
  text.reserve(expected_list_size(db));
  platform::advise_huge_pages(text);
  JsonWriter out(text);
  out.raw(R"({"templates":[)");
  // While this query is still being stepped, the connection stays in one SQLite read transaction,
  // so the element queries inside the loop see the same state of the database as the template
  // rows.
  for (bool first = true; templates.step(); first = false) {
    if (!first) out.raw(",");
    write_template(templates.statement(), items, out);
  }
  out.raw("]}");
  return text;
}

// Builds the full tree from the text; callers that only pass the JSON on can take list_text and
// avoid that cost.
json::Json list(storage::Connection& db) { return json::parse(list_text(db)); }

json::Json save(storage::Connection& db, const PrintTemplateSaveInput& input, IdSource& ids, const Clock& clock) {
  const auto name = validated_name(input);
  auto id = text::trim(input.id);
  // An id that is given need not exist yet: it names the row to replace, or the new row when there
  // is none.
  if (id.empty()) id = "ctpl-" + ids.new_id();
  const auto now = clock::since_epoch_ms(clock);
  {
    // Immediate: the save reads before it writes, and a deferred transaction could not wait for
    // another writer once it had read.
    Transaction tx(db, Transaction::Immediate, "无法保存单据模板");
    write_template_row(db, id, name, input, now);
    if (input.is_default) {
      // There is one default per template type, so only templates of this type lose the mark.
      // Saving with is_default off changes no other template, which can leave the type with no
      // default.
      Query others(db, "UPDATE corvane_print_templates SET is_default=0 WHERE template_type=?1 AND id<>?2",
                   "无法切换默认模板");
      others.bind(1, input.template_type).bind(2, id).run();
    }
    write_items(db, id, input.items, ids);
    tx.commit("无法提交单据模板");
  }
  // Reads after the commit, so the caller gets what was stored: trimmed texts, raised sizes,
  // generated ids and elements in z_index order, which can differ from the input.
  auto saved = read_template(db, id);
  if (saved.is_null()) throw CommandError("单据模板保存后无法读回，请重试");
  return saved;
}

json::Json duplicate(storage::Connection& db, std::string_view id, std::string_view name, IdSource& ids,
                     const Clock& clock) {
  const auto source = read_template(db, std::string(id));
  if (source.is_null()) throw CommandError("要复制的模板已不存在，请刷新后重试");

  PrintTemplateSaveInput copy;
  // A name that is blank after trimming falls back to the source's name with a suffix. The default
  // mark is not taken over from the source, while `enabled` is.
  copy.name = cut(name, kMaxNameChars);
  if (copy.name.empty()) copy.name = text_or(source, "name", "模板") + " 副本";
  copy.template_type = text_or(source, "templateType", default_template_type());
  copy.paper_width_mm = number_or(source, "paperWidthMm", 100);
  copy.paper_height_mm = number_or(source, "paperHeightMm", 180);
  copy.orientation = text_or(source, "orientation", default_orientation());
  copy.enabled = flag_or(source, "enabled", true);
  const auto items = source.find("items");
  if (items != source.end() && items->is_array())
    for (const auto& item : *items) copy.items.push_back(item_copy(item));
  return save(db, copy, ids, clock);
}

void set_default(storage::Connection& db, std::string_view id, const Clock& clock) {
  constexpr const char* kGone = "该模板已不存在，请刷新后重试";
  Query select(db, "SELECT template_type FROM corvane_print_templates WHERE id=?1", kGone);
  if (!select.bind(1, std::string(id)).step()) throw CommandError(kGone);
  const auto type = select.row().text(0);
  Transaction tx(db, Transaction::Immediate, "无法切换默认模板");
  Query clear(db, "UPDATE corvane_print_templates SET is_default=0 WHERE template_type=?1", "无法切换默认模板");
  // Must come before the mark: it clears the whole type, this template included. Only the template
  // marked below gets a new update time; the one that loses the mark keeps its own.
  clear.bind(1, type).run();
  Query mark(db, "UPDATE corvane_print_templates SET is_default=1, updated_at_ms=?2 WHERE id=?1", "无法切换默认模板");
  mark.bind(1, std::string(id)).bind(2, clock::since_epoch_ms(clock)).run();
  tx.commit("无法提交默认模板");
}

// An id that does not exist deletes no rows and is no error, and the picture cleanup still runs.
// The result is the number of picture files removed, not of rows.
std::uint64_t delete_template_and_assets(storage::Connection& db, std::string_view id, const fs::path& app_data_root) {
  {
    Transaction tx(db, Transaction::Immediate, "无法删除单据模板");
    Query items(db, "DELETE FROM corvane_print_template_items WHERE template_id=?1", "无法删除单据组件");
    items.bind(1, std::string(id)).run();
    Query row(db, "DELETE FROM corvane_print_templates WHERE id=?1", "无法删除单据模板");
    row.bind(1, std::string(id)).run();
    tx.commit("无法提交删除");
  }
  // Runs after the commit, so the deleted elements no longer count as references, and a failed
  // delete never costs a picture. A picture that another template also uses stays.
  return remove_unreferenced_images(db, app_data_root);
}

std::uint64_t remove_unreferenced_images(storage::Connection& db, const fs::path& app_data_root) {
  const auto referenced = referenced_pictures(db);
  const auto folder = managed_folder(app_data_root);
  std::error_code error;
  // The folder is made when the first picture is stored, so a missing one means there is nothing
  // to remove.
  if (!fs::is_directory(folder, error)) return 0;
  fs::directory_iterator entries(folder, error);
  if (error) throw CommandError("无法读取模板图片目录");
  // Decide first, remove afterwards: removing while the listing is open could skip entries.
  std::vector<fs::path> unreferenced;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const auto name = entries->path().filename().string();
    std::error_code ignored;
    if (!is_stored_picture_name(name) || !fs::is_regular_file(entries->path(), ignored)) continue;
    const auto path = folder / name;
    // The comparison is on exact text. It works because store_image_file hands out the path in
    // this same form, made from the same folder and name; a change to the form must be made in
    // both places.
    if (!referenced.contains(storage::db::path_for_display(path))) unreferenced.push_back(path);
  }
  std::uint64_t removed = 0;
  for (const auto& path : unreferenced) {
    std::error_code ignored;
    // A file that cannot be removed is not counted and raises no error; the next cleanup finds it
    // again.
    if (fs::remove(path, ignored)) ++removed;
  }
  return removed;
}

json::Json store_image_file(const fs::path& app_data_root, const fs::path& picked, IdSource& ids) {
  std::error_code error;
  if (!fs::is_regular_file(picked, error)) throw CommandError("所选图片不存在或不是文件");
  auto extension = extension_of(picked);
  if (!accepted_extension(extension)) throw CommandError("仅支持 PNG / JPG / WEBP 图片");
  const auto size = fs::file_size(picked, error);
  if (error) throw CommandError("无法读取所选图片信息");
  // Refuses an empty or oversized file before the folder is made or anything is copied;
  // copy_picture repeats the check on the opened file.
  check_picture_size(size);
  const auto folder = managed_folder(app_data_root);
  fs::create_directories(folder, error);
  if (error) throw CommandError("无法创建模板图片目录");
  // is_stored_picture_name knows only ".jpg", so a file stored as ".jpeg" would never be cleaned
  // up.
  if (extension == "jpeg") extension = "jpg";
  const auto name = "img-" + ids.new_id() + "." + extension;
  const auto final_path = folder / name;
  // The copy is made beside its final place, so the rename stays in one folder and no half-written
  // picture ever has a name that the cleanup or a template would use.
  const auto temporary = folder / (name + ".tmp");
  copy_picture(picked, temporary);
  fs::rename(temporary, final_path, error);
  if (error) throw CommandError("无法保存模板图片");
  return Json{{"path", storage::db::path_for_display(final_path)}, {"resourceId", name}};
}

// Accepts only files directly in the managed folder, compared name by name and not as a text
// prefix. With the folder /d/p, the path /d//p/./img-1.png passes; /d/p/x/img-1.png and
// /d/p/../img-1.png have four names where three are wanted and are refused.
std::string asset_data_url(const fs::path& app_data_root, std::string_view path) {
  const auto folder = managed_folder(app_data_root);
  const auto want = components_of(folder.native());
  const auto got = components_of(path);
  // The count is checked before std::equal, which reads as many names from `got` as `want` has and
  // would run past the end of a shorter path.
  const bool in_folder = got.absolute == want.absolute && got.names.size() == want.names.size() + 1 &&
                         std::equal(want.names.begin(), want.names.end(), got.names.begin());
  if (!in_folder) throw CommandError("该图片不在模板图片目录内，已拒绝读取");
  const auto name = got.names.back();
  const auto extension = extension_of(fs::path(std::string(name)));
  if (name.size() < 4 || !name.starts_with("img-") || !accepted_extension(extension))
    throw CommandError("该文件不是受管的模板图片");
  std::error_code error;
  const auto bytes = files::read_regular_file(fs::path(std::string(path)), error);
  if (!bytes) throw CommandError("无法读取模板图片");
  if (bytes->empty()) throw CommandError("模板图片为空");
  return "data:" + mime_type(extension) + ";base64," + digest::base64_encode(*bytes);
}

std::string extension_of(const fs::path& path) {
  const auto components = components_of(path.native());
  if (components.names.empty()) return "";
  const auto name = components.names.back();
  // The last dot counts: "a.b.PNG" gives "png". A name such as ".png" has no extension, and
  // "photo." gives an empty one. Only ASCII letters are put in lower case.
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return "";
  auto extension = storage::db::path_for_display(fs::path(std::string(name.substr(dot + 1))));
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

}  // namespace parcelory::print_templates

namespace parcelory::json {

using print_templates::PrintTemplateItemInput;
using print_templates::PrintTemplateSaveInput;

// Where a default is taken from `in` itself, the value the input type starts with is used, so
// those defaults live in the type's declaration and not here.
PrintTemplateItemInput Decoder<PrintTemplateItemInput>::decode(const Json& value) {
  const FieldsOrSequence fields(
      value, "PrintTemplateItemInput",
      {"id", "type", "dataField", "x", "y", "width", "height", "fontFamily", "fontSize", "fontWeight", "fontStyle",
       "textDecoration", "align", "verticalAlign", "wrap", "autoFit", "zIndex", "config"});
  PrintTemplateItemInput in;
  in.id = fields.or_default<std::string>("id", "");
  in.type = fields.or_default<std::string>("type", in.type);
  in.data_field = fields.or_default<std::string>("dataField", "");
  in.x = fields.or_default<double>("x", in.x);
  in.y = fields.or_default<double>("y", in.y);
  in.width = fields.or_default<double>("width", in.width);
  in.height = fields.or_default<double>("height", in.height);
  in.font_family = fields.or_default<std::string>("fontFamily", "");
  in.font_size = fields.or_default<double>("fontSize", in.font_size);
  in.font_weight = fields.or_default<std::string>("fontWeight", in.font_weight);
  in.font_style = fields.or_default<std::string>("fontStyle", in.font_style);
  in.text_decoration = fields.or_default<std::string>("textDecoration", in.text_decoration);
  in.align = fields.or_default<std::string>("align", in.align);
  in.vertical_align = fields.or_default<std::string>("verticalAlign", in.vertical_align);
  in.wrap = fields.or_default<bool>("wrap", false);
  in.auto_fit = fields.or_default<bool>("autoFit", false);
  // 0 here, as with an absent key, makes write_items use the element's place in the list.
  in.z_index = fields.or_default<std::int64_t>("zIndex", 0);
  in.config = fields.or_default<Json>("config", nullptr);
  return in;
}

PrintTemplateSaveInput Decoder<PrintTemplateSaveInput>::decode(const Json& value) {
  const FieldsOrSequence fields(
      value, "PrintTemplateSaveInput",
      {"id", "name", "templateType", "paperWidthMm", "paperHeightMm", "orientation", "isDefault", "enabled", "items"});
  PrintTemplateSaveInput in;
  in.id = fields.or_default<std::string>("id", "");
  // The one key that must be present. A name that is there but blank passes here and is refused by
  // validated_name.
  in.name = fields.required<std::string>("name");
  in.template_type = fields.or_default<std::string>("templateType", in.template_type);
  in.paper_width_mm = fields.or_default<double>("paperWidthMm", in.paper_width_mm);
  in.paper_height_mm = fields.or_default<double>("paperHeightMm", in.paper_height_mm);
  in.orientation = fields.or_default<std::string>("orientation", in.orientation);
  in.is_default = fields.or_default<bool>("isDefault", false);
  in.enabled = fields.or_default<bool>("enabled", true);
  // A missing list means no elements, not "leave them as they are": saving an existing template
  // without it removes all the elements it had.
  in.items = fields.or_default<std::vector<PrintTemplateItemInput>>("items", {});
  return in;
}

}  // namespace parcelory::json
