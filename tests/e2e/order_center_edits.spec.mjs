// The order center's writes against the real back end through the host's call mode, on one data
// directory: a batch saved while stock is bound at saving, an edit, a stale edit, a re-match with a
// rule and a deletion, with the warehouse's stock read back after each step.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const sku = (id, specName) => ({
  id,
  skuCode: id.toUpperCase(),
  productShortName: "水果",
  specName,
  enabled: true,
  stockQuantity: 10,
  createdAtMs: 1,
  updatedAtMs: 1,
});

const record = (id, specName, quantity, warehouseSkuId) => ({
  id,
  recipientName: "张三",
  phone: "13800000000",
  specName,
  quantity,
  warehouseSkuId,
  qualityStatus: "normal",
  qualityIssues: [],
});

test("orders saved, edited, re-matched and deleted keep the warehouse's stock true", async ({
  host,
}) => {
  const ok = async (name, args) => {
    const answer = await host.call(name, args);
    assert.ok("ok" in answer, `${name}: ${answer.error}`);
    return answer.ok;
  };
  const stock = async () =>
    Object.fromEntries(
      (await ok("warehouse_list_skus")).map((s) => [s.id, s.stockQuantity]),
    );
  const orders = async () =>
    Object.fromEntries(
      (await ok("data_center_all_records", { filter: {} })).map((o) => [
        o.recipientName,
        o,
      ]),
    );

  await ok("warehouse_save_sku", { sku: sku("apple", "5斤装") });
  await ok("warehouse_save_sku", { sku: sku("pear", "礼盒雪梨") });
  await ok("warehouse_set_settings", {
    settings: { stockDeductionMode: "data_center" },
  });
  await ok("data_center_save_batch", {
    records: [
      { ...record("w1", "5斤装", "2", "apple"), recipientName: "甲" },
      { ...record("w2", "雪梨大果", "3", null), recipientName: "乙" },
    ],
    senderId: "",
    operator: "",
    savedAtMs: 1765000000000,
    sessionId: "",
  });
  assert.deepEqual(await stock(), { apple: 8, pear: 10 });

  const { 甲: first } = await orders();
  await ok("data_center_update_record", {
    record: { ...first, quantity: "3", reviewSignature: "checked" },
    expectedUpdatedAtMs: first.updatedAtMs,
  });
  assert.deepEqual(await stock(), { apple: 7, pear: 10 });
  assert.deepEqual(
    await host.call("data_center_update_record", {
      record: { ...first, quantity: "1" },
      expectedUpdatedAtMs: first.updatedAtMs,
    }),
    { error: "订单已更新，请刷新后重新编辑" },
  );
  const edited = (await orders())["甲"];
  assert.equal(edited.quantity, "3");
  assert.equal(edited.reviewSignature, "checked");
  assert.ok(edited.updatedAtMs > first.updatedAtMs);

  const rules = [
    { id: "r1", name: "雪梨", skuId: "pear", enabled: true, groups: ["雪梨"] },
  ];
  const filter = { page: 5, pageSize: 1 };
  assert.deepEqual(await ok("data_center_match_skus", { filter, rules }), {
    total: 2,
    matched: 2,
    updated: 1,
  });
  assert.deepEqual(await ok("data_center_match_skus", { filter, rules }), {
    total: 2,
    matched: 2,
    updated: 0,
  });
  const second = (await orders())["乙"];
  assert.equal(second.warehouseSkuId, "pear");
  assert.equal(second.warehouseSpecSnapshot.specName, "礼盒雪梨");
  assert.deepEqual(await stock(), { apple: 7, pear: 7 });

  await ok("data_center_delete_records", {
    ids: [edited.id, second.id, edited.id, "nobody"],
  });
  assert.deepEqual(await orders(), {});
  assert.deepEqual(await stock(), { apple: 10, pear: 10 });
  assert.deepEqual(
    await ok("data_center_list_batches", { page: 1, pageSize: 20 }),
    {
      items: [],
      total: 0,
      page: 1,
      pageSize: 20,
      hasMore: false,
    },
  );
});
