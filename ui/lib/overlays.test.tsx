import { act, render } from "@testing-library/react";
import { useRef, useState } from "react";
import { dismissTemporaryOverlays, popoverDismissal, usePopoverDismissal } from "./overlays";

function press(target: EventTarget) {
  target.dispatchEvent(new Event("pointerdown", { bubbles: true, cancelable: true }));
}

describe("popoverDismissal", () => {
  let panel: HTMLElement;
  let inner: HTMLElement;
  let anchor: HTMLElement;
  let outside: HTMLElement;
  let onClose: ReturnType<typeof vi.fn<() => void>>;
  let detach: (() => void) | undefined;

  beforeEach(() => {
    document.body.innerHTML =
      '<button id="anchor"><span id="glyph"></span></button><div id="panel"><ul id="inner"></ul></div><div id="outside"></div>';
    panel = document.getElementById("panel")!;
    inner = document.getElementById("inner")!;
    anchor = document.getElementById("anchor")!;
    outside = document.getElementById("outside")!;
    onClose = vi.fn();
  });
  afterEach(() => detach?.());

  const attach = (closeOnWindowBlur = false) => {
    detach = popoverDismissal({ panel: () => panel, anchor: () => anchor, onClose, closeOnWindowBlur });
  };

  it.each<[string, () => void, boolean]>([
    ["a press inside the panel", () => press(inner), false],
    ["a press on the anchor's child", () => press(document.getElementById("glyph")!), false],
    ["a press outside", () => press(outside), true],
    ["a scroll inside the panel", () => inner.dispatchEvent(new Event("scroll")), false],
    ["a scroll of the page", () => document.dispatchEvent(new Event("scroll")), true],
    ["a scroll of another element", () => outside.dispatchEvent(new Event("scroll")), true],
    ["a wheel turn inside the panel", () => inner.dispatchEvent(new Event("wheel", { bubbles: true })), false],
    ["a wheel turn outside", () => outside.dispatchEvent(new Event("wheel", { bubbles: true })), true],
    ["a window resize", () => window.dispatchEvent(new Event("resize")), true],
    ["Escape anywhere", () => outside.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })), true],
    ["another key", () => outside.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true })), false],
    ["the dismiss event", () => dismissTemporaryOverlays("cell-pointerdown"), true],
    ["window blur without the blur option", () => window.dispatchEvent(new Event("blur")), false],
  ])("%s: closes = %s", (_name, trigger, closes) => {
    attach();
    trigger();
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("closes on window blur only when asked to", () => {
    attach(true);
    window.dispatchEvent(new Event("blur"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("sees a press outside even when the pressed element stops the event", () => {
    outside.addEventListener("pointerdown", (e) => e.stopPropagation());
    attach();
    press(outside);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("leaves the pop-over open when a field editor stops Escape itself", () => {
    inner.addEventListener("keydown", (e) => e.stopPropagation());
    attach();
    inner.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("stops listening once detached", () => {
    attach();
    detach!();
    detach = undefined;
    press(outside);
    dismissTemporaryOverlays();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("dismissTemporaryOverlays", () => {
  it("sends the event once, synchronously, with the default reason", () => {
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener("velto-dismiss-temporary-overlays", listener);
    dismissTemporaryOverlays();
    dismissTemporaryOverlays("grid-scroll");
    window.removeEventListener("velto-dismiss-temporary-overlays", listener);
    expect(seen).toEqual([{ reason: "grid-interaction" }, { reason: "grid-scroll" }]);
  });
});

function Menu({ blur }: { blur: boolean }) {
  const [open, setOpen] = useState(true);
  const panelRef = useRef<HTMLDivElement>(null);
  usePopoverDismissal({ open, panelRef, closeOnWindowBlur: blur, onClose: () => setOpen(false) });
  return open ? <div ref={panelRef}>menu</div> : <div>closed</div>;
}

describe("usePopoverDismissal", () => {
  it("closes the owner's pop-over and listens afresh when the blur option changes", () => {
    const view = render(<Menu blur={false} />);
    act(() => window.dispatchEvent(new Event("blur")));
    expect(view.getByText("menu")).toBeTruthy();
    view.rerender(<Menu blur />);
    act(() => window.dispatchEvent(new Event("blur")));
    expect(view.getByText("closed")).toBeTruthy();
  });
});
