// The overlay window's side of the shell: which overlay it is, the actions it sends to the main
// window, the state it gets back, and its own resize and drag.

import { currentWindowLabel, emitEventTo, invokeShell, listenEvent } from "../lib/bridge";
import { STATE_EVENT, type OverlayState } from "./auto_capture";
import { captureEventName } from "./captureShared";

export function overlayKind(): "capture" | "stats" {
  return currentWindowLabel() === "auto-capture-stats" ? "stats" : "capture";
}

export function sendToMainWindow(action: string, payload?: unknown): Promise<void> {
  return emitEventTo("main", captureEventName(action), payload ?? null);
}

// Throws when the shell cannot listen; returns the removal.
export function listenOverlayState(handler: (state: OverlayState) => void): () => void {
  return listenEvent<OverlayState>(STATE_EVENT, handler);
}

export function resizeOverlay(width: number, height: number): Promise<void> {
  return invokeShell<void>("window.set_size", { width, height });
}

export function startOverlayDrag(): Promise<void> {
  return invokeShell<void>("window.start_dragging");
}
