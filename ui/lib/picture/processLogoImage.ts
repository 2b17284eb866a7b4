// Turns a picture (as a rule a square crop) into a small PNG data address and its main colours,
// small enough to be kept as text in local storage. Everything happens in the page.

import { logoPalette } from "./logoPalette";
import { createSurface, decodePicture } from "./pictureTools";
import { LOGO_CROP, LOGO_SIDE, acceptsPictureFile, exceedsLogoPixels, scaledSize } from "./squareCrop";

export const MAX_LOGO_CHARACTERS = 250_000;

export interface ProcessedLogo {
  logo: string;
  palette: string[];
}

export async function processLogoImage(file: File): Promise<ProcessedLogo> {
  if (!acceptsPictureFile(file, LOGO_CROP.maxBytes)) throw new Error(LOGO_CROP.typeOrSizeMessage);
  const picture = await decodePicture(file);
  try {
    if (exceedsLogoPixels(picture.width, picture.height)) throw new Error("Logo 分辨率过大，请缩小后重试。");
    const { width, height } = scaledSize(picture.width, picture.height, LOGO_SIDE);
    const surface = createSurface(width, height);
    if (!surface) throw new Error("无法处理 Logo");
    surface.context.drawImage(picture.image, 0, 0, width, height);
    const logo = surface.canvas.toDataURL("image/png");
    if (logo.length > MAX_LOGO_CHARACTERS) throw new Error("Logo 压缩后仍过大，请使用更简单的图片。");
    const palette = logoPalette(surface.context.getImageData(0, 0, width, height).data);
    return { logo, palette };
  } finally {
    picture.release();
  }
}
