import { BOOT_FAILURE_TITLE, UNKNOWN_BOOT_ERROR, installBootFailureListeners, showBootFailure } from "./bootCard";
import { chooseRootView } from "./rootView";

function freshRoot(): HTMLElement {
  document.body.innerHTML = '<div id="root"></div>';
  return document.getElementById("root")!;
}

describe("boot failure card", () => {
  const cases: Array<[string, unknown, string]> = [
    ["an error shows its message", new Error("模块加载失败"), "模块加载失败"],
    ["a thrown text shows as is", "plain text", "plain text"],
    ["a thrown number shows the unknown-error text", 42, UNKNOWN_BOOT_ERROR],
    ["nothing at all shows the unknown-error text", undefined, UNKNOWN_BOOT_ERROR],
  ];
  it.each(cases)("%s", (_name, thrown, shown) => {
    const root = freshRoot();
    showBootFailure(root, thrown);
    expect(root.querySelector("h1")?.textContent).toBe(BOOT_FAILURE_TITLE);
    expect(root.querySelector("pre")?.textContent).toBe(shown);
  });

  it("never replaces a rendered view, nor a card already shown", () => {
    const root = freshRoot();
    root.innerHTML = "<section>view</section>";
    showBootFailure(root, new Error("late"));
    expect(root.innerHTML).toBe("<section>view</section>");

    const empty = freshRoot();
    showBootFailure(empty, "first");
    showBootFailure(empty, "second");
    expect(empty.querySelector("pre")?.textContent).toBe("first");
  });

  it("renders error text as text, not markup", () => {
    const root = freshRoot();
    showBootFailure(root, "<img src=x onerror=alert(1)>");
    expect(root.querySelector("img")).toBeNull();
  });

  it("shows the card for uncaught errors and rejections while the root is empty", () => {
    const root = freshRoot();
    installBootFailureListeners(window, root);
    window.dispatchEvent(new PromiseRejectionEvent("unhandledrejection", { promise: Promise.resolve(), reason: 7 }));
    expect(root.querySelector("pre")?.textContent).toBe(UNKNOWN_BOOT_ERROR);
  });
});

describe("root view by window label", () => {
  it.each([
    [true, "auto-capture", "overlay"],
    [true, "auto-capture-stats", "overlay"],
    [true, "main", "app"],
    [true, "Auto-Capture", "app"],
    [false, "auto-capture", "app"],
  ] as const)("in shell %s, label %s -> %s", (inShell, label, view) => {
    expect(chooseRootView(inShell, label)).toBe(view);
  });
});
