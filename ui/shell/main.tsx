// The main module: shared libraries, the bridge and the choice of the root view. Nothing is drawn
// until the chosen view's module has loaded.
import type { ComponentType } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { currentWindowLabel, isDesktopShell } from "../lib/bridge";
import { chooseRootView } from "./rootView";
import type { StartingRequests } from "./App";
import "./main.css";

export * from "../lib/bridge";

// A root view, what it needs loaded before it renders (the division dataset), and the frame it
// shows meanwhile, so the window's first frame does not wait for that load. What the user asks
// for in that frame reaches the view's first render.
interface RootView {
  View: ComponentType<{ starting?: StartingRequests }>;
  prepare: () => Promise<void>;
  Starting?: ComponentType<{ onRequests: (requests: StartingRequests) => void }>;
}

async function loadRootView(): Promise<RootView> {
  if (chooseRootView(isDesktopShell(), currentWindowLabel()) === "overlay") {
    const overlay = await import("../capture/AutoCaptureOverlay");
    return { View: overlay.AutoCaptureOverlay, prepare: overlay.prepareOverlayView };
  }
  const app = await import("./App");
  return { View: app.App, prepare: app.prepareAppView, Starting: app.StartingFrame };
}

// Resolves once the frame rendered before it has reached the screen: the first callback runs
// before that frame's paint, the second one frame later.
function afterPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve))));
}

async function mount(): Promise<void> {
  const element = document.getElementById("root");
  if (!element) return;
  const { View, prepare, Starting } = await loadRootView();
  const root = createRoot(element);
  let starting: StartingRequests | undefined;
  try {
    if (Starting) {
      flushSync(() => root.render(<Starting onRequests={(requests) => (starting = requests)} />));
      await afterPaint();
    }
    await prepare();
  } catch (error) {
    // Empties the root, so the boot card takes the frame's place.
    root.unmount();
    throw error;
  }
  // At once, so no click on the frame falls between reading its requests and replacing it.
  flushSync(() => root.render(<View starting={starting} />));
}

// A load failure must reach the window's listeners so the boot card shows.
mount().catch((error: unknown) => {
  setTimeout(() => {
    throw error;
  });
});
