// The numbers behind the square picture crop: what each mode accepts and produces, the scaled
// source, the square the zoom and positions select, and how a drag moves the positions. Pure:
// the dialog and the logo processing do the drawing.

export const PICTURE_TYPES: readonly string[] = ["image/png", "image/jpeg", "image/webp"];

const MIB = 1024 * 1024;

export interface CropMode {
  maxBytes: number;
  typeOrSizeMessage: string;
  outputSize: number;
  outputName: string;
  introEnding: string;
}

export const LOGO_CROP: CropMode = {
  maxBytes: 5 * MIB,
  typeOrSizeMessage: "请选择 5MB 以内的 PNG、JPEG 或 WebP 图片。",
  outputSize: 256,
  outputName: "logo.png",
  introEnding: "确认后再保存定制。",
};

export const AVATAR_CROP: CropMode = {
  maxBytes: 50 * MIB,
  typeOrSizeMessage: "请选择 50MB 以内的 PNG、JPEG 或 WebP 图片。",
  outputSize: 100,
  outputName: "avatar.png",
  introEnding: "支持宽高各 10000 像素以内图片；确认后自动压缩为 100×100 像素头像。",
};

export const cropMode = (avatar: boolean): CropMode => (avatar ? AVATAR_CROP : LOGO_CROP);

const LOGO_MAX_PIXELS = 25_000_000;
const AVATAR_MAX_SIDE = 10_000;

// The declared media type decides; the content is not looked at.
export function acceptsPictureFile(file: { type: string; size: number }, maxBytes: number): boolean {
  return PICTURE_TYPES.includes(file.type) && file.size <= maxBytes;
}

// The dialog's refusal of a decoded picture that is too large for its mode, or null.
export function oversizeMessage(width: number, height: number, avatar: boolean): string | null {
  if (avatar) {
    return width > AVATAR_MAX_SIDE || height > AVATAR_MAX_SIDE ? "图片宽高需各不超过 10000 像素。" : null;
  }
  return width * height > LOGO_MAX_PIXELS ? "图片总像素需不超过 2500 万。" : null;
}

export function exceedsLogoPixels(width: number, height: number): boolean {
  return width * height > LOGO_MAX_PIXELS;
}

export interface Size {
  width: number;
  height: number;
}

// A picture scaled down (never up) so that its longer side is at most `longestSide`; each side at
// least one pixel. Math.round takes halves upward for these non-negative values.
export function scaledSize(width: number, height: number, longestSide: number): Size {
  const scale = Math.min(1, longestSide / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

export const CROP_SOURCE_SIDE = 1600;
export const PREVIEW_SIDE = 256;
export const LOGO_SIDE = 192;

export interface CropSquare {
  x: number;
  y: number;
  side: number;
}

// The square of the source shown by the preview: the zoom divides the shorter side, and each
// position (0 to 100) is the percentage of the free travel along its axis.
export function cropSquare(source: Size, zoom: number, horizontal: number, vertical: number): CropSquare {
  const side = Math.min(source.width, source.height) / zoom;
  return {
    x: ((source.width - side) * horizontal) / 100,
    y: ((source.height - side) * vertical) / 100,
    side,
  };
}

export const clampPosition = (value: number): number => Math.min(100, Math.max(0, value));

// The position after the pointer moved by `delta` screen pixels over a preview shown `displayed`
// pixels wide (or high): the picture follows the pointer, so the position moves against it.
export function draggedPosition(position: number, delta: number, displayed: number): number {
  if (displayed <= 0) return position;
  return clampPosition(position - (delta / displayed) * 100);
}
