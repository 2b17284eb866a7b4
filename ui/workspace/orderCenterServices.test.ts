import { describe, expect, it } from "vitest";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { comparisonRows, selectSurplus } from "../orders/duplicateCompare";
import { fromFormalOrder, type FormalOrderRecord } from "../records/formalOrder";
import { explanationCache } from "./formalOrderColumns";
import { toRecordSnapshot } from "../records/recordSnapshot";
import { formalOrderCalibrator, formalOrderChecks, groupFormalDuplicates } from "./orderCenterServices";

const order = (id: string, fields: Partial<AddressRecord> = {}) =>
  create_address_record({
    id,
    recipient_name: "张三",
    phone: "13800138000",
    province: "广东省",
    city: "深圳市",
    district: "南山区",
    detail_address: "科技园科苑路15号",
    spec_name: "5斤",
    quantity: "1",
    batch_id: `batch-${id}`,
    source_text: `原文 ${id}`,
    parsed_at: Number(id.slice(1)),
    ...fields,
  });

describe("order center services of the workbench", () => {
  it("finds two groups in three copies of one order and two of another, and selects three surplus copies", () => {
    const other = { recipient_name: "李四", phone: "13900139000" };
    const orders = [
      order("a1"),
      order("a2"),
      order("a3"),
      order("b4", other),
      order("b5", other),
      order("c6", { recipient_name: "王五" }),
    ];
    const finding = groupFormalDuplicates(orders);
    const rows = comparisonRows(finding.groups, (row) => row.parsed_at, "desc");
    expect(rows.map((row) => row.id)).toEqual(["b5", "b4", "a3", "a2", "a1"]);
    const selection = selectSurplus(finding, rows);
    expect(selection.ids.sort()).toEqual(["a1", "a2", "b4"]);
    expect(selection.message).toBe("已保留每组第一笔订单，自动选择 3 条重复订单。");
  });

  it("keeps the quantity of an order whose quantity is locked", () => {
    const calibrator = formalOrderCalibrator<AddressRecord>({ mode: "builtin" } as never);
    const locked = order("l1", { quantity: "1", quantity_locked: true, source_text: "张三 5斤 3箱" });
    const free = order("f2", { quantity: "1", source_text: "张三 5斤 3箱" });
    const read = new Map([locked, free].map((o) => [o.id, o]));
    const answers = [locked, free].map((o) => ({ record_id: o.id, quantity: "3", remark: "AI" }));
    const merged = calibrator.merge([locked, free], read, answers, ["l1", "f2"]);
    expect(merged.records.map((o) => [o.quantity, o.remark])).toEqual([
      ["1", "AI"],
      ["3", "AI"],
    ]);
    expect(calibrator.usable()).toBe(true);
    expect(formalOrderCalibrator({ mode: "byok", hasApiKey: false } as never).usable()).toBe(false);
  });
});

// A formal order as listed, saved with no issues, its sender complete.
const listed = (id: string, fields: Record<string, unknown> = {}): FormalOrderRecord =>
  fromFormalOrder({
    id,
    recipientName: "张三",
    phone: "13800138000",
    province: "广东省",
    city: "深圳市",
    district: "南山区",
    detailAddress: "科技园科苑路15号",
    specName: "5斤",
    quantity: "1",
    senderName: "李老板",
    senderPhone: "13900000000",
    senderAddress: "广东省深圳市福田区1号",
    sourceText: `原文 ${id}`,
    qualityStatus: "normal",
    qualityIssues: [],
    ...fields,
  });

const labels = (orders: readonly FormalOrderRecord[]) => {
  const assessments = formalOrderChecks.assess(orders);
  return orders.map((o) => (assessments.get(o.id)?.issues ?? []).map((issue) => issue.label).join("、"));
};

describe("the live check of the shown orders", () => {
  it.each([
    ["an unchanged order", {}, ""],
    ["an order whose phone was emptied in the grid", { phone: "" }, "手机号为空"],
    ["an order whose spec was cleared", { spec_name: "" }, "规格为空"],
  ])("judges %s by its current fields, not the issues stored at its save", (_name, change, shown) => {
    const [changed] = [{ ...listed("g1"), ...change }];
    expect(labels([changed, listed("g2", { recipientName: "李四", phone: "13700137000" })])).toEqual([shown, ""]);
  });

  it("finds duplicates among the shown rows and forgets the reminder of an order that ignores it", () => {
    const rows = [listed("d1"), listed("d2"), listed("d3", { recipientName: "王五" })];
    expect(labels(rows)).toEqual(["高度疑似重复", "高度疑似重复", ""]);
    const ignored = formalOrderChecks.ignore(rows[0], ["duplicate"]);
    expect(ignored.quality_ignored).toEqual(["duplicate"]);
    expect(formalOrderChecks.ignore(ignored, ["duplicate"]).quality_ignored).toEqual(["duplicate"]);
    expect(labels([ignored, rows[1], rows[2]])).toEqual(["", "高度疑似重复", ""]);
  });

  it("offers only the reminders that do not block for ignoring", () => {
    const order = { ...listed("i1", { confidence: 0.5 }), phone: "" };
    const assessment = formalOrderChecks.assess([order]).get("i1");
    expect(assessment?.issues.map((issue) => issue.code)).toEqual(["phone_missing", "low_confidence"]);
    expect(formalOrderChecks.ignorableCodes(assessment)).toEqual(["low_confidence"]);
  });

  it("marks an order reviewed in its current content, and a later change takes the mark back", () => {
    const order = listed("r1");
    expect(formalOrderChecks.reviewed(order)).toBe(false);
    const marked = formalOrderChecks.markReviewed(order, true);
    expect(formalOrderChecks.reviewed(marked)).toBe(true);
    expect(formalOrderChecks.reviewed({ ...marked, recipient_name: "张三丰" })).toBe(false);
    expect(formalOrderChecks.markReviewed(marked, false).review_signature).toBe("");
  });

  it("keeps the mark of an order never matched to an SKU once it is stored and read back", () => {
    const never = listed("n1", { warehouseSkuId: null });
    expect(never.warehouse_sku_id).toBeUndefined();
    const marked = formalOrderChecks.markReviewed(never, true);
    const readBack = fromFormalOrder({ ...toRecordSnapshot(marked), id: "n1" });
    expect(formalOrderChecks.reviewed(readBack)).toBe(true);
  });
});

describe("the warehouse match explanations of the shown orders", () => {
  const skus = [
    { id: "s5", specName: "5斤", enabled: true },
    { id: "s10", specName: "10斤", enabled: true },
  ] as never[];

  it("explains again only the orders that changed since the last time", () => {
    const explain = explanationCache();
    const rules: never[] = [];
    const rows = [listed("e1", { specName: "5斤" }), listed("e2", { specName: "10斤" })];
    const first = explain(rows, skus, rules);
    expect([...first.values()].map((e) => e.matchedSku?.id)).toEqual(["s5", "s10"]);
    const edited = [rows[0], { ...rows[1], spec_name: "5斤" }];
    const second = explain(edited, skus, rules);
    expect(second.get("e1")).toBe(first.get("e1"));
    expect(second.get("e2")?.matchedSku?.id).toBe("s5");
    // Another SKU list starts afresh.
    expect(explain(edited, [...skus], rules).get("e1")).not.toBe(first.get("e1"));
  });
});
