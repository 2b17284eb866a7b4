import { drawnRowRanges, scrollTopShowingRow } from "./rowWindow";

describe("drawn rows", () => {
  it.each([
    ["no rows", 0, { scrollTop: 0, height: 600 }, [], []],
    ["every row of a short grid, wherever it is scrolled", 100, { scrollTop: 2000, height: 300 }, [], [{ from: 0, to: 100 }]],
    ["a screenful before the container is measured", 1000, { scrollTop: 0, height: 0 }, [], [{ from: 0, to: 48 }]],
    ["the top of a long grid", 1000, { scrollTop: 0, height: 600 }, [], [{ from: 0, to: 32 }]],
    // Rows 100..115 are visible at 3936 px; 16 more on each side, widened to steps of 8.
    ["the middle, with rows beyond both edges", 1000, { scrollTop: 3936, height: 624 }, [], [{ from: 80, to: 136 }]],
    ["the end, never past the last row", 1000, { scrollTop: 38436, height: 600 }, [], [{ from: 968, to: 1000 }]],
    ["a pinned row far away as a range of its own", 1000, { scrollTop: 0, height: 600 }, [500], [{ from: 0, to: 32 }, { from: 500, to: 501 }]],
    ["a pinned row inside the window once", 1000, { scrollTop: 0, height: 600 }, [3, 2000], [{ from: 0, to: 32 }]],
  ])("%s", (_label, rowCount, viewport, pinned, want) => {
    expect(drawnRowRanges(rowCount, viewport, pinned)).toEqual(want);
  });
});

describe("scrolling a row into view", () => {
  it.each([
    ["above the view: to its top", 10, { scrollTop: 1000, height: 400 }, 390],
    ["below the view: to its bottom", 100, { scrollTop: 0, height: 400 }, 3575],
    ["already in view: unchanged", 5, { scrollTop: 100, height: 400 }, 100],
  ])("%s", (_label, position, viewport, want) => {
    expect(scrollTopShowingRow(position, viewport)).toBe(want);
  });
});
