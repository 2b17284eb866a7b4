// The warehouse commands through the host's one-shot call mode against a fresh data directory.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const sku = (id, code, stockQuantity) => ({
  id,
  skuCode: code,
  productShortName: "苹果",
  specName: "5斤装",
  enabled: true,
  stockQuantity,
  createdAtMs: 1,
  updatedAtMs: 2,
});

test("saves, adjusts and lists an SKU", async ({ host }) => {
  assert.deepEqual(await host.call("warehouse_list_skus"), { ok: [] });
  assert.deepEqual(await host.call("warehouse_save_sku", { sku: sku("s1", "A-1", 5) }), { ok: null });
  assert.deepEqual(await host.call("warehouse_adjust_stock", { skuId: "s1", delta: -7, updatedAtMs: 3 }), {
    error: "5斤装库存不足：当前 5，需要 7",
  });
  assert.deepEqual(await host.call("warehouse_adjust_stock", { skuId: "s1", delta: -2, updatedAtMs: 3 }), { ok: null });
  const { ok: listed } = await host.call("warehouse_list_skus");
  assert.deepEqual(listed, [
    {
      ...sku("s1", "A-1", 3),
      imageData: null,
      weightGrams: 0,
      weightUnit: "克",
      defaultCourier: "",
      customFields: {},
      costPriceCents: null,
      defaultAgentPriceCents: null,
      retailPriceCents: null,
      lowStockThreshold: 0,
      updatedAtMs: 3,
    },
  ]);
  assert.deepEqual(Object.keys(listed[0]).length, 17);
});

test("refuses a malformed SKU and an unknown mode", async ({ host }) => {
  const { enabled: _, ...withoutEnabled } = sku("s2", "A-2", 0);
  assert.deepEqual(await host.call("warehouse_save_sku", { sku: withoutEnabled }), {
    error: "invalid args `sku` for command `warehouse_save_sku`: missing field `enabled`",
  });
  assert.deepEqual(await host.call("warehouse_set_settings", { settings: { stockDeductionMode: "Export" } }), {
    error: "库存扣减时机无效",
  });
  assert.deepEqual(await host.call("warehouse_get_settings"), { ok: { stockDeductionMode: "manual" } });
});
