// What the build places in the boot page for the main window's first frame: the markup of
// `StartingFrame` as the root's content, the style sheet it is drawn with, and the page's first
// script, which hides that frame where it would not be the first view and keeps the clicks on it
// (see bootFrame.ts).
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

// "-apple-system" is Apple's keyword for its system font and "BlinkMacSystemFont" Chrome's name for
// the same font on macOS; the shell's WebKitGTK matches neither to any font. Yet it looks each of
// them up again for every size and weight the frame draws text in, which held the first paint
// back by tens of milliseconds. The drawn frame's copy of the style sheet leaves the two names out
// of its font lists, so it paints with the fonts the whole list gives; the style sheets that load
// afterwards keep the whole list.
const FOREIGN_SYSTEM_FONTS = new Set(["-apple-system", "blinkmacsystemfont"]);

export function bootFrameStyles(css: string): string {
  const foreign = (name: string) =>
    FOREIGN_SYSTEM_FONTS.has(
      name
        .trim()
        .replace(/^(["'])(.*)\1$/, "$2")
        .toLowerCase(),
    );
  return css.replace(/font-family:([^;}]*)/g, (declaration, list: string) => {
    const kept = list.split(",").filter((name) => !foreign(name));
    return kept.length === 0 ? declaration : `font-family:${kept.join(",")}`;
  });
}
