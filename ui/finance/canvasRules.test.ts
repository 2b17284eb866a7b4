import { isValidLayout, layoutOf, placement, tidyLayout } from "./canvasRules";

const at = (id: string, x: number, y: number, w: number, h = 4) => ({ id, x, y, w, h });
const places = (widgets: ReturnType<typeof at>[]) => widgets.map(({ id, x, y, w }) => [id, x, y, w]);

describe("tidy layout", () => {
  it.each([
    [
      "two side by side and one below",
      [at("a", 0, 0, 6), at("b", 6, 0, 3), at("c", 0, 4, 4)],
      [
        ["a", 0, 0, 8],
        ["b", 8, 0, 4],
        ["c", 0, 4, 12],
      ],
    ],
    [
      "a missing column goes to the first of the widest",
      [at("a", 0, 0, 4), at("b", 4, 0, 4), at("c", 8, 0, 3)],
      [
        ["a", 0, 0, 5],
        ["b", 5, 0, 4],
        ["c", 9, 0, 3],
      ],
    ],
    [
      "an empty band between rows is closed and the first row keeps its y",
      [at("a", 0, 2, 12, 3), at("b", 0, 9, 12)],
      [
        ["a", 0, 2, 12],
        ["b", 0, 5, 12],
      ],
    ],
    [
      "a widget reaching into a row joins it; the next row starts under the tallest",
      [at("a", 0, 0, 6, 6), at("b", 6, 2, 6, 2), at("c", 0, 6, 4)],
      [
        ["a", 0, 0, 6],
        ["b", 6, 0, 6],
        ["c", 0, 6, 12],
      ],
    ],
    [
      "too many columns are given back by the widest",
      [at("a", 0, 0, 1), at("b", 1, 0, 1), at("c", 2, 0, 1), at("d", 3, 0, 1), at("e", 4, 0, 1)],
      [
        ["a", 0, 0, 3],
        ["b", 3, 0, 3],
        ["c", 6, 0, 2],
        ["d", 8, 0, 2],
        ["e", 10, 0, 2],
      ],
    ],
  ])("%s", (_name, widgets, expected) => {
    const tidied = tidyLayout(widgets);
    expect(places(tidied)).toEqual(expected);
    expect(tidied.map((widget) => widget.h)).toEqual(
      [...widgets].sort((a, b) => a.y - b.y || a.x - b.x).map((widget) => widget.h),
    );
  });

  it("leaves a full layout without gaps as it was", () => {
    const widgets = [at("a", 0, 0, 8), at("b", 8, 0, 4), at("c", 0, 4, 12)];
    expect(tidyLayout(widgets)).toEqual(widgets);
  });
});

describe("placement of a new widget", () => {
  it.each([
    ["an empty dashboard", [], 6, 8, { x: 0, y: 0, w: 6, h: 8 }],
    ["below the lowest widget", [at("a", 0, 0, 6, 9), at("b", 6, 5, 6, 12)], 4, 3, { x: 0, y: 17, w: 4, h: 3 }],
    ["a size out of range is clamped", [], 20, 0, { x: 0, y: 0, w: 12, h: 1 }],
  ])("%s", (_name, widgets, w, h, expected) => {
    expect(placement(widgets, w, h)).toEqual(expected);
  });
});

describe("valid layout", () => {
  const widgets = [at("a", 0, 0, 6), at("b", 6, 0, 6)];
  it.each([
    ["the widgets' own layout", layoutOf(widgets), true],
    ["a moved widget", layoutOf([at("a", 0, 4, 6), at("b", 6, 0, 6)]), true],
    ["a collapsed report of 1 × 1 items", layoutOf([at("a", 0, 0, 1, 1), at("b", 1, 0, 1, 1)]), false],
    ["an item missing", layoutOf([widgets[0]]), false],
    ["an id twice", layoutOf([widgets[0], widgets[0]]), false],
    ["an unknown id", layoutOf([widgets[0], at("z", 6, 0, 6)]), false],
  ])("%s", (_name, layout, valid) => {
    expect(isValidLayout(layout, widgets)).toBe(valid);
  });

  it("accepts 1 × 1 items when the widgets are all 1 × 1, and nothing without widgets", () => {
    const small = [at("a", 0, 0, 1, 1)];
    expect(isValidLayout(layoutOf(small), small)).toBe(true);
    expect(isValidLayout([], [])).toBe(false);
  });
});
