// Screenshots into text: finding the picture in a paste or on the clipboard, preparing it (type and
// size checks, very large pictures scaled down) and having the back end recognise it. Every
// failure a user can act on is an OcrInputError or a back-end sentence; shownOcrError turns either
// into the sentence the status line shows.

import { invokeCommand } from "../lib/bridge";
import { errorText } from "../lib/errors";
import { createSurface, decodePicture, encodePng } from "../lib/picture/pictureTools";

export const MAX_IMAGE_BYTES = 15_728_640;
export const MAX_IMAGE_SIDE = 4000;

export const IMAGE_UNREADABLE = "图片读取失败，请重新截图后再试。";
export const IMAGE_TOO_LARGE = "图片过大，请重新截图或裁剪后再识别。";
export const UNSUPPORTED_TYPE = "当前图片格式暂不支持，请使用 PNG/JPG。";
export const NO_TEXT = "没有在截图中识别到文字，请尝试重新截图。";
export const CHINESE_UNSUPPORTED = "当前系统 OCR 语言不支持中文简体。";
export const DESKTOP_ONLY = "OCR 服务仅在桌面应用中可用。";
export const OCR_UNAVAILABLE = "OCR 服务暂不可用，请重新截图后再试。";

const ACCEPTED_TYPES = new Set(["image/png", "image/jpeg", "image/webp"]);

// A problem with the picture itself, found before the back end sees it; shown as it is.
export class OcrInputError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OcrInputError";
  }
}

const isImageType = (type: string) => type.startsWith("image/");

// The pasted picture: the first pasted item of kind file with an image type, else the first
// pasted file of such a type.
export function imageFromPaste(data: DataTransfer | null): File | null {
  if (!data) return null;
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === "file" && isImageType(item.type)) {
      const file = item.getAsFile();
      if (file) return file;
    }
  }
  return Array.from(data.files ?? []).find((file) => isImageType(file.type)) ?? null;
}

// The first clipboard item that offers an image type; null when there is none or reading fails.
export async function imageFromClipboard(): Promise<Blob | null> {
  try {
    for (const item of await navigator.clipboard.read()) {
      const type = item.types.find(isImageType);
      if (type) return await item.getType(type);
    }
  } catch {
    // Reading the clipboard is not allowed or failed: no picture.
  }
  return null;
}

// The picture as it is sent: unchanged, unless its longer side exceeds MAX_IMAGE_SIDE, when it is
// drawn at that size into a PNG.
export async function prepareImage(blob: Blob): Promise<Blob> {
  const type = blob.type.toLowerCase() === "image/jpg" ? "image/jpeg" : blob.type.toLowerCase();
  if (!ACCEPTED_TYPES.has(type)) throw new OcrInputError(UNSUPPORTED_TYPE);
  if (blob.size > MAX_IMAGE_BYTES) throw new OcrInputError(IMAGE_TOO_LARGE);
  if (typeof Image === "undefined" || typeof document === "undefined") return blob;
  let picture;
  try {
    picture = await decodePicture(blob);
  } catch {
    throw new OcrInputError(IMAGE_UNREADABLE);
  }
  try {
    const longer = Math.max(picture.width, picture.height);
    if (longer <= MAX_IMAGE_SIDE) return blob;
    const scale = MAX_IMAGE_SIDE / longer;
    const width = Math.max(1, Math.round(picture.width * scale));
    const height = Math.max(1, Math.round(picture.height * scale));
    const surface = createSurface(width, height);
    if (!surface) throw new OcrInputError(IMAGE_UNREADABLE);
    try {
      surface.context.drawImage(picture.image, 0, 0, width, height);
    } catch {
      throw new OcrInputError(IMAGE_UNREADABLE);
    }
    const png = await encodePng(surface.canvas);
    if (!png) throw new OcrInputError(IMAGE_UNREADABLE);
    return png;
  } finally {
    picture.release();
  }
}

function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(new OcrInputError(IMAGE_UNREADABLE));
    reader.readAsArrayBuffer(blob);
  });
}

// The picture's text, as the back end recognises it. The bytes travel as an array of numbers.
export async function recogniseImage(blob: Blob): Promise<string> {
  const prepared = await prepareImage(blob);
  const bytes = Array.from(await readBytes(prepared));
  return invokeCommand("ocr_image", { bytes, mimeType: prepared.type });
}

// The sentence the status line shows for a failure.
export function shownOcrError(error: unknown): string {
  if (error instanceof OcrInputError) return error.message.trim();
  const text = errorText(error);
  if (text.includes("没有在截图中识别到文字")) return NO_TEXT;
  if (text.includes("图片格式")) return UNSUPPORTED_TYPE;
  if (text.includes("图片过大")) return IMAGE_TOO_LARGE;
  if (text === CHINESE_UNSUPPORTED) return CHINESE_UNSUPPORTED;
  if (text.includes("桌面应用")) return DESKTOP_ONLY;
  return OCR_UNAVAILABLE;
}

// The recognised text as it goes into a box: line breaks made LF, trimmed.
export function normaliseRecognisedText(text: string): string {
  return text.replace(/\r\n?/g, "\n").trim();
}

export function countTextLines(text: string): number {
  return text.split("\n").filter((line) => line.trim() !== "").length;
}
