import { afterEach, describe, expect, it } from "vitest";
import {
  PAGE_SIZE_KEY,
  initialFilter,
  loadKey,
  pageToMoveBackTo,
  readPageSize,
  requestFilter,
  storePageSize,
  timeBounds,
  withFilterValue,
  withRecognitionChoice,
  withColumnFilter,
  withoutColumnFilter,
} from "./orderFilter";

const NO_CUSTOM = { from: "", to: "" };

function local(year: number, month: number, day: number, h = 0, m = 0, s = 0, ms = 0): number {
  return new Date(year, month - 1, day, h, m, s, ms).getTime();
}

describe("order filter built from the controls", () => {
  it("sets and clears keys, returning to page 1", () => {
    const base = { ...initialFilter(100), page: 4 };
    const searched = withFilterValue(base, "query", "张三");
    expect(searched).toEqual({ sortBy: "saved_at", sortDirection: "desc", page: 1, pageSize: 100, query: "张三" });
    expect(withFilterValue({ ...searched, page: 3 }, "query", "")).toEqual({ ...initialFilter(100) });
  });

  it("keeps the calibrated flag apart from the recognition source", () => {
    const calibrated = withRecognitionChoice(initialFilter(100), "calibrated");
    expect(calibrated.aiCalibrated).toBe(true);
    expect(calibrated.recognitionSource).toBeUndefined();
    const local = withRecognitionChoice(calibrated, "local");
    expect(local.recognitionSource).toBe("local");
    expect("aiCalibrated" in local).toBe(false);
    const all = withRecognitionChoice(local, "");
    expect("recognitionSource" in all || "aiCalibrated" in all).toBe(false);
  });

  it.each([
    ["early morning", local(2026, 3, 1, 0, 0, 1)],
    ["late evening", local(2026, 3, 1, 23, 59, 59, 999)],
  ])("gives yesterday as a whole local day when asked in the %s", (_, now) => {
    expect(timeBounds("yesterday", NO_CUSTOM, new Date(now))).toEqual({
      dateFromMs: local(2026, 2, 28),
      dateToMs: local(2026, 2, 28, 23, 59, 59, 999),
    });
  });

  it("bounds the other presets", () => {
    const now = new Date(local(2026, 3, 15, 10, 30));
    expect(timeBounds("all", NO_CUSTOM, now)).toEqual({});
    expect(timeBounds("3h", NO_CUSTOM, now)).toEqual({
      dateFromMs: now.getTime() - 3 * 3_600_000,
      dateToMs: now.getTime(),
    });
    expect(timeBounds("3d", NO_CUSTOM, now)).toEqual({
      dateFromMs: local(2026, 3, 13),
      dateToMs: local(2026, 3, 15, 23, 59, 59, 999),
    });
    expect(timeBounds("month", NO_CUSTOM, now)).toEqual({
      dateFromMs: local(2026, 3, 1),
      dateToMs: local(2026, 3, 15, 23, 59, 59, 999),
    });
    expect(timeBounds("custom", { from: "2026-03-02", to: "2026-03-03T08:05:09" }, now)).toEqual({
      dateFromMs: local(2026, 3, 2),
      dateToMs: local(2026, 3, 3, 8, 5, 9),
    });
    // Date-time inputs with seconds may add a fraction.
    expect(timeBounds("custom", { from: "2026-03-02T00:00:01.000", to: "2026-03-03T08:05:09.5" }, now)).toEqual({
      dateFromMs: local(2026, 3, 2, 0, 0, 1),
      dateToMs: local(2026, 3, 3, 8, 5, 9),
    });
    expect(timeBounds("custom", { from: "2026-02-30", to: "明天" }, now)).toEqual({});
  });

  it("adds the preset's bounds at each request and replaces stale ones", () => {
    const now = new Date(local(2026, 3, 15, 10, 30));
    const filter = { ...withFilterValue(initialFilter(50), "exportStatus", "exported"), dateFromMs: 1, dateToMs: 2 };
    expect(requestFilter(filter, "all", NO_CUSTOM, now)).toEqual(
      withFilterValue(initialFilter(50), "exportStatus", "exported"),
    );
    expect(requestFilter(filter, "yesterday", NO_CUSTOM, now).dateFromMs).toBe(local(2026, 3, 14));
  });

  it("does not reload on moving presets as time passes, but does when the filter changes", () => {
    const filter = initialFilter(100);
    const at = (ms: number) => new Date(local(2026, 3, 15, 10) + ms);
    expect(loadKey(filter, "1h", NO_CUSTOM, at(0))).toBe(loadKey(filter, "1h", NO_CUSTOM, at(60_000)));
    expect(loadKey(filter, "1h", NO_CUSTOM, at(0))).not.toBe(loadKey(filter, "3h", NO_CUSTOM, at(0)));
    expect(loadKey(filter, "all", NO_CUSTOM, at(0))).not.toBe(
      loadKey(withFilterValue(filter, "query", "x"), "all", NO_CUSTOM, at(0)),
    );
  });
});

describe("paging rules", () => {
  afterEach(() => window.localStorage.clear());

  it.each([
    [null, 100],
    [50, 50],
    [1000, 1000],
    [200, 100],
    ["500", 100],
  ])("reads the stored page size %s as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(PAGE_SIZE_KEY, JSON.stringify(stored));
    expect(readPageSize()).toBe(expected);
  });

  it("stores a chosen size and counts an invalid one as 100", () => {
    expect(storePageSize(500)).toBe(500);
    expect(readPageSize()).toBe(500);
    expect(storePageSize(7)).toBe(100);
    expect(window.localStorage.getItem(PAGE_SIZE_KEY)).toBe("100");
  });

  it.each([
    // total, page size, answered page, page to move to
    [201, 100, 3, null],
    [200, 100, 3, 2],
    [0, 100, 1, null],
    [0, 100, 2, 1],
    [50, 50, 1, null],
  ])("with %s orders of %s a page, page %s moves to %s", (total, size, page, expected) => {
    expect(pageToMoveBackTo(total, size, page)).toBe(expected);
  });
});

describe("column filters", () => {
  const base = { ...initialFilter(100), page: 3, columnFilters: { issue: ["problem"], phone: ["138"] } };
  it.each([
    [
      "sets a column's values",
      withColumnFilter(base, "remark", ["急"]),
      { issue: ["problem"], phone: ["138"], remark: ["急"] },
    ],
    ["replaces a column's values", withColumnFilter(base, "issue", ["normal"]), { issue: ["normal"], phone: ["138"] }],
    ["clears one column", withColumnFilter(base, "issue", null), { phone: ["138"] }],
    [
      "drops the key with the last column",
      withColumnFilter({ ...base, columnFilters: { issue: ["x"] } }, "issue", null),
      undefined,
    ],
  ])("%s and returns to page 1", (_name, next, expected) => {
    expect(next.columnFilters).toEqual(expected);
    expect(next.page).toBe(1);
  });

  it("reads a column's choices without its own filter but with the others", () => {
    expect(withoutColumnFilter(base, "issue").columnFilters).toEqual({ phone: ["138"] });
    expect(base.columnFilters.issue).toEqual(["problem"]);
  });
});
