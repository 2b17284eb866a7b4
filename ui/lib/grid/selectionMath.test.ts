import {
  buildGridIndex,
  cellKey,
  knownRectangle,
  neighbour,
  rectBetween,
  rectKeys,
  rectSelection,
  selectedRowIds,
  selectionBounds,
  splitCellKey,
} from "./selectionMath";

describe("selection maths", () => {
  const index = buildGridIndex(["r1", "r2", "r3"], ["a", "b", "c"]);

  it("splits a key at its separator", () => {
    expect(splitCellKey(cellKey("row-1", "col:x"))).toEqual({ rowId: "row-1", columnId: "col:x" });
    expect(splitCellKey("no separator")).toBeNull();
  });

  it("lists a rectangle row by row, either corner first", () => {
    expect(rectKeys(index, rectBetween({ row: 2, column: 2 }, { row: 1, column: 1 }))).toEqual([
      "r2::b", "r2::c", "r3::b", "r3::c",
    ]);
  });

  it.each([
    { keys: [], bounds: null },
    { keys: ["r1::a", "r1::b", "r2::a", "r2::b"], bounds: { rect: { minRow: 0, maxRow: 1, minColumn: 0, maxColumn: 1 }, rectangular: true } },
    { keys: ["r1::a", "r1::c"], bounds: { rect: { minRow: 0, maxRow: 0, minColumn: 0, maxColumn: 2 }, rectangular: false } },
    { keys: ["r2::b", "gone::a", "r1::hidden"], bounds: { rect: { minRow: 1, maxRow: 1, minColumn: 1, maxColumn: 1 }, rectangular: true } },
  ])("bounds of $keys", ({ keys, bounds }) => {
    expect(selectionBounds(index, keys)).toEqual(bounds);
  });

  it("remembers the rectangle a selection was made of, for this index only", () => {
    const rect = rectBetween({ row: 0, column: 1 }, { row: 2, column: 2 });
    const selection = rectSelection(index, rect);
    expect(selection.size).toBe(6);
    expect(["r1::b", "r3::c", "r1::a", "r4::b", "r2::z", "junk"].map((key) => selection.has(key))).toEqual([true, true, false, false, false, false]);
    expect([...selection]).toEqual(rectKeys(index, rect));
    const walked: string[] = [];
    selection.forEach((key) => walked.push(key));
    expect(walked).toEqual(rectKeys(index, rect));
    expect(selectionBounds(index, selection)).toEqual({ rect, rectangular: true });
    expect(knownRectangle(buildGridIndex(["r1", "r2", "r3"], ["a", "b", "c"]), selection)).toBeNull();

    const added = rectSelection(index, rectBetween({ row: 0, column: 0 }, { row: 0, column: 0 }), ["r3::c"]);
    expect([...added]).toEqual(["r3::c", "r1::a"]);
    expect(knownRectangle(index, added)).toBeNull();
    expect(selectionBounds(index, added)).toEqual({ rect: { minRow: 0, maxRow: 2, minColumn: 0, maxColumn: 2 }, rectangular: false });
  });

  it.each([
    [{ row: 2, column: 0 }, "down", null],
    [{ row: 0, column: 0 }, "up", null],
    [{ row: 0, column: 2 }, "right", null],
    [{ row: 1, column: 1 }, "left", { row: 1, column: 0 }],
    [{ row: 1, column: 1 }, "down", { row: 2, column: 1 }],
  ] as const)("neighbour of %j going %s", (position, direction, want) => {
    expect(neighbour(position, direction, 3, 3)).toEqual(want);
  });

  it("lists the selected rows once, in selection order, present rows only", () => {
    expect(selectedRowIds(index, ["r3::a", "r1::b", "r3::c", "gone::a"])).toEqual(["r3", "r1"]);
  });
});
