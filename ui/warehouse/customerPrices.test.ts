import { describe, expect, it } from "vitest";
import {
  type SenderPriceRow,
  filledPriceCells,
  pastedPriceCells,
  planPriceWrites,
  priceFilterValues,
  priceValueText,
  readPriceCell,
  shownPriceRows,
} from "./customerPrices";

const row = (skuId: string, agent: number | null, fallback: number | null = 1000): SenderPriceRow => ({
  skuId,
  skuCode: `C-${skuId}`,
  productShortName: "苹果",
  specName: `规格${skuId}`,
  defaultAgentPriceCents: fallback,
  agentPriceCents: agent,
  updatedAtMs: agent === null ? null : 1,
});

describe("reading a price cell", () => {
  it.each([
    ["12.5", 1250],
    ["12.50", 1250],
    ["0", 0],
    ["\u00a012\u00a0", 1200],
    [" 7.05 ", 705],
    ["", null],
    ["\u00a0 ", null],
  ])("reads %j as %j cents", (text, cents) => {
    expect(readPriceCell(text)).toBe(cents);
  });

  it.each(["-1", "1,000", "¥12", "12.345", "1 2", "一"])("refuses %j", (text) => {
    expect(() => readPriceCell(text)).toThrow("金额最多保留两位小数");
  });
});

describe("the tab's texts", () => {
  it("tells 0 from no price and shows the effective one", () => {
    expect(priceValueText(row("a", 0), "agentPriceCents")).toBe("0");
    expect(priceValueText(row("a", 0), "effectivePriceCents")).toBe("0");
    expect(priceValueText(row("a", 0), "priceState")).toBe("已设置");
    expect(priceValueText(row("a", null), "agentPriceCents")).toBe("");
    expect(priceValueText(row("a", null), "effectivePriceCents")).toBe("10");
    expect(priceValueText(row("a", null, null), "effectivePriceCents")).toBe("");
    expect(priceValueText(row("a", 1250), "agentPriceCents")).toBe("12.50");
  });
});

describe("applying several cells", () => {
  const rows = [row("a", null), row("b", 500), row("c", null), row("d", null), row("e", null)];

  it("keeps the last text of a SKU and reads an empty cell as removing the override", () => {
    expect(
      planPriceWrites(rows, [
        { skuId: "a", text: "1" },
        { skuId: "b", text: "" },
        { skuId: "a", text: "2.5" },
        { skuId: "gone", text: "3" },
      ]),
    ).toEqual({
      patches: [
        { skuId: "a", priceCents: 250 },
        { skuId: "b", priceCents: null },
      ],
    });
  });

  it("refuses the whole set when one text is refused, naming three rows and counting the rest", () => {
    const one = planPriceWrites(rows, [
      { skuId: "a", text: "1" },
      { skuId: "b", text: "1.234" },
    ]);
    expect(one).toEqual({
      message: "未修改任何价格：「苹果 规格b（C-b）」金额最多保留两位小数",
      refused: true,
    });
    const many = planPriceWrites(
      rows,
      rows.map((r) => ({ skuId: r.skuId, text: "x" })),
    );
    expect("message" in many && many.message).toBe(
      "未修改任何价格：「苹果 规格a（C-a）」金额最多保留两位小数；「苹果 规格b（C-b）」金额最多保留两位小数；「苹果 规格c（C-c）」金额最多保留两位小数 等 5 处问题",
    );
  });

  it("cancels a paste that reaches another column and skips unknown columns and rows", () => {
    const label = (id: string) => ({ agentPriceCents: "客户专属价", defaultAgentPriceCents: "默认代理价" })[id];
    expect(
      pastedPriceCells(
        rows,
        [
          { rowId: "a", columnId: "agentPriceCents", value: "1" },
          { rowId: "a", columnId: "defaultAgentPriceCents", value: "2" },
        ],
        label,
      ),
    ).toEqual({
      message: "粘贴已取消，未修改任何价格：「默认代理价」不支持粘贴，客户专属价以外的字段不能通过粘贴修改。",
      cancelled: true,
    });
    expect(
      pastedPriceCells(
        rows,
        [
          { rowId: "a", columnId: "agentPriceCents", value: "1" },
          { rowId: "gone", columnId: "agentPriceCents", value: "2" },
          { rowId: "b", columnId: "mystery", value: "3" },
        ],
        label,
      ),
    ).toEqual({ cells: [{ skuId: "a", text: "1" }] });
    expect(pastedPriceCells(rows, [], label)).toEqual({
      message: "粘贴没有命中可写的「客户专属价」单元格。",
      cancelled: false,
    });
  });
});

describe("the rows shown and a fill over them", () => {
  const rows = [row("a", 1000), row("b", 1200), row("c", null), row("d", 300), row("e", null), row("f", 5)];
  const keys = (...ids: string[]) => ids.map((id) => `${id}::agentPriceCents`);

  it("repeats two sources over the rows below, not as a series", () => {
    expect(filledPriceCells(rows, keys("a", "b"), keys("a", "b", "c", "d", "e", "f"))).toEqual([
      { skuId: "c", text: "10" },
      { skuId: "d", text: "12" },
      { skuId: "e", text: "10" },
      { skuId: "f", text: "12" },
    ]);
  });

  it("wraps from the last source upwards and ignores other columns", () => {
    expect(filledPriceCells(rows, keys("e", "f"), [...keys("b", "c", "d"), "a::skuCode"])).toEqual([
      { skuId: "b", text: "0.05" },
      { skuId: "c", text: "" },
      { skuId: "d", text: "0.05" },
    ]);
    expect(filledPriceCells(rows, ["a::skuCode"], ["b::skuCode"])).toEqual([]);
  });

  it("sorts amounts by cents and filters by value text, so a fill counts the shown rows", () => {
    const shown = shownPriceRows(rows, { sort: { column: "agentPriceCents", direction: "desc" }, filters: {} });
    expect(shown.map((r) => r.skuId)).toEqual(["b", "a", "d", "f", "c", "e"]);
    const narrowed = shownPriceRows(rows, {
      sort: { column: "agentPriceCents", direction: "asc" },
      filters: { priceState: ["已设置"] },
    });
    expect(narrowed.map((r) => r.skuId)).toEqual(["f", "d", "a", "b"]);
    expect(filledPriceCells(narrowed, keys("f"), keys("d", "a", "c"))).toEqual([
      { skuId: "d", text: "0.05" },
      { skuId: "a", text: "0.05" },
    ]);
    expect(priceFilterValues(rows, "agentPriceCents")).toEqual(["", "0.05", "3", "10", "12"]);
  });
});
