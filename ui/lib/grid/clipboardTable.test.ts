import { buildCopyPayload, buildPastePlan, formatClipboardTable, parseClipboardTable } from "./clipboardTable";
import { buildGridIndex, cellKey, rectBetween, rectKeys, rectSelection, selectionBounds } from "./selectionMath";

describe("clipboard table text", () => {
  it.each([
    ["", []],
    ["\n", []],
    ["a", [["a"]]],
    ["a\tb\nc\td\n", [["a", "b"], ["c", "d"]]],
    ["a\r\nb\rc", [["a"], ["b"], ["c"]]],
    ["a\n\n", [["a"], [""]]],
    ['"x\ny"\tz', [['"x'], ['y"', "z"]]],
    ["\t\t", [["", "", ""]]],
  ])("parses %j", (text, matrix) => {
    expect(parseClipboardTable(text)).toEqual(matrix);
  });

  it("writes tabs and line breaks inside a cell as spaces", () => {
    expect(formatClipboardTable([["a\tb", "c\r\nd"], ["", null], [undefined, "e"]])).toBe("a b\tc  d\n\t\n\te");
  });
});

describe("copy payload", () => {
  const index = buildGridIndex(["r1", "r2", "r3"], ["a", "b", "c"]);
  const valueAt = (row: number, column: number) => ["A", "B", "C"][column] + (row + 1);
  const copy = (keys: string[]) => {
    const selection = new Set(keys);
    const bounds = selectionBounds(index, selection)!;
    return buildCopyPayload(index, selection, bounds.rect, valueAt);
  };

  it("keeps gaps as empty cells", () => {
    const payload = copy([cellKey("r1", "a"), cellKey("r1", "c")]);
    expect(payload?.text).toBe("A1\t\tC1");
    expect([...payload!.cells]).toEqual(["r1::a", "r1::c"]);
    expect(payload?.rowIds).toEqual(["r1"]);
  });

  it("lists only rows holding a selected cell, in row order", () => {
    const payload = copy([cellKey("r3", "b"), cellKey("r1", "a")]);
    expect(payload?.text).toBe("A1\t\n\t\n\tB3");
    expect(payload?.rowIds).toEqual(["r1", "r3"]);
  });

  it("copies a selection made of one rectangle as the same keys listed one by one", () => {
    const rect = rectBetween({ row: 0, column: 1 }, { row: 2, column: 2 });
    const made = rectSelection(index, rect);
    const listed = new Set(rectKeys(index, rect));
    const breaking = (row: number, column: number) => (row === 1 && column === 2 ? "x\ty\r\nz" : valueAt(row, column));
    const fromRect = buildCopyPayload(index, made, rect, breaking)!;
    const fromKeys = buildCopyPayload(index, listed, rect, breaking)!;
    expect(fromRect.text).toBe("B1\tC1\nB2\tx y  z\nB3\tC3");
    expect(fromKeys.text).toBe(fromRect.text);
    expect([...fromRect.cells]).toEqual([...fromKeys.cells]);
    expect(fromRect.rowIds).toEqual(["r1", "r2", "r3"]);
    expect(fromKeys.rowIds).toEqual(fromRect.rowIds);
  });
});

describe("paste plan", () => {
  const rows = ["r1", "r2", "r3"];
  const columns = ["a", "b", "c"];

  it("counts cells past the last row and the last visible column as overflow", () => {
    const plan = buildPastePlan("1\t2\n3\t4", rows, columns, { row: 2, column: 1 });
    expect(plan.anchor).toEqual({ rowId: "r3", columnId: "b" });
    expect(plan.targetCells).toEqual([
      { rowId: "r3", columnId: "b", value: "1", rowOffset: 0, columnOffset: 0 },
      { rowId: "r3", columnId: "c", value: "2", rowOffset: 0, columnOffset: 1 },
    ]);
    expect(plan.overflowCount).toBe(2);
  });

  it("reaches beyond the selection and pastes a trailing empty row as an empty value", () => {
    const plan = buildPastePlan("x\n\n", rows, columns, { row: 0, column: 2 });
    expect(plan.matrix).toEqual([["x"], [""]]);
    expect(plan.targetCells.map((t) => [t.rowId, t.columnId, t.value])).toEqual([
      ["r1", "c", "x"],
      ["r2", "c", ""],
    ]);
    expect(plan.overflowCount).toBe(0);
  });

  it("has no anchor when the top-left position is gone", () => {
    const plan = buildPastePlan("x\ty", rows, columns, { row: 5, column: 0 });
    expect(plan.anchor).toBeNull();
    expect(plan.targetCells).toEqual([]);
    expect(plan.overflowCount).toBe(2);
  });
});
