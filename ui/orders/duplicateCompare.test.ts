import { describe, expect, it } from "vitest";
import { comparisonRows, keepSelected, selectSurplus, type DuplicateFinding } from "./duplicateCompare";

interface Row {
  id: string;
  savedAtMs: number;
}

const row = (id: string, savedAtMs: number): Row => ({ id, savedAtMs });
const savedAt = (r: Row) => r.savedAtMs;

describe("duplicate comparison", () => {
  const a = [row("a1", 10), row("a2", 30), row("a3", 20)];
  const b = [row("b1", 25), row("b2", 5)];

  it.each([
    ["desc", ["a2", "a3", "a1", "b1", "b2"]],
    ["asc", ["b2", "b1", "a1", "a3", "a2"]],
  ] as const)("keeps each group together, ordered by save time %s", (direction, ids) => {
    expect(comparisonRows([b, a, [row("single", 99)]], savedAt, direction).map((r) => r.id)).toEqual(ids);
  });

  it("selects the surplus copies after the first shown order of each group", () => {
    const shown = comparisonRows([a, b], savedAt, "desc");
    const finding: DuplicateFinding<Row> = {
      groups: [a, b],
      // Each row one order: all but the first shown of its group.
      surplus: (ordered) =>
        [a, b].flatMap((group) => {
          const ids = group.map((r) => r.id);
          return ordered.filter((id) => ids.includes(id)).slice(1);
        }),
    };
    expect(selectSurplus(finding, shown)).toEqual({
      ids: ["a3", "a1", "b2"],
      message: "已保留每组第一笔订单，自动选择 3 条重复订单。",
    });
    const none: DuplicateFinding<Row> = { groups: [], surplus: () => [] };
    expect(selectSurplus(none, [])).toEqual({ ids: [], message: "没有可自动选择的多余重复订单。" });
  });

  it("keeps only the selected ids that are still shown", () => {
    expect([...keepSelected(new Set(["a1", "gone"]), a)]).toEqual(["a1"]);
  });
});
