// The export trace end to end, every command a process of its own against one data directory (the
// host's call mode): choose an operator, save a batch to the order center, freeze an export of
// its orders, finish it, then list and read it back with its frozen items, origin and global ids.
// The saved orders and business lines are read with the sqlite3 program, as no command lists them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { test } from "./harness.mjs";

function sql(host, statement) {
  const database = join(host.dataDir, "parcelory", "history.db");
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

const record = (id, name, phone, quantity) => ({ id, recipientName: name, phone, quantity, specName: "苹果" });

function exportOf(eventId, items) {
  return {
    eventId,
    requestedAtMs: 1000,
    units: items.length,
    fileName: "地址导出.xlsx",
    format: "xlsx",
    scope: "selected",
    exportProfileSnapshotJson: '{"columns":["recipientName"]}',
    items,
  };
}

test("freezes, finishes, lists and reads an export of saved formal orders", async (ctx) => {
  const call = (name, args) => ctx.host.call(name, args);
  const saved = await call("data_center_save_batch", {
    records: [record("w1", "张三", "13800000001", "2.5"), record("w2", "李四", "13800000002", "1")],
    senderId: "",
    operator: "",
    savedAtMs: 500,
    sessionId: "session-e2e",
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const orders = sql(ctx.host, "SELECT record_json FROM data_center_records ORDER BY recipient")
    .split("\n")
    .map((line) => JSON.parse(line));
  assert.equal(orders.length, 2);

  // Without an operator nothing is frozen.
  assert.deepEqual(await call("history_create_export", { export: exportOf("ev-1", orders) }), {
    error: "请先在汇总中心选择当前员工",
  });
  assert.equal(sql(ctx.host, "SELECT COUNT(*) FROM export_events"), "0");

  const operators = [{ operatorId: "op-1", operatorName: "王五", employeeNo: "E01" }];
  const identity = await call("team_identity_save", {
    teamName: "杭州团队",
    workstationName: "前台电脑",
    operatorId: "",
    operators,
  });
  assert.ok(identity.ok, JSON.stringify(identity));
  const selected = await call("team_operator_select", { operatorId: "op-1" });
  assert.ok(selected.ok, JSON.stringify(selected));
  const origin = (await call("team_current_origin", {})).ok;
  assert.equal(origin.operatorId, "op-1");

  // An order edited since the page read it is refused.
  const stale = [{ ...orders[0], phone: "13900000000" }, orders[1]];
  assert.deepEqual(await call("history_create_export", { export: exportOf("ev-1", stale) }), {
    error: "正式订单已修改，请刷新后重新发起导出",
  });

  assert.deepEqual(await call("history_create_export", { export: exportOf("ev-1", orders) }), { ok: null });
  assert.deepEqual(await call("history_create_export", { export: exportOf("ev-1", orders) }), { ok: null });
  assert.deepEqual(
    await call("history_finish_export", {
      finish: {
        eventId: "ev-1",
        outcome: "success",
        fileName: "地址导出 (1).xlsx",
        filePath: "/导出/地址导出 (1).xlsx",
        savedAtMs: 2000,
        finishedAtMs: 2100,
      },
    }),
    { ok: null },
  );

  const list = await call("history_list_exports", { filter: { query: "13800000002" }, page: 0, pageSize: 20 });
  assert.deepEqual(list.ok, {
    items: [
      {
        eventId: "ev-1",
        requestedAtMs: 1000,
        savedAtMs: 2000,
        finishedAtMs: 2100,
        units: 2,
        fileName: "地址导出 (1).xlsx",
        filePath: "/导出/地址导出 (1).xlsx",
        outcome: "success",
        format: "xlsx",
        scope: "selected",
        legacySummaryOnly: false,
        createdAtMs: 1000,
      },
    ],
    page: 1,
    pageSize: 20,
    hasMore: false,
  });
  assert.deepEqual((await call("history_list_exports", { filter: { outcome: "failed" }, page: 1, pageSize: 20 })).ok.items, []);

  const detail = (await call("history_get_export", { eventId: "ev-1" })).ok;
  assert.equal(detail.exportProfileSnapshotJson, '{"columns":["recipientName"]}');
  assert.deepEqual(
    detail.items.map((item) => [item.id, item.recipientName, item.quantity, item.globalOrderId]),
    orders.map((order) => [
      order.id,
      order.recipientName,
      order.quantity,
      JSON.stringify([origin.teamId, origin.workstationId, order.id]),
    ]),
  );
  assert.deepEqual(await call("history_get_export", { eventId: "nope" }), { ok: null });

  const frozenOrigin = JSON.parse(sql(ctx.host, "SELECT origin_json FROM export_events WHERE event_id='ev-1'"));
  assert.deepEqual(frozenOrigin, origin);
  assert.equal(
    sql(ctx.host, "SELECT group_concat(global_item_id||' '||quantity, ';') FROM export_business_items ORDER BY order_index"),
    `${JSON.stringify([origin.teamId, origin.workstationId, "ev-1", 0])} 3;` +
      `${JSON.stringify([origin.teamId, origin.workstationId, "ev-1", 1])} 1`,
  );
  assert.equal(
    sql(ctx.host, "SELECT group_concat(export_status||' '||exported_at_ms, ';') FROM data_center_records"),
    "exported 2000;exported 2000",
  );
});
