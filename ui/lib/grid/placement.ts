// Where the grid's floating boxes go, kept inside the window.

export function contextMenuPosition(x: number, y: number, windowWidth: number, windowHeight: number) {
  return { left: Math.min(x, windowWidth - 240), top: Math.min(y, windowHeight - 240) };
}

/** A drawn menu moved up and left as far as it needs to end inside the window, never above or left of it. */
export function menuWithinWindow(
  at: { left: number; top: number },
  size: { width: number; height: number },
  windowWidth: number,
  windowHeight: number,
) {
  const margin = 8;
  return {
    left: Math.max(0, Math.min(at.left, windowWidth - size.width - margin)),
    top: Math.max(0, Math.min(at.top, windowHeight - size.height - margin)),
  };
}

/** The "show column" submenus open to the left when the menu is near the right edge. */
export function submenuOpensLeft(x: number, windowWidth: number): boolean {
  return x > windowWidth - 430;
}

export function fillPreviewPosition(x: number, y: number, windowWidth: number, windowHeight: number) {
  return {
    left: Math.max(8, Math.min(x + 16, windowWidth - 380)),
    top: Math.max(8, Math.min(y + 18, windowHeight - 70)),
  };
}
