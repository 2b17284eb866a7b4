// The main window's first frame as the boot page draws it. The build places the markup of
// `StartingFrame` in the root, marked with BOOT_FRAME_ATTRIBUTE, so the window paints the frame
// before any module has run; the main module then renders the same frame in its place. Where that
// frame would not be the window's first view (an overlay window, a collapsed sidebar), the page's
// first script hides it before it is parsed, and the boot module removes it.

export const BOOT_FRAME_ATTRIBUTE = "data-boot-frame";
export const BOOT_FRAME_OFF_CLASS = "boot-frame-off";

// The page's first script, run before the root is parsed, as the text of this function: it must
// refer to nothing outside itself. It hides the frame where the frame is not the first view (the
// view and the sidebar flag read as the boot module and the frame read them), and keeps each
// button clicked on the frame as a child-index path from the root, in the frame's own attribute:
// the frame rendered over it has the same markup, so a path names the same button there.
export function prepareBootFrame(
  win: Window & typeof globalThis,
  overlayLabels: readonly string[],
  collapsedKey: string,
  offClass: string,
  attribute: string,
): void {
  let collapsed = false;
  try {
    collapsed = JSON.parse(win.localStorage.getItem(collapsedKey) || "false") === true;
  } catch {
    // Unreadable storage or text: the frame draws the sidebar open.
  }
  const shell = win.__PARCELORY_BRIDGE__;
  const overlay = shell !== undefined && overlayLabels.includes(shell.label);
  if (collapsed || overlay) win.document.documentElement.classList.add(offClass);

  win.document.addEventListener("click", (event) => {
    const button = event.target instanceof win.Element ? event.target.closest("button") : null;
    const frame = button?.closest(`[${attribute}]`);
    const root = frame?.parentElement;
    if (!button || !frame || !root) return;
    const path: number[] = [];
    for (let node: Element = button; node !== root && node.parentElement; node = node.parentElement)
      path.unshift(Array.prototype.indexOf.call(node.parentElement.children, node));
    const used = JSON.parse(frame.getAttribute(attribute) || "[]") as number[][];
    frame.setAttribute(attribute, JSON.stringify([...used, path]));
  });
}

function pathFrom(root: Element, element: Element): number[] {
  const path: number[] = [];
  for (let node = element; node !== root && node.parentElement; node = node.parentElement)
    path.unshift(Array.prototype.indexOf.call(node.parentElement.children, node));
  return path;
}

function elementAt(root: Element, path: readonly number[]): Element | null {
  let node: Element | null = root;
  for (const index of path) node = node?.children[index] ?? null;
  return node;
}

function bootFrameIn(root: HTMLElement | null): Element | null {
  const first = root?.firstElementChild;
  return first?.hasAttribute(BOOT_FRAME_ATTRIBUTE) ? first : null;
}

export function holdsBootFrame(root: HTMLElement | null): boolean {
  return bootFrameIn(root) !== null;
}

// The boot module's part: removes a hidden frame, so the root is empty and shows the boot sign.
export function settleBootFrame(root: HTMLElement | null): void {
  const frame = bootFrameIn(root);
  const page = root?.ownerDocument.documentElement;
  if (!frame || !page?.classList.contains(BOOT_FRAME_OFF_CLASS)) return;
  frame.remove();
  page.classList.remove(BOOT_FRAME_OFF_CLASS);
}

// Runs `load` once the frame the page drew has reached the screen, or at once where no frame is
// drawn or the page is hidden (a hidden page gets no frames). The main module's evaluation is one
// long task: started earlier, it would hold that first paint back. A frame callback runs before
// its paint, so `load` runs in a task after it; a page hidden meanwhile runs it then.
export function afterBootFramePaint(root: HTMLElement | null, load: () => void): void {
  const doc = root?.ownerDocument;
  const win = doc?.defaultView;
  if (!doc || !win || !holdsBootFrame(root) || doc.visibilityState !== "visible") return load();
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    load();
  };
  win.requestAnimationFrame(() => win.setTimeout(start));
  doc.addEventListener("visibilitychange", start, { once: true });
}

// Taken just before a view renders over the boot frame; the returned call, run once the rendered
// frame is in the root, uses its buttons as they were used on the boot frame, in order, and puts
// the focus back where it was.
export function takeBootFrame(root: HTMLElement): () => void {
  const frame = bootFrameIn(root);
  if (!frame) return () => {};
  let used: unknown = [];
  try {
    used = JSON.parse(frame.getAttribute(BOOT_FRAME_ATTRIBUTE) || "[]");
  } catch {
    // Not written by the page's script: nothing was clicked.
  }
  const active = root.ownerDocument.activeElement;
  const focused = active && frame.contains(active) ? pathFrom(root, active) : null;
  return () => {
    for (const path of Array.isArray(used) ? used : []) {
      const button = Array.isArray(path) ? elementAt(root, path as number[]) : null;
      if (button instanceof HTMLElement) button.click();
    }
    const target = focused && elementAt(root, focused);
    if (target instanceof HTMLElement) target.focus();
  };
}
