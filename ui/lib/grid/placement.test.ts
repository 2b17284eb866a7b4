import { describe, expect, it } from "vitest";
import { menuWithinWindow } from "./placement";

describe("menuWithinWindow", () => {
  // Window 980 × 680; the menu is 220 × 400 unless the case says otherwise.
  it.each([
    {
      name: "fits where it opened",
      at: { left: 100, top: 200 },
      size: { width: 220, height: 400 },
      want: { left: 100, top: 200 },
    },
    {
      name: "low click: moved up to end 8 px above the bottom",
      at: { left: 100, top: 440 },
      size: { width: 220, height: 400 },
      want: { left: 100, top: 272 },
    },
    {
      name: "near the right edge: moved left",
      at: { left: 900, top: 10 },
      size: { width: 220, height: 400 },
      want: { left: 752, top: 10 },
    },
    {
      name: "taller than the window: starts at the top",
      at: { left: 100, top: 440 },
      size: { width: 220, height: 900 },
      want: { left: 100, top: 0 },
    },
  ])("$name", ({ at, size, want }) => {
    expect(menuWithinWindow(at, size, 980, 680)).toEqual(want);
  });
});
