import { describe, expect, it } from "vitest";
import {
  collectCellChanges,
  failuresMessage,
  parseBatchAmount,
  parseSkuCell,
  planFill,
  savedCellsMessage,
  type SkuGridRow,
  sortSkus,
  applyToNewRow,
} from "./skuCells";

const row = (id: string, members: Partial<SkuGridRow> = {}): SkuGridRow => ({
  id,
  skuCode: `C-${id}`,
  productShortName: "苹果",
  specName: "5斤装",
  weightGrams: 2500,
  weightUnit: "斤",
  stockQuantity: 0,
  lowStockThreshold: 0,
  enabled: true,
  createdAtMs: 1,
  updatedAtMs: 1,
  ...members,
});

describe("parseSkuCell", () => {
  const sku = row("a");
  it.each([
    ["weight", "5", { weightGrams: 2500, weightUnit: "斤" }],
    ["weight", "2500克", { weightGrams: 2500, weightUnit: "克" }],
    ["stockQuantity", "1000000000", { stockQuantity: 1_000_000_000 }],
    ["lowStockThreshold", " 3\u00a0", { lowStockThreshold: 3 }],
    ["costPriceCents", "12.5", { costPriceCents: 1250 }],
    ["retailPriceCents", "", { clearPrices: ["retailPriceCents"] }],
    ["defaultCourier", "未设置", { defaultCourier: "" }],
    ["defaultCourier", "顺丰", { defaultCourier: "顺丰" }],
    ["enabled", "是", { enabled: true }],
    ["enabled", "disabled", { enabled: false }],
    ["skuCode", "\u00a0X-1 ", { skuCode: "X-1" }],
  ])("turns %s %j into its fragment", (column, text, want) => {
    expect(parseSkuCell(sku, column, text, false)).toEqual(want);
  });

  it.each([
    ["weight", "", "重量不能为空，可填 5斤、4.5斤、2500克"],
    ["weight", "五斤", "重量应为数字，可带克、斤、千克或吨"],
    ["stockQuantity", "1e9", "库存必须是非负整数"],
    ["stockQuantity", "-1", "库存必须是非负整数"],
    ["stockQuantity", "1000000001", "库存超出可用数值范围"],
    ["lowStockThreshold", "1.5", "低库存阈值必须是非负整数"],
    ["costPriceCents", "12.345", "金额最多保留两位小数"],
    ["defaultCourier", "京东", "京东 不是支持的快递公司"],
    ["productShortName", " ", "货品简称不能为空"],
    ["skuCode", "", "SKU 编码不能为空"],
    ["specName", "", "规格名称不能为空"],
    ["image", "x", "该字段不支持直接输入或粘贴"],
  ])("refuses %s %j with its message", (column, text, message) => {
    expect(() => parseSkuCell(sku, column, text, false)).toThrow(message);
  });

  it("lets the unsaved SKU keep empty names, weight and counts", () => {
    expect(parseSkuCell(sku, "skuCode", "", true)).toEqual({ skuCode: "" });
    expect(parseSkuCell(sku, "weight", "", true)).toEqual({ weightGrams: 0 });
    expect(parseSkuCell(sku, "stockQuantity", "", true)).toEqual({ stockQuantity: 0 });
  });

  it("removes a cleared price from the unsaved SKU", () => {
    const draft = applyToNewRow(row("n", { costPriceCents: 100 }), { clearPrices: ["costPriceCents"], specName: "x" });
    expect(draft).not.toHaveProperty("costPriceCents");
    expect(draft.specName).toBe("x");
  });
});

describe("collectCellChanges", () => {
  const rows = new Map([row("a"), row("b"), row("n")].map((r) => [r.id, r]));

  it("gathers one patch per SKU, uniting the prices to clear, and keeps the unsaved SKU apart", () => {
    const collected = collectCellChanges(
      [
        { rowId: "a", columnId: "costPriceCents", value: "" },
        { rowId: "a", columnId: "retailPriceCents", value: "" },
        { rowId: "a", columnId: "stockQuantity", value: "4" },
        { rowId: "b", columnId: "weight", value: "1千克" },
        { rowId: "n", columnId: "weight", value: "" },
      ],
      rows,
      "n",
    );
    expect(collected.failures).toEqual([]);
    expect(collected.patches).toEqual([
      { id: "a", clearPrices: ["costPriceCents", "retailPriceCents"], stockQuantity: 4 },
      { id: "b", weightGrams: 1000, weightUnit: "千克" },
    ]);
    expect(collected.newRowFragment).toEqual({ weightGrams: 0 });
  });

  it("reports every bad cell, and the first three in the message", () => {
    const bad = ["x", "y", "z", "w", "v"].map((value) => ({ rowId: "a", columnId: "weight", value }));
    const { failures, patches } = collectCellChanges(
      [{ rowId: "b", columnId: "stockQuantity", value: "1" }, ...bad],
      rows,
      null,
    );
    expect(failures).toHaveLength(5);
    expect(patches).toHaveLength(1);
    const reason = "「重量」重量应为数字，可带克、斤、千克或吨";
    expect(failuresMessage(failures)).toBe(`未修改任何数据：${reason}；${reason}；${reason} 等 5 处问题`);
    expect(failuresMessage(failures.slice(0, 1))).toBe(`未修改任何数据：${reason}`);
  });

  it("says when the unsaved SKU changed along with saved ones", () => {
    expect(savedCellsMessage(2, true)).toBe(
      "已在一个本地事务中保存 2 个货品，并同步更新未保存草稿；任意一格非法都会整批回滚。",
    );
  });
});

describe("planFill", () => {
  const cells = (ids: string[], columnId: string) => ids.map((rowId) => ({ rowId, columnId }));
  const filled = (
    stocks: number[],
    column = "stockQuantity",
    make: (n: number) => Partial<SkuGridRow> = (n) => ({ stockQuantity: n }),
  ) => {
    const rows = ["a", "b", "c", "d", "e"].map((id, i) => row(id, i < stocks.length ? make(stocks[i]) : {}));
    return planFill(rows, cells(["a", "b"], column), cells(["a", "b", "c", "d", "e"], column));
  };

  it.each([
    [[10, 12], ["14", "16", "18"], true],
    [[10, 10], ["10", "10", "10"], false],
    [[10, 5], ["0", "-5", "-10"], true],
  ])("fills the stock column from %j with %j", (source, want, series) => {
    const plan = filled(source);
    expect(plan.cells.map((cell) => cell.value)).toEqual(want);
    expect(plan.series).toBe(series);
  });

  it("copies price columns even when they step evenly", () => {
    const plan = filled([100, 200], "costPriceCents", (n) => ({ costPriceCents: n }));
    expect(plan.cells.map((cell) => cell.value)).toEqual(["1", "2", "1"]);
    expect(plan.series).toBe(false);
  });

  it("refuses a series that runs below zero as a whole", () => {
    const plan = filled([10, 5]);
    const rows = new Map(["a", "b", "c", "d", "e"].map((id) => [id, row(id)]));
    const { failures } = collectCellChanges(plan.cells, rows, null);
    expect(failures).toEqual(["「库存」库存必须是非负整数", "「库存」库存必须是非负整数"]);
  });

  it("repeats above the source and leaves out columns that are not writable", () => {
    const rows = ["a", "b", "c"].map((id, i) => row(id, { stockQuantity: i * 10, defaultCourier: "顺丰" }));
    const plan = planFill(
      rows,
      [...cells(["b", "c"], "stockQuantity"), ...cells(["b", "c"], "defaultCourier")],
      [...cells(["a", "b", "c"], "stockQuantity"), ...cells(["a"], "defaultCourier")],
    );
    expect(plan.cells).toEqual([{ rowId: "a", columnId: "stockQuantity", value: "0" }]);
  });
});

describe("parseBatchAmount", () => {
  it.each([
    ["", "set", "批量库存请填写非负整数，不支持小数或空值。"],
    ["1.5", "set", "批量库存请填写非负整数，不支持小数或空值。"],
    ["9007199254740993", "set", "批量库存数量过大，请填写更小的整数。"],
    ["0", "decrease", "增加或减少的数量必须是大于 0 的整数；想把库存直接清零请改用「设置为」。"],
  ] as const)("refuses %j for %s", (text, mode, message) => {
    expect(() => parseBatchAmount(text, mode)).toThrow(message);
  });
  it("sets to 0", () => expect(parseBatchAmount(" 0 ", "set")).toBe(0));
});

describe("sortSkus", () => {
  it("orders digit runs by number, and desc is asc reversed", () => {
    const rows = [row("a", { skuCode: "A-10" }), row("b", { skuCode: "A-9" }), row("c", { skuCode: "A-100" })];
    expect(sortSkus(rows, "skuCode", "asc").map((r) => r.id)).toEqual(["b", "a", "c"]);
    expect(sortSkus(rows, "skuCode", "desc").map((r) => r.id)).toEqual(["c", "a", "b"]);
  });
});
