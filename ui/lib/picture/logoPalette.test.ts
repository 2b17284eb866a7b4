import { logoPalette } from "./logoPalette";

type Pixel = readonly [r: number, g: number, b: number, a?: number];

function rgba(...pixels: Pixel[]): Uint8ClampedArray {
  return new Uint8ClampedArray(pixels.flatMap(([r, g, b, a = 255]) => [r, g, b, a]));
}

const repeat = (pixel: Pixel, times: number): Pixel[] => Array.from({ length: times }, () => pixel);

describe("logo palette", () => {
  it.each<[string, Pixel[], string[]]>([
    ["an entirely transparent picture", repeat([200, 10, 10, 0], 4), []],
    ["an entirely grey picture", [[0, 0, 0], [128, 128, 128], [255, 255, 255], [26, 30, 34]], []],
    ["opacity 127 is skipped, 128 counted", [[200, 10, 10, 127], [10, 10, 200, 128]], ["#0000c0"]],
    ["channels of 252 and above become 255", [[252, 0, 0], [255, 0, 0]], ["#ff0000"]],
    ["255, 255 and 240 after rounding is grey", [[252, 252, 240]], []],
    ["a small spread that rounds away is grey", [[0, 0, 11]], []],
    ["a spread of 24 after rounding is a colour", [[0, 0, 24]], ["#000018"]],
    ["halves of a step round upward", [[12, 36, 120]], ["#183078"]],
    ["most frequent first", [[0, 0, 240], [240, 0, 0], [240, 0, 0]], ["#f00000", "#0000f0"]],
    ["equal counts keep the order of first appearance", [[0, 240, 0], [240, 0, 0], [240, 0, 0], [0, 240, 0]], ["#00f000", "#f00000"]],
  ])("%s", (_name, pixels, want) => {
    expect(logoPalette(rgba(...pixels))).toEqual(want);
  });

  it("keeps six of seven qualifying colours", () => {
    const colours: Pixel[] = [
      [240, 0, 0],
      [0, 240, 0],
      [0, 0, 240],
      [240, 240, 0],
      [0, 240, 240],
      [240, 0, 240],
      [120, 0, 0],
    ];
    // The last colour is the rarest: it is the one left out.
    const pixels = colours.flatMap((colour, index) => repeat(colour, index === 6 ? 1 : 2));
    expect(logoPalette(rgba(...pixels))).toEqual(["#f00000", "#00f000", "#0000f0", "#f0f000", "#00f0f0", "#f000f0"]);
  });
});
