import { hideColumn, loadColumnLayout, moveColumn, resolveColumnLayout, revealColumn } from "./columnLayout";

const ids = ["name", "phone", "address", "note"];

describe("loading a column layout", () => {
  beforeEach(() => localStorage.clear());

  it("seeds a new layout from the older key and stores it at once", () => {
    localStorage.setItem("old", JSON.stringify({ order: ["note", "name"], hidden: ["phone", "gone", 7], widths: { name: 90, gone: 50 } }));
    const layout = loadColumnLayout("new", ids, "old", ["note", "phone", "unknown"]);
    expect(layout).toEqual({ order: ids, widths: { name: 90 }, hidden: ["phone", "note"] });
    expect(JSON.parse(localStorage.getItem("new")!)).toEqual(layout);
  });

  it("without a migration key uses definition order and default hidden ids, and stores nothing yet", () => {
    expect(loadColumnLayout("new", ids, undefined, ["note"])).toEqual({ order: ids, widths: {}, hidden: ["note"] });
    expect(localStorage.getItem("new")).toBeNull();
  });

  it("goes on when the migrated layout cannot be written", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      expect(loadColumnLayout("new", ids, "old").order).toEqual(ids);
    } finally {
      setItem.mockRestore();
    }
  });

  it.each([
    ["text that is not JSON", "{oops", { order: ids, widths: {}, hidden: ["note"] }],
    ["an empty text", "", { order: ids, widths: {}, hidden: ["note"] }],
    ["JSON without the fields", "null", { order: ids, widths: {}, hidden: [] }],
    [
      "a stored order lacking a later column, which is shown even when hidden by default",
      JSON.stringify({ order: ["address", "name", "address", 3, "gone", "phone"], widths: {}, hidden: ["phone"] }),
      { order: ["address", "name", "phone", "note"], widths: {}, hidden: ["phone"] },
    ],
    [
      "bad widths, which are dropped",
      JSON.stringify({ order: ids, widths: { name: 0, phone: -3, address: "80", note: null, extra: 40 }, hidden: [] }),
      { order: ids, widths: {}, hidden: [] },
    ],
    [
      "good widths",
      JSON.stringify({ order: ids, widths: { name: 12.5, note: 300 }, hidden: [] }),
      { order: ids, widths: { name: 12.5, note: 300 }, hidden: [] },
    ],
  ])("reads %s", (_, text, want) => {
    localStorage.setItem("key", text);
    expect(loadColumnLayout("key", ids, undefined, ["note"])).toEqual(want);
  });

  it("does not consult the older key once a layout is stored", () => {
    localStorage.setItem("key", JSON.stringify({ order: ids, hidden: [] }));
    localStorage.setItem("old", JSON.stringify({ hidden: ["name"] }));
    expect(loadColumnLayout("key", ids, "old").hidden).toEqual([]);
  });

  it("keeps a width stored under a prototype name as plain data", () => {
    const layout = resolveColumnLayout(JSON.parse('{"widths":{"__proto__":80}}'), undefined, ["__proto__"]);
    expect(Object.getPrototypeOf(layout.widths)).toBe(Object.prototype);
    expect(Object.hasOwn(layout.widths, "__proto__")).toBe(true);
  });
});

describe("changing a column layout", () => {
  const base = { order: ["a", "b", "h", "c"], widths: {}, hidden: ["h"] };

  it.each([
    ["a", "c", "after", ["b", "h", "c", "a"]],
    ["c", "a", "before", ["c", "a", "b", "h"]],
    ["c", "b", "after", ["a", "b", "c", "h"]],
    ["a", "a", "before", ["a", "b", "h", "c"]],
  ] as const)("moves %s %s %s", (moved, target, side, order) => {
    expect(moveColumn(base, moved, target, side).order).toEqual(order);
  });

  it.each([
    ["a", "left", ["h", "a", "b", "c"]],
    ["b", "right", ["a", "b", "h", "c"]],
    [undefined, "left", ["a", "b", "c", "h"]],
    ["gone", "right", ["a", "b", "c", "h"]],
  ] as const)("reveals beside %s on the %s", (anchor, side, order) => {
    expect(revealColumn(base, "h", anchor, side)).toEqual({ order, widths: {}, hidden: [] });
  });

  it("hides a column once", () => {
    expect(hideColumn(hideColumn(base, "a"), "a").hidden).toEqual(["h", "a"]);
  });
});
