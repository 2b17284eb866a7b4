import { CellDecorations } from "./cellDecorations";
import { buildGridIndex, cellKey, rectSelection } from "./selectionMath";

describe("CellDecorations", () => {
  function setup(keys: string[]) {
    const decorations = new CellDecorations();
    const cells = new Map(keys.map((key) => {
      const td = document.createElement("td");
      td.className = `column-${key}`;
      decorations.track(key, td);
      return [key, td];
    }));
    return { decorations, cells, classes: (key: string) => cells.get(key)!.className };
  }

  it("marks only what changes and keeps the cells' own classes", () => {
    const { decorations, classes } = setup(["a", "b", "c"]);
    const selection = new Set(["a", "b"]);
    decorations.update(selection, null);
    decorations.apply();
    expect([classes("a"), classes("c")]).toEqual(["column-a matched-cell-selected", "column-c"]);

    decorations.update(selection, { keys: new Set(["b", "c"]), kind: "copy" });
    decorations.apply();
    expect([classes("a"), classes("b"), classes("c")]).toEqual([
      "column-a matched-cell-selected",
      "column-b matched-cell-selected grid-copy-feedback",
      "column-c grid-copy-feedback",
    ]);
    expect(decorations.classesOf("b")).toBe("matched-cell-selected grid-copy-feedback");

    decorations.update(new Set(), { keys: new Set(["c"]), kind: "fill" });
    decorations.apply();
    expect([classes("a"), classes("b"), classes("c")]).toEqual(["column-a", "column-b", "column-c grid-fill-feedback"]);
  });

  it("forgets cells that are gone and marks cells drawn later through classesOf", () => {
    const { decorations, cells } = setup(["a"]);
    decorations.untrack("a", cells.get("a")!);
    decorations.update(new Set(["a", "z"]), null);
    expect(() => decorations.apply()).not.toThrow();
    expect(decorations.classesOf("z")).toBe("matched-cell-selected");
    expect(decorations.classesOf("y")).toBe("");
  });

  it("marks the cells of a rectangle selection and its copy", () => {
    const keys = ["r1", "r2", "r3"].flatMap((row) => ["a", "b"].map((column) => cellKey(row, column)));
    const { decorations, classes } = setup(keys);
    const rectangle = rectSelection(buildGridIndex(["r1", "r2", "r3"], ["a", "b"]), { minRow: 1, maxRow: 2, minColumn: 1, maxColumn: 1 });
    decorations.update(rectangle, { keys: rectangle, kind: "copy" });
    decorations.apply();
    const marked = keys.filter((key) => classes(key).includes("matched-cell-selected grid-copy-feedback"));
    expect(marked).toEqual([cellKey("r2", "b"), cellKey("r3", "b")]);
    expect(classes(cellKey("r2", "a"))).toBe(`column-${cellKey("r2", "a")}`);

    // The copy's marks stay where they were when the selection moves on.
    decorations.update(new Set([cellKey("r1", "a")]), { keys: rectangle, kind: "copy" });
    decorations.apply();
    const holding = (mark: string) => keys.filter((key) => classes(key).includes(mark));
    expect(holding("grid-copy-feedback")).toEqual([cellKey("r2", "b"), cellKey("r3", "b")]);
    expect(holding("matched-cell-selected")).toEqual([cellKey("r1", "a")]);
  });

  it("moves marks from one rectangle to the next, redrawn cells included", () => {
    const rows = ["r1", "r2", "r3"];
    const keys = rows.flatMap((row) => ["a", "b"].map((column) => cellKey(row, column)));
    const { decorations, classes } = setup(keys);
    const index = buildGridIndex(rows, ["a", "b"]);
    const column = (at: number) => rectSelection(index, { minRow: 0, maxRow: 2, minColumn: at, maxColumn: at });
    decorations.update(column(0), null);
    decorations.apply();
    // A marked cell taken down and drawn again reads its marks when drawn and follows from then on.
    const redrawn = document.createElement("td");
    decorations.untrack(cellKey("r2", "a"), decorations.cellOf(cellKey("r2", "a"))!);
    redrawn.className = decorations.classesOf(cellKey("r2", "a"));
    expect(redrawn.className).toBe("matched-cell-selected");
    decorations.track(cellKey("r2", "a"), redrawn);
    decorations.update(column(1), null);
    decorations.apply();
    const drawn = keys.filter((key) => key !== cellKey("r2", "a"));
    const selected = drawn.filter((key) => classes(key).includes("matched-cell-selected"));
    expect(selected).toEqual([cellKey("r1", "b"), cellKey("r2", "b"), cellKey("r3", "b")]);
    expect(redrawn.className).toBe("");
  });
});

describe("CellDecorations with a cell that took over a key", () => {
  it("keeps the new cell when the old one lets go later", () => {
    const decorations = new CellDecorations();
    const [before, after] = [document.createElement("td"), document.createElement("td")];
    decorations.track("k", before);
    decorations.track("k", after);
    decorations.untrack("k", before);
    expect(decorations.cellOf("k")).toBe(after);
    decorations.update(new Set(["k"]), null);
    decorations.apply();
    expect([before.className, after.className]).toEqual(["", "matched-cell-selected"]);
  });
});
