// The main module: shared libraries, the bridge and the choice of the root view. Nothing is drawn
// until the chosen view's module has loaded.
import type { ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { currentWindowLabel, isDesktopShell } from "../lib/bridge";
import { chooseRootView } from "./rootView";
import "./main.css";

export * from "../lib/bridge";

async function loadRootView(): Promise<ComponentType> {
  if (chooseRootView(isDesktopShell(), currentWindowLabel()) === "overlay") {
    return (await import("../capture/AutoCaptureOverlay")).AutoCaptureOverlay;
  }
  return (await import("./App")).App;
}

async function mount(): Promise<void> {
  const element = document.getElementById("root");
  if (!element) return;
  const View = await loadRootView();
  createRoot(element).render(<View />);
}

// A load failure must reach the window's listeners so the boot card shows.
mount().catch((error: unknown) => {
  setTimeout(() => {
    throw error;
  });
});
