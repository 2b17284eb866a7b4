import type { FinanceLine } from "./financeLines";
import {
  applyColumnFilters,
  dayBound,
  filterChoices,
  keptBatch,
  priceState,
  reportTotals,
  sortLines,
} from "./reportModel";

const line = (
  quantity: number,
  cost: number | null,
  agent: number | null,
  retail: number | null,
  matchStatus = "matched",
): FinanceLine => ({
  quantity,
  costPriceCents: cost,
  agentPriceCents: agent,
  retailPriceCents: retail,
  matchStatus,
});

describe("report filter days", () => {
  it("ends 31 May at local midnight of 1 June and starts a day at its own midnight", () => {
    expect(dayBound("2026-05-31", "to")).toBe(new Date(2026, 5, 1).getTime());
    expect(dayBound("2026-05-01", "from")).toBe(new Date(2026, 4, 1).getTime());
    expect(dayBound("", "to")).toBeUndefined();
    expect(dayBound("31/05/2026", "from")).toBeUndefined();
  });

  it("keeps the chosen batch only while the answer lists it", () => {
    const batches = [{ exportEventId: "ev-1" }, { exportEventId: "ev-2" }];
    expect(keptBatch("ev-2", batches)).toBe("ev-2");
    expect(keptBatch("ev-3", batches)).toBe("");
    expect(keptBatch("", batches)).toBe("");
  });
});

describe("column filters and sorting", () => {
  const rows = [{ q: "10" }, { q: "" }, { q: "9" }, { q: "2.5" }, { q: "-1" }];
  const textOf = (row: { q: string }) => row.q;

  it.each([
    ["desc", ["10", "9", "2.5", "-1", ""]],
    ["asc", ["-1", "2.5", "9", "10", ""]],
  ] as const)("sorts numbers %s with empty texts last", (direction, expected) => {
    expect(sortLines(rows, textOf, direction).map(textOf)).toEqual(expected);
  });

  it("sorts texts by collation with numeric ordering when one text is not a number", () => {
    const texts = [{ q: "批次10" }, { q: "批次9" }, { q: "" }, { q: "批次1" }];
    expect(sortLines(texts, textOf, "asc").map(textOf)).toEqual(["批次1", "批次9", "批次10", ""]);
    expect(sortLines(texts, textOf, "desc").map(textOf)).toEqual(["批次10", "批次9", "批次1", ""]);
  });

  it("offers the blank as a choice and shows the lines whose texts are all chosen", () => {
    const lines = [
      { a: "浙江", b: "" },
      { a: "", b: "x" },
      { a: "江苏", b: "x" },
    ];
    expect(filterChoices(lines, (row) => row.a)).toEqual(["（空白）", "江苏", "浙江"]);
    expect(filterChoices([{ a: "批次10" }, { a: "批次9" }, { a: "批次9" }], (row) => row.a)).toEqual([
      "批次9",
      "批次10",
    ]);
    const shown = applyColumnFilters(lines, [
      { textOf: (row) => row.a, chosen: ["（空白）", "江苏"] },
      { textOf: (row) => row.b, chosen: ["x"] },
      { textOf: () => "", chosen: [] },
    ]);
    expect(shown).toEqual([lines[1], lines[2]]);
  });
});

describe("totals and price states", () => {
  const lines = [
    line(2, 800, 1250, 2000),
    line(3, 800, null, 2000, "unmatched"),
    line(1, null, 1000, null, "ambiguous"),
    line(4, 500, 900, null, "disabled"),
  ];

  it("adds up the statement view", () => {
    const totals = reportTotals(lines, "statement", "agent_minus_cost");
    expect(totals).toMatchObject({
      quantity: 10,
      statementCents: 2 * 1250 + 1000 + 4 * 900,
      salesCents: 2 * 1250 + 1000 + 4 * 900,
      missingAgent: 1,
      missingRetail: 2,
      unmatched: 2,
    });
  });

  it.each([
    [
      "agent_minus_cost",
      { costCents: 2 * 800 + 3 * 800 + 4 * 500, salesCents: 2500 + 1000 + 3600, profitCents: 2 * 450 + 4 * 400 },
    ],
    ["retail_minus_cost", { costCents: 6000, salesCents: 2 * 2000 + 3 * 2000, profitCents: 2 * 1200 + 3 * 1200 }],
  ] as const)("adds up the profit view in mode %s", (mode, expected) => {
    expect(reportTotals(lines, "profit", mode)).toMatchObject({ ...expected, missingCost: 1 });
  });

  it.each([
    ["statement", "agent_minus_cost", line(1, 800, null, 2000), "代理价未设置"],
    ["profit", "agent_minus_cost", line(1, 800, null, 2000), "代理价未设置"],
    ["profit", "agent_minus_cost", line(1, null, null, null), "成本价未设置"],
    ["profit", "retail_minus_cost", line(1, 800, 1000, null), "零售价未设置"],
    ["statement", "retail_minus_cost", line(1, null, 1000, null), "正常"],
  ] as const)("a %s line in mode %s reads as its note", (view, mode, target, expected) => {
    expect(priceState(target, view, mode)).toBe(expected);
  });
});
