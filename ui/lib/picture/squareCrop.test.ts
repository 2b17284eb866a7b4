import {
  AVATAR_CROP,
  CROP_SOURCE_SIDE,
  LOGO_CROP,
  LOGO_SIDE,
  acceptsPictureFile,
  cropSquare,
  draggedPosition,
  oversizeMessage,
  scaledSize,
} from "./squareCrop";

describe("picture file acceptance", () => {
  it.each([
    ["logo, exactly 5 MiB", "image/png", 5_242_880, LOGO_CROP.maxBytes, true],
    ["logo, one byte more", "image/png", 5_242_881, LOGO_CROP.maxBytes, false],
    ["avatar, exactly 50 MiB", "image/webp", 52_428_800, AVATAR_CROP.maxBytes, true],
    ["avatar, one byte more", "image/webp", 52_428_801, AVATAR_CROP.maxBytes, false],
    ["jpeg", "image/jpeg", 10, LOGO_CROP.maxBytes, true],
    ["gif", "image/gif", 10, LOGO_CROP.maxBytes, false],
    ["no declared type", "", 10, LOGO_CROP.maxBytes, false],
    ["upper-case type", "IMAGE/PNG", 10, LOGO_CROP.maxBytes, false],
  ])("%s", (_name, type, size, maxBytes, accepted) => {
    expect(acceptsPictureFile({ type, size }, maxBytes)).toBe(accepted);
  });

  it("names the mode's own bound in the refusal", () => {
    expect(LOGO_CROP.typeOrSizeMessage).toBe("请选择 5MB 以内的 PNG、JPEG 或 WebP 图片。");
    expect(AVATAR_CROP.typeOrSizeMessage).toBe("请选择 50MB 以内的 PNG、JPEG 或 WebP 图片。");
  });
});

describe("decoded picture caps", () => {
  it.each([
    [5000, 5000, false, null],
    [5000, 5001, false, "图片总像素需不超过 2500 万。"],
    [25_000_000, 1, false, null],
    [10_000, 10_000, true, null],
    [10_001, 1, true, "图片宽高需各不超过 10000 像素。"],
    [1, 10_001, true, "图片宽高需各不超过 10000 像素。"],
    // The avatar bound is per side: a picture far above the logo's total passes it.
    [10_000, 9_000, true, null],
  ])("%i x %i (avatar %s)", (width, height, avatar, message) => {
    expect(oversizeMessage(width, height, avatar)).toBe(message);
  });
});

describe("scaled sizes", () => {
  it.each([
    ["a wide photo becomes the crop source", 3200, 1800, CROP_SOURCE_SIDE, { width: 1600, height: 900 }],
    ["a thin strip keeps at least its rounded height", 2000, 10, CROP_SOURCE_SIDE, { width: 1600, height: 8 }],
    ["a far thinner strip keeps one pixel", 16000, 1, CROP_SOURCE_SIDE, { width: 1600, height: 1 }],
    ["a small picture is never enlarged", 300, 200, CROP_SOURCE_SIDE, { width: 300, height: 200 }],
    ["a logo crop becomes 192 square", 256, 256, LOGO_SIDE, { width: 192, height: 192 }],
    ["an avatar crop stays 100 square", 100, 100, LOGO_SIDE, { width: 100, height: 100 }],
    ["halves round upward", 3200, 1801, CROP_SOURCE_SIDE, { width: 1600, height: 901 }],
    ["a tall picture scales by its height", 900, 3600, CROP_SOURCE_SIDE, { width: 400, height: 1600 }],
  ])("%s", (_name, width, height, side, want) => {
    expect(scaledSize(width, height, side)).toEqual(want);
  });
});

describe("the crop square", () => {
  const source = { width: 1600, height: 900 };
  it.each([
    ["centred at zoom 1", 1, 50, 50, { x: 350, y: 0, side: 900 }],
    ["at the left edge", 1, 0, 50, { x: 0, y: 0, side: 900 }],
    ["at the right edge", 1, 100, 50, { x: 700, y: 0, side: 900 }],
    ["a quarter of the shorter side at zoom 4", 4, 50, 50, { x: 687.5, y: 337.5, side: 225 }],
    ["at the bottom right at zoom 4", 4, 100, 100, { x: 1375, y: 675, side: 225 }],
  ])("%s", (_name, zoom, horizontal, vertical, want) => {
    expect(cropSquare(source, zoom, horizontal, vertical)).toEqual(want);
  });

  it("takes the whole height of a thin source", () => {
    expect(cropSquare({ width: 1600, height: 8 }, 1, 50, 50)).toEqual({ x: 796, y: 0, side: 8 });
  });
});

describe("dragging", () => {
  it.each([
    ["across the whole preview to the right, from the middle", 50, 256, 256, 0],
    ["across the whole preview to the right, from the left end", 0, 256, 256, 0],
    ["across a preview shown narrower than its surface", 100, 200, 200, 0],
    ["a quarter to the left", 50, -64, 256, 75],
    ["to the left beyond the end", 90, -256, 256, 100],
    ["by a fraction of a point", 50, 1, 256, 50 - 100 / 256],
    ["over a preview with no size", 40, 30, 0, 40],
  ])("%s", (_name, position, delta, shown, want) => {
    expect(draggedPosition(position, delta, shown)).toBeCloseTo(want, 10);
  });
});
