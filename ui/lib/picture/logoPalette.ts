// The main colours of a logo, offered as theme colours: opaque, non-grey pixels quantised to steps
// of 24 per channel, counted, most frequent first. Pure: takes the RGBA bytes of the scaled logo.

const PALETTE_SIZE = 6;
const MIN_OPACITY = 128;
const MIN_SPREAD = 20;
const STEP = 24;

// Halves round upward, so 252 becomes 264 and is held at 255.
const quantise = (channel: number): number => Math.min(255, Math.round(channel / STEP) * STEP);

const hex = (channel: number): string => channel.toString(16).padStart(2, "0");

// `rgba` holds four bytes per pixel, row by row from the top left.
export function logoPalette(rgba: ArrayLike<number>): string[] {
  // A Map keeps insertion order, and the sort below is stable: equal counts stay in the order of
  // their first appearance.
  const counts = new Map<string, number>();
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    if (rgba[i + 3] < MIN_OPACITY) continue;
    const r = quantise(rgba[i]);
    const g = quantise(rgba[i + 1]);
    const b = quantise(rgba[i + 2]);
    if (Math.max(r, g, b) - Math.min(r, g, b) < MIN_SPREAD) continue;
    const colour = `#${hex(r)}${hex(g)}${hex(b)}`;
    counts.set(colour, (counts.get(colour) ?? 0) + 1);
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, PALETTE_SIZE)
    .map(([colour]) => colour);
}
