import { describe, expect, it } from "vitest";
import { create_address_record, type AddressRecord } from "../capture/address_record";
import { comparisonRows, selectSurplus } from "../orders/duplicateCompare";
import { formalOrderCalibrator, groupFormalDuplicates } from "./orderCenterServices";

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
