// Which root view a window shows, by its label, and the fetching of that view's files.
export const OVERLAY_WINDOW_LABELS = ["auto-capture", "auto-capture-stats"] as const;

export type RootViewKind = "app" | "overlay";

export function chooseRootView(inShell: boolean, label: string): RootViewKind {
  return inShell && (OVERLAY_WINDOW_LABELS as readonly string[]).includes(label) ? "overlay" : "app";
}

// The build lists each view's modules and style sheets in a data block of the page's head (never
// run as script).
export const VIEW_FILES_ELEMENT_ID = "view-files";

// Starts fetching the view's modules and style sheets beside the main module, instead of after the
// main module has run: the view's first frame then waits for one loading step. Only
// fetches; loading and reporting failures stay with the imports themselves.
export function preloadViewFiles(doc: Document, view: RootViewKind): void {
  let files: unknown;
  try {
    files = (JSON.parse(doc.getElementById(VIEW_FILES_ELEMENT_ID)?.textContent ?? "{}") as Record<string, unknown>)[view];
  } catch {
    return;
  }
  if (!Array.isArray(files)) return;
  for (const file of files) {
    if (typeof file !== "string") continue;
    const link = doc.createElement("link");
    if (file.endsWith(".css")) {
      link.rel = "preload";
      link.as = "style";
    } else {
      link.rel = "modulepreload";
    }
    // The same request mode as the bundler's own loading, so the fetched file is the one it uses.
    link.crossOrigin = "";
    link.href = file;
    doc.head.append(link);
  }
}
