import { applyFilterShortcut, mergeFilterValues, shownFilterValues, toggleFilterValue } from "./filterValues";

describe("filter values", () => {
  it("merges texts and objects, first occurrence fixing the order", () => {
    expect(mergeFilterValues(["a", { value: "a", count: 2 }, { count: "x" }, { value: "b", count: Number.NaN }, { value: 3, count: 4 }, "3"])).toEqual([
      { value: "a", count: 3 },
      { value: "", count: 0 },
      { value: "b", count: 0 },
      { value: "3", count: 5 },
    ]);
  });

  it("orders by zh-CN collation and reverses on request", () => {
    const values = mergeFilterValues(["张三", "李四", "王五", "Apple", "阿姨"]);
    const ascending = shownFilterValues(values, "", "asc").map((v) => v.value);
    expect(ascending).toEqual(["阿姨", "Apple", "李四", "王五", "张三"].sort((a, b) => new Intl.Collator("zh-CN").compare(a, b)));
    expect(ascending.indexOf("李四")).toBeLessThan(ascending.indexOf("张三"));
    expect(shownFilterValues(values, "", "desc").map((v) => v.value)).toEqual([...ascending].reverse());
  });

  it("searches ignoring letter case", () => {
    const values = mergeFilterValues(["ab", "xAbx", "b"]);
    expect(shownFilterValues(values, "AB", "asc").map((v) => v.value)).toEqual(["ab", "xAbx"]);
  });

  it.each([
    ["all", ["a", "b", "c"]],
    ["invert", ["b", "c"]],
    ["duplicates", ["a", "c"]],
    ["unique", ["b"]],
  ] as const)("shortcut %s works on the shown values only", (shortcut, want) => {
    const shown = [{ value: "a", count: 2 }, { value: "b", count: 1 }, { value: "c", count: 3 }];
    expect(applyFilterShortcut(shortcut, shown, ["hidden-checked", "a"])).toEqual(want);
  });

  it("keeps the order in which values were checked", () => {
    expect(toggleFilterValue(toggleFilterValue(["b", "a"], "c"), "b")).toEqual(["a", "c"]);
  });
});
