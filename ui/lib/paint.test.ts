import { afterEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint } from "./paint";

describe("afterNextPaint", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("waits for the next frame and a task after it in a shown page", async () => {
    vi.useFakeTimers();
    let frame: FrameRequestCallback | undefined;
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      frame = callback;
      return 1;
    });
    let done = false;
    void afterNextPaint().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(50);
    expect(done).toBe(false);
    frame?.(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });

  // A hidden or minimised window draws no frames: work waiting for one would never start.
  it.each([
    ["a hidden page, at once", "hidden", 0],
    ["a shown page that draws no frame, after the limit", "visible", 200],
  ] as const)("resolves in %s", async (_name, visibility, afterMs) => {
    vi.useFakeTimers();
    vi.spyOn(document, "visibilityState", "get").mockReturnValue(visibility);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 1);
    let done = false;
    void afterNextPaint(200).then(() => (done = true));
    if (afterMs > 0) {
      await vi.advanceTimersByTimeAsync(afterMs - 1);
      expect(done).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
