// The browser's picture facilities as the crop and the logo processing use them: decoding a file
// through a temporary blob: address, drawing surfaces, and PNG encoding. Kept apart so the
// callers' rules can be tested without a canvas.

export interface DecodedPicture {
  image: CanvasImageSource;
  width: number;
  height: number;
  // Releases the decoded picture and the temporary address of the file.
  release: () => void;
}

// Decodes the file as the page's image decoder understands it, whatever type it declares. Fails
// with the decoder's own error, after releasing the address. A bitmap is tried first: it decodes
// beside the page's thread without a temporary address, several times faster for a workbook's
// hundreds of pictures; what it cannot read (an SVG, an engine without the orientation option)
// goes through the image element.
export async function decodePicture(file: Blob): Promise<DecodedPicture> {
  if (typeof createImageBitmap === "function") {
    try {
      const bitmap = await createImageBitmap(file, { imageOrientation: "from-image" });
      return { image: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
    } catch {
      // The image element below decides, with its own error.
    }
  }
  const url = URL.createObjectURL(file);
  const release = () => URL.revokeObjectURL(url);
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch (error) {
    release();
    throw error;
  }
  return { image, width: image.naturalWidth, height: image.naturalHeight, release };
}

export interface Surface {
  canvas: HTMLCanvasElement;
  context: CanvasRenderingContext2D;
}

// A fresh drawing surface, or null when the page cannot give one (for example one too large).
export function createSurface(width: number, height: number): Surface | null {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = drawingContext(canvas);
  return context ? { canvas, context } : null;
}

// One surface for pictures that are drawn and encoded in one go, with no pause between: making a
// canvas and its context for each costs more than drawing it when a workbook brings hundreds.
// Resizing clears it, so nothing of the previous picture remains.
let reusable: Surface | null = null;
export function reusableSurface(width: number, height: number): Surface | null {
  if (!reusable) return (reusable = createSurface(width, height));
  reusable.canvas.width = width;
  reusable.canvas.height = height;
  return reusable;
}

export function drawingContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  try {
    return canvas.getContext("2d");
  } catch {
    return null;
  }
}

// The surface as a PNG file body, or null when encoding fails.
export function encodePng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob(resolve, "image/png");
    } catch {
      resolve(null);
    }
  });
}
