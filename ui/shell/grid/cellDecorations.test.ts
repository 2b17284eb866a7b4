import { CellDecorations } from "./cellDecorations";

describe("CellDecorations", () => {
  function setup(keys: string[]) {
    const decorations = new CellDecorations();
    const cells = new Map(keys.map((key) => {
      const td = document.createElement("td");
      td.className = `column-${key}`;
      decorations.track(key, td);
      return [key, td];
    }));
    return { decorations, classes: (key: string) => cells.get(key)!.className };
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
    const { decorations } = setup(["a"]);
    decorations.track("a", null);
    decorations.update(new Set(["a", "z"]), null);
    expect(() => decorations.apply()).not.toThrow();
    expect(decorations.classesOf("z")).toBe("matched-cell-selected");
    expect(decorations.classesOf("y")).toBe("");
  });
});
