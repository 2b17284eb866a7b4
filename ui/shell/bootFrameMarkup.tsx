// What the build places in the boot page for the main window's first frame: the markup of
// `StartingFrame` as the root's content, and the page's first script, which hides that frame
// where it would not be the first view and keeps the clicks on it (see bootFrame.ts).
import { renderToStaticMarkup } from "react-dom/server";
import { SIDEBAR_COLLAPSED_KEY } from "./AppShell";
import { BOOT_FRAME_ATTRIBUTE, BOOT_FRAME_OFF_CLASS, prepareBootFrame } from "./bootFrame";
import { OVERLAY_WINDOW_LABELS } from "./rootView";
import { StartingFrame } from "./StartingFrame";

export function bootFrameMarkup(): string {
  const markup = renderToStaticMarkup(<StartingFrame onRequests={() => {}} />);
  const opening = '<div class="app-shell">';
  if (!markup.startsWith(opening)) throw new Error(`the starting frame no longer opens with ${opening}`);
  return `<div class="app-shell" ${BOOT_FRAME_ATTRIBUTE}="">${markup.slice(opening.length)}`;
}

export function bootFrameScript(): string {
  const args = [OVERLAY_WINDOW_LABELS, SIDEBAR_COLLAPSED_KEY, BOOT_FRAME_OFF_CLASS, BOOT_FRAME_ATTRIBUTE];
  return `(${prepareBootFrame.toString()})(window, ${args.map((value) => JSON.stringify(value)).join(", ")});\n`;
}
