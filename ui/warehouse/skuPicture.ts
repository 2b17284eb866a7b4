// Turns an image file the seller picked into the picture of an SKU: at most 640 pixels on the
// longer side, as a JPEG data address small enough for the SKU table.

import { decodePicture, reusableSurface } from "../lib/picture/pictureTools";
import { scaledSize } from "../lib/picture/squareCrop";

export const SKU_PICTURE_SIDE = 640;
export const SKU_PICTURE_QUALITY = 0.78;
export const MAX_SKU_PICTURE_CHARACTERS = 500_000;

export const NOT_A_PICTURE = "请选择图片文件";
export const PICTURE_TOO_LARGE = "压缩后图片仍然过大，请选择更小图片";
export const PICTURE_UNREADABLE = "无法读取图片";

export async function shrinkSkuPicture(file: Blob): Promise<string> {
  if (!file.type.startsWith("image/")) throw new Error(NOT_A_PICTURE);
  let picture;
  try {
    picture = await decodePicture(file);
  } catch {
    throw new Error(PICTURE_UNREADABLE);
  }
  try {
    const { width, height } = scaledSize(picture.width, picture.height, SKU_PICTURE_SIDE);
    // Drawn and encoded without a pause, so pictures prepared side by side can share the surface.
    const surface = reusableSurface(width, height);
    if (!surface) throw new Error(PICTURE_UNREADABLE);
    surface.context.drawImage(picture.image, 0, 0, width, height);
    const dataUrl = surface.canvas.toDataURL("image/jpeg", SKU_PICTURE_QUALITY);
    if (dataUrl.length > MAX_SKU_PICTURE_CHARACTERS) throw new Error(PICTURE_TOO_LARGE);
    return dataUrl;
  } finally {
    picture.release();
  }
}
