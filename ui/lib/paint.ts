// Waiting for the screen: work that must not hold back the frame showing a change starts after it.

// Resolves once the frame after this moment has been painted (its callback runs before that
// paint, the timer after it). A hidden page paints nothing and throttles frames, so there it
// resolves at once, and it never waits longer than `limitMs`.
export function afterNextPaint(limitMs = 200): Promise<void> {
  if (typeof requestAnimationFrame !== "function" || document.visibilityState === "hidden") return Promise.resolve();
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, limitMs);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(limit);
        resolve();
      }),
    );
  });
}
