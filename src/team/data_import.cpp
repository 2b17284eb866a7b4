/*
 * Reads package files, separates items this workstation knows from new ones, and inserts the new
 * ones. KnownItems is the shared test behind the import, both previews and already_known. The
 * import and the previews run migrate_origins before their first lookup. The two-step path goes
 * from receive_preview through a stored token to receive_confirm, which hands the kept bytes to
 * import_bytes; that function parses, checks and counts everything again, so a preview's result is
 * never relied on.
 */
#include "team/data_import.h"

#include "common/command_error.h"
#include "platform/files.h"
#include "storage/sql.h"
#include "team/data_package.h"
#include "team/origin_migration.h"
#include "team/transfer_log.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include <unistd.h>

namespace parcelory::team_exchange {
namespace {

constexpr const char* kCannotRead = "无法读取文件";
constexpr const char* kCollision = "旧业务 ID 碰撞：不同来源使用相同 ID；未导入任何数据，请核对原始文件";

// The known-item test with its two statements prepared once for a whole package.
class KnownItems {
 public:
  // The first statement fetches the origin stored under an id among received items, so that it can
  // be compared. The second asks for any match among exported items, by id or origin, and among
  // received items by origin alone, the id having been tried already. One row from either half of
  // the UNION ALL makes EXISTS true.
  explicit KnownItems(storage::Connection& db)
      : by_id_(db,
               "SELECT team_id,origin_workstation_id,origin_export_event_id,origin_order_index "
               "FROM team_business_items WHERE global_item_id=?1",
               "无法核对原始来源"),
        by_origin_(db,
                   "SELECT EXISTS(SELECT 1 FROM export_business_items WHERE global_item_id=?1 OR "
                   "(json_extract(origin_json,'$.teamId')=?2 AND json_extract(origin_json,'$.workstationId')=?3 AND "
                   "export_event_id=?4 AND order_index=?5) UNION ALL SELECT 1 FROM team_business_items WHERE "
                   "team_id=?2 AND origin_workstation_id=?3 AND origin_export_event_id=?4 AND origin_order_index=?5)",
                   "无法检查业务身份") {}

  // Looks up the id first, then the origin. A hit on the id settles the answer: the same origin
  // means known, another origin throws. If id X is stored with order index 0 and arrives with
  // index 1, that is a collision and not a duplicate. Both statements are reset before binding
  // because SQLite refuses new bindings on a statement that is still being stepped.
  bool known(const BusinessItem& item) {
    by_id_.reset();
    by_id_.bind(1, item.global_item_id);
    if (by_id_.step()) {
      const auto row = by_id_.row("无法核对原始来源");
      const bool same = row.text_view(0) == item.origin_team_id && row.text_view(1) == item.origin_workstation_id &&
                        row.text_view(2) == item.origin_export_event_id && row.integer(3) == item.origin_order_index;
      if (!same) throw CommandError(kCollision);
      return true;
    }
    by_origin_.reset();
    by_origin_.bind(1, item.global_item_id)
        .bind(2, item.origin_team_id)
        .bind(3, item.origin_workstation_id)
        .bind(4, item.origin_export_event_id)
        .bind(5, item.origin_order_index);
    // A SELECT EXISTS yields one row holding 0 or 1, so getting no row means the lookup failed,
    // not that the item is new.
    if (!by_origin_.step()) throw CommandError("无法检查业务身份");
    return by_origin_.row("无法检查业务身份").integer(0) != 0;
  }

 private:
  storage::sql::Query by_id_;
  storage::sql::Query by_origin_;
};

// How many of the package's items are new, each distinct id counted once.
std::size_t count_new(storage::Connection& db, const Package& package) {
  KnownItems known(db);
  std::set<std::string, std::less<>> seen;
  std::size_t fresh = 0;
  for (const auto& item : package.items) {
    // The id is rebuilt from the origin instead of taken from the item, so one line present under
    // both its current and its legacy id counts once. The import arrives at the same number,
    // because after the first insert the second copy is found by its origin.
    const auto id =
        item_id(item.origin_team_id, item.origin_workstation_id, item.origin_export_event_id, item.origin_order_index);
    // The known test runs for repeated items too, so a collision anywhere in the package stops the
    // count.
    if (!known.known(item) && seen.insert(id).second) ++fresh;
  }
  return fresh;
}

// Column order, the placeholders ?1 to ?29 and the binds in insert_item must change together.
// There is no conflict clause, so an item has to pass the KnownItems test before it gets here.
constexpr const char* kInsertItem =
    "INSERT INTO team_business_items(global_item_id,team_id,origin_workstation_id,origin_workstation_name,"
    "origin_operator_id,origin_operator_employee_no,origin_operator_name,origin_export_event_id,origin_order_index,"
    "origin_created_at_ms,sender_id,sender_customer_alias,sender_name,sku_id,sku_code,product_short_name,spec_name,"
    "quantity,cost_price_cents,agent_price_cents,retail_price_cents,match_status,first_seen_at_ms,"
    "first_seen_package_id,first_imported_by_workstation_id,customer_id,customer_code,customer_name,global_order_id) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?"
    "29)";

void insert_item(storage::sql::Query& insert, const BusinessItem& item, std::int64_t now_ms,
                 const std::string& package_id, const std::string& local_workstation_id) {
  // A line without an order id gets its own origin-derived id as the order id, so the column is
  // not left empty and importing the line elsewhere derives the same value.
  const std::string order_id = item.global_order_id.empty()
                                   ? item_id(item.origin_team_id, item.origin_workstation_id,
                                             item.origin_export_event_id, item.origin_order_index)
                                   : item.global_order_id;
  insert.reset();
  insert.bind(1, item.global_item_id)
      .bind(2, item.origin_team_id)
      .bind(3, item.origin_workstation_id)
      .bind(4, item.origin_workstation_name)
      .bind(5, item.origin_operator_id)
      .bind(6, item.origin_operator_employee_no)
      .bind(7, item.origin_operator_name)
      .bind(8, item.origin_export_event_id)
      .bind(9, item.origin_order_index)
      .bind(10, item.origin_created_at_ms)
      .bind(11, item.sender_id)
      .bind(12, item.sender_customer_alias)
      .bind(13, item.sender_name)
      .bind(14, item.sku_id)
      .bind(15, item.sku_code)
      .bind(16, item.product_short_name)
      .bind(17, item.spec_name)
      .bind(18, item.quantity)
      .bind(19, item.cost_price_cents)
      .bind(20, item.agent_price_cents)
      .bind(21, item.retail_price_cents)
      .bind(22, item.match_status)
      .bind(23, now_ms)
      .bind(24, package_id)
      .bind(25, local_workstation_id)
      .bind(26, item.customer_id)
      .bind(27, item.customer_code)
      .bind(28, item.customer_name)
      .bind(29, order_id);
  insert.run();
}

// Importing a package id again keeps the first row, with its original import time and file name.
// The repeat still shows in the transfer log, which import_bytes writes separately.
void record_package(storage::Connection& db, const Manifest& manifest, std::int64_t now_ms,
                    const std::string& local_workstation_id, std::string_view file_name) {
  storage::sql::Query insert(db,
                             "INSERT INTO team_import_packages(package_id,team_id,package_created_at_ms,"
                             "package_creator_workstation_id,package_creator_workstation_name,date_from_ms,date_to_ms,"
                             "scope,item_count,imported_at_ms,local_workstation_id,file_name) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12) ON CONFLICT(package_id) DO NOTHING",
                             "无法保存文件来源");
  insert.bind(1, manifest.package_id)
      .bind(2, manifest.team_id)
      .bind(3, manifest.package_created_at_ms)
      .bind(4, manifest.package_creator_workstation_id)
      .bind(5, manifest.package_creator_workstation_name)
      .bind(6, manifest.date_from_ms)
      .bind(7, manifest.date_to_ms)
      .bind(8, manifest.scope)
      .bind(9, static_cast<std::int64_t>(manifest.item_count))
      .bind(10, now_ms)
      .bind(11, local_workstation_id)
      .bind(12, file_name);
  insert.run();
}

}  // namespace

PackageFile read_package_file(const std::filesystem::path& path) {
  if (!path.is_absolute() || !path.has_filename()) throw CommandError("文件路径无效");
  std::uint64_t size = 0;
  std::error_code error;
  const files::File file = files::open_regular_file(path, size, error);
  if (error) throw CommandError(kCannotRead);
  // Refuses by the reported size before a buffer is allocated for it.
  if (size > kMaxPackageBytes) throw CommandError("数据包超过 64MB");
  // The file may have grown since its size was taken: one byte past the limit is enough to refuse.
  PackageFile out;
  // The extra byte also saves a resize in the usual case: a 100-byte file gets a 101-byte buffer,
  // so after 100 bytes the next read still has room, returns 0 and ends the loop.
  out.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxPackageBytes)) + 1);
  std::size_t filled = 0;
  for (;;) {
    // Room must be made before reading, because a read of length zero returns 0 and would pass for
    // the end of the file. Growth doubles, 101 to 202 for example, and stops at one byte past the
    // limit; a buffer filled to that point proves the file too large.
    if (filled == out.bytes.size()) {
      if (filled > kMaxPackageBytes) throw CommandError("数据包超过 64MB");
      out.bytes.resize(std::min(out.bytes.size() * 2, kMaxPackageBytes + 1));
    }
    const ssize_t got = ::read(file.fd(), out.bytes.data() + filled, out.bytes.size() - filled);
    if (got < 0) {
      // A signal that interrupts the read has consumed nothing, so the same read is tried again.
      if (errno == EINTR) continue;
      throw CommandError(kCannotRead);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxPackageBytes) throw CommandError("数据包超过 64MB");
  out.bytes.resize(filled);
  out.file_name = storage::db::path_for_display(path.filename());
  return out;
}

// Prepares both statements for a single answer. Loops over many items should hold one KnownItems,
// as the functions below do.
bool already_known(storage::Connection& db, const BusinessItem& item) { return KnownItems(db).known(item); }

json::Json import_bytes(const Workstation& here, const Clock& clock, IdSource& ids, std::string_view bytes,
                        std::string_view file_name) {
  // Parsing and validation finish before a connection is opened, so a malformed package is refused
  // without touching the database and ahead of any team mismatch.
  const Package package = read_package(bytes);
  const Origin origin = current_origin(here);
  if (origin.team_id != package.manifest.team_id)
    throw CommandError("团队不一致，请先导入同团队 .velto-config；不会混入其他团队");
  auto db = here.database.connection();
  migrate_origins(db);

  // Immediate takes SQLite's write lock at the start. No other connection can then add the same
  // item between the known test and the insert.
  storage::Transaction transaction(db, storage::Transaction::Immediate, "无法开始团队导入");
  KnownItems known(db);
  storage::sql::Query insert(db, kInsertItem, "无法写入团队业务");
  // Read once, so that all items of this import share one first-seen time.
  const auto now_ms = clock::since_epoch_ms(clock);
  std::int64_t fresh = 0;
  for (const auto& item : package.items) {
    if (known.known(item)) continue;  // rows inserted above are seen here: a repeated item goes in once
    insert_item(insert, item, now_ms, package.manifest.package_id, origin.workstation_id);
    ++fresh;
  }
  record_package(db, package.manifest, clock::since_epoch_ms(clock), origin.workstation_id, file_name);
  const auto count = static_cast<std::int64_t>(package.items.size());
  // Uses the connection that holds the open transaction, so a failed log write also keeps the
  // items from being committed.
  log(db, clock, ids, Direction::Import, package, to_json(origin), count, fresh, file_name);
  transaction.commit("无法提交团队导入");
  // Duplicates are whatever was not inserted, repeats inside the package included. Of five items
  // with two already known and one of the others present twice, two are new and three are
  // duplicates.
  return {{"packageId", package.manifest.package_id},
          {"itemCount", count},
          {"newItemCount", fresh},
          {"duplicateItemCount", count - fresh}};
}

// A package of another team is still previewed, with teamMatches false; the refusal comes from
// import_bytes on confirmation. Counting also runs the collision test, so a colliding package
// fails here already.
json::Json receive_preview(const Workstation& here, team_preview::PreviewStore& store, const PackageFile& file) {
  const Package package = read_package(file.bytes);
  const Origin origin = current_origin(here);
  auto db = here.database.connection();
  migrate_origins(db);
  const auto fresh = static_cast<std::int64_t>(count_new(db, package));
  json::Json manifest;
  try {
    manifest = json::Json(to_json(package.manifest));
  } catch (const json::Json::exception&) {
    throw CommandError("无法展示文件来源");
  }
  const bool team_matches = package.manifest.team_id == origin.team_id;
  // Saved only after every check that can throw, so a refused file leaves no entry in the store.
  // The "data" tag is the one receive_confirm asks for.
  const std::string token = store.save({file.bytes, file.file_name, nullptr, "data"});
  return {{"token", token},
          {"fileName", file.file_name},
          {"manifest", std::move(manifest)},
          {"newItemCount", fresh},
          {"duplicateItemCount", static_cast<std::int64_t>(package.items.size()) - fresh},
          {"teamMatches", team_matches}};
}

json::Json receive_confirm(const Workstation& here, const Clock& clock, IdSource& ids,
                           team_preview::PreviewStore& store, std::string_view token) {
  // Taken out before the import starts, so a refused import needs a new preview. The counts
  // returned afterwards may differ from the previewed ones if items arrived in between.
  const team_preview::Preview entry = store.take(token, "data");
  return import_bytes(here, clock, ids, entry.package_bytes, entry.package_file_name);
}

json::Json preview_package(const Workstation& here, const PackageFile& file) {
  const Package package = read_package(file.bytes);
  auto db = here.database.connection();
  migrate_origins(db);
  // Counted by the stored ids, as they would be inserted.
  KnownItems known(db);
  std::set<std::string, std::less<>> seen;
  std::int64_t fresh = 0;
  for (const auto& item : package.items)
    if (!known.known(item) && seen.insert(item.global_item_id).second) ++fresh;
  const auto count = static_cast<std::int64_t>(package.items.size());
  return {{"packageId", package.manifest.package_id},
          {"packageCreatorWorkstationName", package.manifest.package_creator_workstation_name},
          {"packageCreatedAtMs", package.manifest.package_created_at_ms},
          {"itemCount", count},
          {"newItemCount", fresh},
          {"existingItemCount", count - fresh}};
}

}  // namespace parcelory::team_exchange
