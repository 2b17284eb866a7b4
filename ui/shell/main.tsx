// The main module: shared libraries, the bridge, the choice of the root view and the main window's
// first frame, which it draws before the view's own modules have loaded.
import type { ComponentType } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { currentWindowLabel, isDesktopShell } from "../lib/desktopShell";
import { takeBootFrame } from "./bootFrame";
import { chooseRootView, type RootViewKind } from "./rootView";
import { StartingFrame, type StartingRequests } from "./StartingFrame";
import "./main.css";

export * from "./mainBridge";

// A root view and what it needs loaded before it renders (the division dataset).
interface RootView {
  View: ComponentType<{ starting?: StartingRequests }>;
  prepare: () => Promise<void>;
}

async function loadRootView(kind: RootViewKind): Promise<RootView> {
  if (kind === "overlay") {
    const overlay = await import("../capture/AutoCaptureOverlay");
    return { View: overlay.AutoCaptureOverlay, prepare: overlay.prepareOverlayView };
  }
  const app = await import("./App");
  return { View: app.App, prepare: app.prepareAppView };
}

// Resolves once the frame rendered before it has reached the screen: the first callback runs
// before that frame's paint, the second one frame later.
function afterPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve))));
}

async function mount(): Promise<void> {
  const element = document.getElementById("root");
  if (!element) return;
  const kind = chooseRootView(isDesktopShell(), currentWindowLabel());
  const root = createRoot(element);
  let starting: StartingRequests | undefined;
  let view: RootView;
  try {
    // The main window's frame needs only this module, so it is on screen before the application's
    // modules (fetched meanwhile) are evaluated: that evaluation would hold the frame back.
    if (kind === "app") {
      // Renders over the frame the page drew, with the same markup, in one task: no paint between.
      const handOver = takeBootFrame(element);
      flushSync(() => root.render(<StartingFrame onRequests={(requests) => (starting = requests)} />));
      handOver();
      await afterPaint();
    }
    view = await loadRootView(kind);
    await view.prepare();
  } catch (error) {
    // Empties the root, so the boot card takes the frame's place.
    root.unmount();
    throw error;
  }
  // At once, so no click on the frame falls between reading its requests and replacing it.
  const { View } = view;
  flushSync(() => root.render(<View starting={starting} />));
}

// A load failure must reach the window's listeners so the boot card shows.
mount().catch((error: unknown) => {
  setTimeout(() => {
    throw error;
  });
});
