// Which root view a window shows, by its label.
export const OVERLAY_WINDOW_LABELS = ["auto-capture", "auto-capture-stats"] as const;

export type RootViewKind = "app" | "overlay";

export function chooseRootView(inShell: boolean, label: string): RootViewKind {
  return inShell && (OVERLAY_WINDOW_LABELS as readonly string[]).includes(label) ? "overlay" : "app";
}
