// An exported batch for the finance tests, made through the export-trace commands with an
// operator chosen first: three orders of six boxes, two of them bound to an SKU with prices.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";

export function sql(host, statement) {
  const database = join(host.dataDir, "parcelory", "history.db");
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

const sku = {
  id: "s1",
  skuCode: "A-1",
  productShortName: "苹果",
  specName: "5斤装",
  defaultAgentPriceCents: 1250,
  costPriceCents: 800,
  retailPriceCents: 2000,
  enabled: true,
  stockQuantity: 4,
  createdAtMs: 1,
  updatedAtMs: 1,
};

const record = (id, name, quantity, warehouseSkuId) => ({
  id,
  recipientName: name,
  phone: "13800000001",
  quantity,
  specName: "5斤装",
  customerId: "c1",
  ...(warehouseSkuId ? { warehouseSkuId } : {}),
});

export async function seedExport(call, host) {
  const operators = [{ operatorId: "op-1", operatorName: "王五", employeeNo: "E01" }];
  assert.ok(
    (
      await call("team_identity_save", {
        teamName: "团队",
        workstationName: "前台",
        operatorId: "",
        operators,
      })
    ).ok,
  );
  assert.ok((await call("team_operator_select", { operatorId: "op-1" })).ok);
  assert.deepEqual(await call("warehouse_save_sku", { sku }), { ok: null });
  const saved = await call("data_center_save_batch", {
    records: [record("w1", "赵六", "2", "s1"), record("w2", "钱七", "3", "s1"), record("w3", "孙八", "1", "")],
    senderId: "c1",
    operator: "",
    savedAtMs: Date.now() - 120_000,
    sessionId: "session-e2e",
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const orders = sql(host, "SELECT record_json FROM data_center_records ORDER BY recipient")
    .split("\n")
    .map((line) => JSON.parse(line));
  const requestedAtMs = Date.now() - 60_000;
  const exported = {
    eventId: "ev-1",
    requestedAtMs,
    units: orders.length,
    fileName: "三月导出.xlsx",
    format: "xlsx",
    scope: "selected",
    exportProfileSnapshotJson: '{"columns":["recipientName"]}',
    items: orders,
  };
  assert.deepEqual(await call("history_create_export", { export: exported }), {
    ok: null,
  });
  const finish = {
    eventId: "ev-1",
    outcome: "success",
    fileName: "三月导出.xlsx",
    filePath: "/导出/三月导出.xlsx",
    savedAtMs: requestedAtMs + 1000,
    finishedAtMs: requestedAtMs + 1100,
  };
  assert.deepEqual(await call("history_finish_export", { finish }), {
    ok: null,
  });
}
