#include "orders/delete_orders.h"

#include "storage/sql.h"
#include "storage/sql_sum.h"
#include "warehouse/stock.h"

#include <set>

namespace parcelory::data_center {
namespace {

using storage::Transaction;
using storage::sql::Query;

struct Doomed {
  bool exported = false;
  std::string batch_id;
};

}  // namespace

void delete_orders(storage::Connection& db, const std::vector<std::string>& ids, const Clock& clock) {
  const auto now_ms = clock::since_epoch_ms(clock);
  Transaction tx(db, Transaction::Immediate, "无法删除正式订单");
  // An export time stays once an export was saved, also when a later export of the order failed or
  // was cancelled and reset its status: the goods left with the first one.
  Query status(db,
               "SELECT export_status='exported' OR exported_at_ms IS NOT NULL,data_center_batch_id "
               "FROM data_center_records WHERE id=?1",
               "读取订单导出状态失败");
  Query remove(db, "DELETE FROM data_center_records WHERE id=?1", "删除正式订单失败");
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> batches;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) continue;
    status.reset();
    Doomed order;
    if (status.bind(1, id).step()) {
      const auto row = status.row();
      order = {row.integer(0) != 0, row.text(1)};
      batches.insert(order.batch_id);
    }
    warehouse::release_deleted_order(db, id, !order.exported, now_ms);
    remove.bind(1, id).run();
  }

  // Only the batches that lost orders change: recounting every batch would read every order.
  Query recount(db,
                "UPDATE data_center_batches SET "
                "record_count=(SELECT COUNT(*) FROM data_center_records r WHERE r.data_center_batch_id=?1),"
                "total_units=(SELECT " +
                    storage::sql::saturating_sum("CAST(r.quantity AS INTEGER)") +
                    " FROM data_center_records r WHERE r.data_center_batch_id=?1) "
                    "WHERE id=?1",
                "更新批次统计失败");
  for (const auto& batch : batches) {
    recount.bind(1, batch).run();
  }
  // By the orders, not the stored count: dropping a batch drops its orders with it.
  Query(db,
        "DELETE FROM data_center_batches WHERE NOT EXISTS(SELECT 1 FROM data_center_records r "
        "WHERE r.data_center_batch_id=data_center_batches.id)",
        "清理空批次失败")
      .run();
  tx.commit("无法提交正式订单删除");
}

}  // namespace parcelory::data_center
