// Stand-ins for the browser's picture facilities in tests (jsdom has no canvas). Tests mock
// ./pictureTools with vi.mock and hand these out.

import { vi, type Mock } from "vitest";
import type { DecodedPicture, Surface } from "./pictureTools";

export interface FakePicture extends DecodedPicture {
  release: Mock<() => void>;
}

export function fakePicture(width: number, height: number): FakePicture {
  return { image: { width, height } as unknown as CanvasImageSource, width, height, release: vi.fn() };
}

export interface FakeSurface extends Surface {
  drawImage: Mock<(...args: unknown[]) => void>;
}

// A surface whose PNG address is `dataUrl` and whose pixels are `pixels` (RGBA).
export function fakeSurface(
  width: number,
  height: number,
  { dataUrl = "data:image/png;base64,AAAA", pixels = new Uint8ClampedArray(width * height * 4) } = {},
): FakeSurface {
  const drawImage = vi.fn();
  const context = {
    drawImage,
    clearRect: vi.fn(),
    getImageData: vi.fn(() => ({ data: pixels, width, height })),
  } as unknown as CanvasRenderingContext2D;
  const canvas = { width, height, toDataURL: vi.fn(() => dataUrl) } as unknown as HTMLCanvasElement;
  return { canvas, context, drawImage };
}

// A promise with its settle functions outside, for decodings that finish when the test says.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
