import { describe, expect, it } from "vitest";
import { newElement, type DocumentTemplate } from "./documentModel";
import {
  clampToPaper,
  dragBox,
  emptyStacks,
  insertionPoint,
  moveLayer,
  nudgeBox,
  numberInput,
  paperPresetOf,
  recordChange,
  redoStep,
  reportedError,
  saveInput,
  undoStep,
  UNDO_LIMIT,
} from "./designerModel";

const paper = { width: 100, height: 180 };

describe("gestures on the canvas", () => {
  it.each([
    // start box, gesture, dx, dy, expected box
    ["the left handle 9 mm into a 10 mm element keeps its right edge", { x: 20, y: 10, width: 10, height: 8 }, "w", 9, 0, { x: 28, y: 10, width: 2, height: 8 }],
    ["the top handle past the bottom keeps the bottom edge", { x: 20, y: 10, width: 10, height: 8 }, "n", 0, 30, { x: 20, y: 16, width: 10, height: 2 }],
    ["a widened line becomes 2 mm high", { x: 5, y: 5, width: 80, height: 0.5 }, "e", 5, 0, { x: 5, y: 5, width: 85, height: 2 }],
    ["a moved line keeps its 0.5 mm", { x: 5, y: 5, width: 80, height: 0.5 }, "move", 3.3, 2.2, { x: 8.5, y: 7, width: 80, height: 0.5 }],
    ["a move past the right edge stops at paper width − width", { x: 50, y: 5, width: 40, height: 8 }, "move", 30, 0, { x: 60, y: 5, width: 40, height: 8 }],
    ["a move past the top-left corner stops at 0", { x: 5, y: 5, width: 40, height: 8 }, "move", -20, -20, { x: 0, y: 0, width: 40, height: 8 }],
    ["an element wider than the paper stops at x = 0", { x: 10, y: 5, width: 120, height: 8 }, "move", 5, 0, { x: 0, y: 5, width: 120, height: 8 }],
    ["a resize snaps to 0.5 mm", { x: 10, y: 10, width: 10, height: 10 }, "se", 1.26, 0.74, { x: 10, y: 10, width: 11.5, height: 10.5 }],
    ["the bottom-left handle grows to the left", { x: 10, y: 10, width: 10, height: 10 }, "sw", -4, 2, { x: 6, y: 10, width: 14, height: 12 }],
  ] as const)("%s", (_name, start, gesture, dx, dy, expected) => {
    expect(dragBox(start, gesture, dx, dy, paper)).toEqual(expected);
  });

  it("clamps at both edges", () => {
    expect(clampToPaper({ x: -1, y: 200, width: 10, height: 10 }, paper)).toEqual({ x: 0, y: 170, width: 10, height: 10 });
  });

  it.each([
    ["ArrowRight", false, { x: 11, y: 10 }],
    ["ArrowLeft", true, { x: 5, y: 10 }],
    ["ArrowUp", true, { x: 10, y: 5 }],
    ["ArrowDown", true, { x: 10, y: 15 }],
  ])("%s (shift %s) nudges the element", (key, fast, expected) => {
    expect(nudgeBox({ x: 10, y: 10, width: 10, height: 10 }, key, fast, paper)).toMatchObject(expected);
  });

  it("nudges no further than the paper, and ignores other keys", () => {
    expect(nudgeBox({ x: 88, y: 0, width: 10, height: 10 }, "ArrowRight", true, paper)).toMatchObject({ x: 90 });
    expect(nudgeBox({ x: 1, y: 0, width: 10, height: 10 }, "a", false, paper)).toBeNull();
  });
});

describe("new elements and layers", () => {
  it.each([
    [0, 180, 5],
    [3, 180, 32],
    [30, 180, 165],
    [5, 12, 5],
  ])("with %i elements on %i mm paper the next lands at y = %i", (count, height, y) => {
    expect(insertionPoint(count, height)).toEqual({ x: 5, y });
  });

  it("swaps the selected element with its neighbour and numbers the layers anew", () => {
    const items = ["a", "b", "c"].map((id, index) => ({ ...newElement("text", { x: 0, y: 0 }), id, zIndex: index * 10 }));
    const up = moveLayer(items, "a", 1);
    expect(up.map((item) => [item.id, item.zIndex])).toEqual([["b", 0], ["a", 1], ["c", 2]]);
    expect(moveLayer(items, "c", 1).map((item) => item.id)).toEqual(["a", "b", "c"]);
    expect(moveLayer(items, "a", -1).map((item) => item.zIndex)).toEqual([0, 1, 2]);
  });
});

describe("undo and redo", () => {
  const list = (n: number) => [{ ...newElement("line", { x: n, y: 0 }), id: `l${n}` }];

  it("keeps the newest 50 lists and records the same list once", () => {
    let stacks = emptyStacks();
    const lists = Array.from({ length: 60 }, (_, n) => list(n));
    for (const items of lists) stacks = recordChange(stacks, items);
    stacks = recordChange(stacks, lists[59]);
    expect(stacks.undo).toHaveLength(UNDO_LIMIT);
    expect(stacks.undo[0]).toBe(lists[10]);
    expect(stacks.undo[49]).toBe(lists[59]);
  });

  it("restores, redoes, and a new change empties the redo stack", () => {
    const [a, b, c] = [list(1), list(2), list(3)];
    let stacks = recordChange(recordChange(emptyStacks(), a), b);
    const undone = undoStep(stacks, c)!;
    expect(undone.items).toBe(b);
    expect(undone.stacks.redo).toEqual([c]);
    const redone = redoStep(undone.stacks, b)!;
    expect(redone.items).toBe(c);
    expect(redone.stacks.undo).toEqual([a, b]);
    stacks = recordChange(undone.stacks, b);
    expect(stacks.redo).toEqual([]);
    expect(undoStep(emptyStacks(), a)).toBeNull();
    expect(redoStep(emptyStacks(), a)).toBeNull();
  });

  it("keeps at most 50 redo entries", () => {
    let stacks = emptyStacks();
    for (let n = 0; n < 60; n += 1) stacks = recordChange(stacks, list(n));
    let current = list(100);
    for (let n = 0; n < 50; n += 1) {
      const step = undoStep(stacks, current)!;
      stacks = step.stacks;
      current = step.items;
    }
    expect(stacks.undo).toEqual([]);
    expect(stacks.redo).toHaveLength(UNDO_LIMIT);
  });
});

describe("inputs, saving and reports", () => {
  it.each([
    ["-3", 10, 0],
    ["12.5", 10, 12.5],
    ["abc", 10, 10],
    ["", 10, 10],
  ])("typing %j over %s gives %s", (text, current, expected) => {
    expect(numberInput(text, current)).toBe(expected);
  });

  it.each([
    [210, 297, "a4"],
    [148.4, 210.5, "a5"],
    [100, 180, "100x180"],
    [100, 151, "custom"],
  ])("%s × %s mm shows the preset %s", (width, height, id) => {
    expect(paperPresetOf(width, height)).toBe(id);
  });

  const template: DocumentTemplate = {
    id: "ctpl-1",
    name: "  发货单 ",
    templateType: "picking_note",
    paperWidthMm: 100,
    paperHeightMm: 150,
    orientation: "portrait",
    isDefault: true,
    enabled: false,
    items: [{ ...newElement("qrcode", { x: 1, y: 2 }), id: "citem-a" }, { ...newElement("text", { x: 3, y: 4 }), id: "citem-b" }],
  };

  it("saves the template as held, and a copy with empty ids, not default, named as a copy", () => {
    expect(saveInput(template, false)).toMatchObject({ id: "ctpl-1", name: "发货单", isDefault: true, enabled: false, items: template.items });
    const copy = saveInput(template, true);
    expect(copy).toMatchObject({ id: "", name: "发货单 副本", isDefault: false, enabled: false, templateType: "picking_note", paperHeightMm: 150 });
    expect(copy.items.map((item) => item.id)).toEqual(["", ""]);
    expect(copy.items[0].config).toEqual(template.items[0].config);
    expect(saveInput({ ...template, name: "  " }, true).name).toBe("模板 副本");
  });

  it.each([
    [new Error("bad token=abc123 and Secret=xyz appsecret=q1"), "bad token=*** and Secret=*** appsecret=***"],
    ["", "未知错误"],
    ["x".repeat(300), "x".repeat(200)],
  ])("reports %s as %j", (error, text) => {
    expect(reportedError(error)).toBe(text);
  });
});
