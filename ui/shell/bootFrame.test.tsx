import { act, render } from "@testing-library/react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { readStoredJson } from "../lib/storage";
import { SIDEBAR_COLLAPSED_KEY } from "./AppShell";
import { showBootFailure } from "./bootCard";
import {
  afterBootFramePaint,
  BOOT_FRAME_ATTRIBUTE,
  BOOT_FRAME_OFF_CLASS,
  prepareBootFrame,
  settleBootFrame,
  takeBootFrame,
} from "./bootFrame";
import { bootFrameMarkup, bootFrameScript, bootFrameStyles } from "./bootFrameMarkup";
import { chooseRootView, OVERLAY_WINDOW_LABELS } from "./rootView";
import { StartingFrame, type StartingRequests } from "./StartingFrame";

const page = document.documentElement;

afterEach(() => {
  localStorage.clear();
  delete window.__PARCELORY_BRIDGE__;
  page.classList.remove(BOOT_FRAME_OFF_CLASS);
  document.body.innerHTML = "";
});

// The root as the built page holds it.
function drawnRoot(): HTMLElement {
  document.body.innerHTML = `<div id="root">${bootFrameMarkup()}</div>`;
  return document.getElementById("root")!;
}

function emptyRoot(): HTMLElement {
  document.body.innerHTML = '<div id="root"></div>';
  return document.getElementById("root")!;
}

function setBridge(label: string | null): void {
  if (label === null) delete window.__PARCELORY_BRIDGE__;
  else window.__PARCELORY_BRIDGE__ = { label } as NonNullable<typeof window.__PARCELORY_BRIDGE__>;
}

describe("the frame the boot page draws", () => {
  it("is the starting frame's first render, marked as the page's own", () => {
    const rendered = render(<StartingFrame onRequests={() => {}} />).container.innerHTML;
    expect(rendered).toContain('role="status"');
    expect(bootFrameMarkup()).toBe(
      rendered.replace('<div class="app-shell">', '<div class="app-shell" data-boot-frame="">'),
    );
  });

  // The sheet as the bundler writes it, as it is written by hand, and the declarations to leave.
  const sheets: Array<[string, string, string]> = [
    [
      "the product's list, minified",
      "html,body{color:#20252c;font-family:-apple-system,BlinkMacSystemFont,PingFang SC,Microsoft YaHei,Noto Sans CJK SC,sans-serif}",
      "html,body{color:#20252c;font-family:PingFang SC,Microsoft YaHei,Noto Sans CJK SC,sans-serif}",
    ],
    [
      "a written list with quotes and spaces",
      'body { font-family: -apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif; margin: 0 }',
      'body { font-family: "PingFang SC", sans-serif; margin: 0 }',
    ],
    ["quoted names in any case", `p{font-family:"BlinkMacSystemFont",'-Apple-System',serif}`, "p{font-family:serif}"],
    [
      "every list of the sheet",
      "a{font-family:-apple-system,serif}b{font-family:BlinkMacSystemFont,monospace}",
      "a{font-family:serif}b{font-family:monospace}",
    ],
    [
      "a list of nothing else, which would be left empty",
      "p{font-family:-apple-system}",
      "p{font-family:-apple-system}",
    ],
    [
      "other lists and the font shorthand",
      "code{font-family:ui-monospace,Menlo,monospace}p{font:14px/1.6 sans-serif}",
      "code{font-family:ui-monospace,Menlo,monospace}p{font:14px/1.6 sans-serif}",
    ],
  ];
  it.each(sheets)("is drawn with %s less the names the shell matches to no font", (_name, sheet, drawn) => {
    expect(bootFrameStyles(sheet)).toBe(drawn);
  });

  // The label of the window (null: a plain browser) and the stored sidebar flag.
  const cases: Array<[string, string | null, string | null, boolean]> = [
    ["the main window on a first run", "main", null, true],
    ["a plain browser", null, null, true],
    ["the main window with the sidebar open", "main", "false", true],
    ["the main window with the sidebar collapsed", "main", "true", false],
    ["a stored flag that is no JSON", "main", "{", true],
    ["a stored flag that is not true itself", "main", '"true"', true],
    ["the capture overlay", "auto-capture", null, false],
    ["the capture statistics overlay", "auto-capture-stats", null, false],
    ["an overlay label in a plain browser is no overlay", null, null, true],
  ];
  it.each(cases)("shows for %s only where it is the first view", (_name, label, flag, shown) => {
    setBridge(label);
    if (flag !== null) localStorage.setItem(SIDEBAR_COLLAPSED_KEY, flag);
    const page = new DOMParser().parseFromString("<html><body></body></html>", "text/html");
    // The page's document, with this window's bridge and storage.
    prepareBootFrame(
      { ...window, document: page, localStorage, Element } as unknown as Window & typeof globalThis,
      OVERLAY_WINDOW_LABELS,
      SIDEBAR_COLLAPSED_KEY,
      BOOT_FRAME_OFF_CLASS,
      BOOT_FRAME_ATTRIBUTE,
    );
    expect(!page.documentElement.classList.contains(BOOT_FRAME_OFF_CLASS)).toBe(shown);
    // The same reading as the boot module's choice of view and the frame's own flag.
    const firstView = chooseRootView(label !== null, label ?? "main") === "app";
    expect(shown).toBe(firstView && readStoredJson(SIDEBAR_COLLAPSED_KEY, false) !== true);
  });

  it("is removed by the boot module where it is hidden, so the root shows the starting sign", () => {
    const root = drawnRoot();
    page.classList.add(BOOT_FRAME_OFF_CLASS);
    settleBootFrame(root);
    expect(root.childNodes.length).toBe(0);
    expect(page.classList.contains(BOOT_FRAME_OFF_CLASS)).toBe(false);
  });

  it("gives the frame rendered over it the buttons used on it and the focus", () => {
    // The page's script as the page runs it, before the root is parsed.
    new Function(bootFrameScript())();
    expect(page.classList.contains(BOOT_FRAME_OFF_CLASS)).toBe(false);
    const root = drawnRoot();
    settleBootFrame(root);
    const drawnButton = (name: string) => root.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`)!;
    drawnButton("财务中心").click();
    drawnButton("账号设置").click();
    drawnButton("设置").focus();

    let requests: StartingRequests | undefined;
    const handOver = takeBootFrame(root);
    const view = createRoot(root);
    act(() => {
      flushSync(() => view.render(<StartingFrame onRequests={(next) => (requests = next)} />));
      handOver();
    });
    expect(root.querySelectorAll(".app-shell").length).toBe(1);
    expect(root.querySelector("[data-boot-frame]")).toBeNull();
    expect(requests).toEqual({ page: "finance", account: true, aiUsage: false });
    expect(root.querySelector(".nav-item.active")!.textContent).toBe("财务中心");
    expect(document.activeElement).toBe(root.querySelector('button[aria-label="设置"]'));
    act(() => view.unmount());
  });

  it("gives way to the failure card, which a rendered view never does", () => {
    const root = drawnRoot();
    showBootFailure(root, new Error("主模块加载失败"));
    expect(root.children.length).toBe(1);
    expect(root.querySelector("pre")?.textContent).toBe("主模块加载失败");

    const rendered = drawnRoot();
    const view = createRoot(rendered);
    act(() => flushSync(() => view.render(<StartingFrame onRequests={() => {}} />)));
    showBootFailure(rendered, new Error("late"));
    expect(rendered.querySelector("pre")).toBeNull();
    act(() => view.unmount());
  });

  describe("holds the main module back until it is painted", () => {
    let frameCallbacks: FrameRequestCallback[] = [];
    let visibility: DocumentVisibilityState = "visible";
    beforeEach(() => {
      vi.useFakeTimers();
      frameCallbacks = [];
      visibility = "visible";
      vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frameCallbacks.push(callback));
      vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    });
    afterEach(() => {
      vi.useRealTimers();
      vi.restoreAllMocks();
    });
    const runFrame = () => frameCallbacks.splice(0).forEach((callback) => callback(0));

    // What the root holds and whether the page is shown; whether the module loads before a frame.
    const cases: Array<[string, () => HTMLElement | null, DocumentVisibilityState, boolean]> = [
      ["no root", () => null, "visible", true],
      ["an empty root (the frame hidden and removed)", emptyRoot, "visible", true],
      ["a hidden page, which gets no frames", drawnRoot, "hidden", true],
      ["the drawn frame on a shown page", drawnRoot, "visible", false],
    ];
    it.each(cases)("with %s", (_name, makeRoot, shown, atOnce) => {
      const root = makeRoot();
      visibility = shown;
      const load = vi.fn();
      afterBootFramePaint(root, load);
      expect(load).toHaveBeenCalledTimes(atOnce ? 1 : 0);
      if (atOnce) return;
      // The frame callback runs before the paint: the module loads in the task after it, once.
      runFrame();
      expect(load).not.toHaveBeenCalled();
      vi.runAllTimers();
      expect(load).toHaveBeenCalledTimes(1);
      document.dispatchEvent(new Event("visibilitychange"));
      expect(load).toHaveBeenCalledTimes(1);
    });

    it("loads it when the page is hidden before its first frame, and only then", () => {
      const load = vi.fn();
      afterBootFramePaint(drawnRoot(), load);
      visibility = "hidden";
      document.dispatchEvent(new Event("visibilitychange"));
      expect(load).toHaveBeenCalledTimes(1);
      runFrame();
      vi.runAllTimers();
      expect(load).toHaveBeenCalledTimes(1);
    });
  });
});
