// The order center's reads against the real back end: a workbench snapshot is saved as one formal
// batch through the host's call mode, and the list, the batch and the counts read it back from
// the same data directory.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const record = (id, name, quantity) => ({
  id,
  recipientName: name,
  phone: "13800000000",
  province: "浙江省",
  city: "杭州市",
  quantity,
  qualityStatus: "normal",
  qualityIssues: [],
});

test("orders saved from a workbench come back from the list and the batch with their origin", async (ctx) => {
  const records = [
    record("w1", "张三", "2"),
    record("w2", "李四", "1"),
    record("w3", "王五", "3"),
  ];
  const workspace = {
    sourceText: "",
    records,
    mode: "rule",
    accumulate: true,
    oneBoxPerRow: true,
    defaultSenderId: "s1",
    currentBatchIds: [],
    sessionId: "reads-1",
    updatedAtMs: 1,
  };
  assert.deepEqual(await ctx.host.call("workspace_save", { workspace }), {
    ok: null,
  });
  const saved = await ctx.host.call("data_center_save_batch", {
    records,
    senderId: "s1",
    operator: "",
    savedAtMs: 1765000000000,
    sessionId: "reads-1",
  });
  const batchId = saved.ok;
  assert.match(batchId, /^dc-/);
  const origin = (await ctx.host.call("team_current_origin", {})).ok;

  const page = (
    await ctx.host.call("data_center_list_records", {
      filter: { sortBy: "recipient_name", sortDirection: "asc" },
    })
  ).ok;
  assert.equal(page.total, 3);
  assert.equal(page.totalUnits, 6);
  assert.equal(page.page, 1);
  assert.equal(page.pageSize, 100);
  assert.equal(page.hasMore, false);
  assert.deepEqual(
    page.items.map((o) => [o.recipientName, o.dataCenterBatchId, o.savedAtMs]),
    [
      ["张三", batchId, 1765000000000],
      ["李四", batchId, 1765000000000],
      ["王五", batchId, 1765000000000],
    ].sort((a, b) => (a[0] < b[0] ? -1 : 1)),
  );
  for (const order of page.items) assert.deepEqual(order.origin, origin);

  // The batch reads its orders by saving time and then id.
  const batch = (await ctx.host.call("data_center_get_batch", { batchId })).ok;
  const ids = page.items.map((o) => o.id).sort();
  assert.deepEqual(
    batch.map((o) => o.id),
    ids,
  );
  assert.deepEqual(
    (
      await ctx.host.call("data_center_selected", { ids: [ids[2], ids[0]] })
    ).ok.map((o) => o.id),
    [ids[2], ids[0]],
  );

  const counts = (
    await ctx.host.call("data_center_fulfillment_counts", { filter: {} })
  ).ok;
  assert.equal(counts.all, 3);
  assert.equal(counts.pending_waybill, 3);
  const values = (
    await ctx.host.call("data_center_distinct_values", {
      filter: {},
      column: "recipient_name",
      search: "张",
    })
  ).ok;
  assert.deepEqual(values, [{ value: "张三", count: 1 }]);
  const filtered = (
    await ctx.host.call("data_center_list_records", {
      filter: { columnFilters: { recipient_name: ["李四"] } },
    })
  ).ok;
  assert.deepEqual(
    filtered.items.map((o) => o.recipientName),
    ["李四"],
  );
});
