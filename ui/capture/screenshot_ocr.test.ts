import {
  IMAGE_TOO_LARGE,
  IMAGE_UNREADABLE,
  MAX_IMAGE_BYTES,
  NO_TEXT,
  OcrInputError,
  UNSUPPORTED_TYPE,
  imageFromPaste,
  prepareImage,
  recogniseImage,
  shownOcrError,
} from "./screenshot_ocr";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { fakePicture, fakeSurface } from "../lib/picture/fakePictureTools";
import { createSurface, decodePicture, encodePng } from "../lib/picture/pictureTools";

vi.mock("../lib/picture/pictureTools", () => ({ decodePicture: vi.fn(), createSurface: vi.fn(), encodePng: vi.fn() }));
const decode = vi.mocked(decodePicture);
const surface = vi.mocked(createSurface);
const encode = vi.mocked(encodePng);

const blob = (size: number, type = "image/png") => new Blob([new Uint8Array(size).fill(7)], { type });

let fake: FakeBridge;
beforeEach(() => {
  decode.mockReset();
  surface.mockReset();
  encode.mockReset();
  fake = installFakeBridge();
});
afterEach(() => fake.uninstall());

describe("prepareImage", () => {
  it.each([
    ["a PNG of exactly 15 MiB", blob(MAX_IMAGE_BYTES), null],
    ["one byte more", blob(MAX_IMAGE_BYTES + 1), IMAGE_TOO_LARGE],
    ["a type in capitals", blob(10, "IMAGE/PNG"), null],
    ["image/jpg, read as JPEG", blob(10, "image/jpg"), null],
    ["a WEBP", blob(10, "image/webp"), null],
    ["a GIF", blob(10, "image/gif"), UNSUPPORTED_TYPE],
    ["a GIF too large: the type is checked first", blob(MAX_IMAGE_BYTES + 1, "image/gif"), UNSUPPORTED_TYPE],
    ["no type", blob(10, ""), UNSUPPORTED_TYPE],
  ])("%s", async (_name, image, refusal) => {
    decode.mockResolvedValue(fakePicture(100, 50));
    const prepared = prepareImage(image);
    if (refusal) {
      await expect(prepared).rejects.toEqual(new OcrInputError(refusal));
      expect(decode).not.toHaveBeenCalled();
    } else {
      await expect(prepared).resolves.toBe(image);
    }
  });

  it.each([
    ["8000 x 2000", 8000, 2000, [4000, 1000]],
    ["2000 x 8001", 2000, 8001, [1000, 4000]],
    ["4001 x 1", 4001, 1, [4000, 1]],
  ])("redraws %s as a PNG of its scaled size", async (_name, width, height, want) => {
    const picture = fakePicture(width, height);
    decode.mockResolvedValue(picture);
    const drawn = fakeSurface(want[0], want[1]);
    surface.mockReturnValue(drawn);
    const redrawn = new Blob(["png"], { type: "image/png" });
    encode.mockResolvedValue(redrawn);
    await expect(prepareImage(blob(10, "image/jpeg"))).resolves.toBe(redrawn);
    expect(drawn.drawImage).toHaveBeenCalledWith(picture.image, 0, 0, want[0], want[1]);
    expect(picture.release).toHaveBeenCalledOnce();
  });

  it("sends a picture of 4000 pixels unchanged and releases it", async () => {
    const picture = fakePicture(4000, 4000);
    decode.mockResolvedValue(picture);
    const image = blob(10);
    await expect(prepareImage(image)).resolves.toBe(image);
    expect(surface).not.toHaveBeenCalled();
    expect(picture.release).toHaveBeenCalledOnce();
  });

  it.each([
    ["cannot be decoded", () => decode.mockRejectedValue(new Error("decode"))],
    ["gets no surface", () => surface.mockReturnValue(null)],
    ["cannot be encoded", () => encode.mockResolvedValue(null)],
  ])("says the picture cannot be read when it %s", async (_name, arrange) => {
    const picture = fakePicture(5000, 10);
    decode.mockResolvedValue(picture);
    surface.mockImplementation((width, height) => fakeSurface(width, height));
    arrange();
    await expect(prepareImage(blob(10))).rejects.toEqual(new OcrInputError(IMAGE_UNREADABLE));
  });
});

describe("recogniseImage", () => {
  it("sends the bytes as an array of numbers with the blob's own type", async () => {
    decode.mockResolvedValue(fakePicture(10, 10));
    fake.handle("ocr_image", () => "张三");
    await expect(recogniseImage(new Blob([new Uint8Array([0, 137, 255])], { type: "image/jpg" }))).resolves.toBe(
      "张三",
    );
    expect(fake.argsOf("ocr_image")).toEqual([{ bytes: [0, 137, 255], mimeType: "image/jpg" }]);
  });
});

describe("imageFromPaste", () => {
  const file = (name: string, type: string) => new File(["x"], name, { type });
  const item = (kind: string, type: string, got: File | null) => ({ kind, type, getAsFile: () => got });
  const transfer = (items: ReturnType<typeof item>[], files: File[]) => ({ items, files }) as unknown as DataTransfer;

  it("takes the first pasted image item, else the first image file, else nothing", () => {
    const first = file("a.png", "image/png");
    const second = file("b.jpg", "image/jpeg");
    expect(
      imageFromPaste(transfer([item("string", "text/plain", null), item("file", "image/png", first)], [second])),
    ).toBe(first);
    expect(imageFromPaste(transfer([item("file", "text/plain", null)], [file("t.txt", "text/plain"), second]))).toBe(
      second,
    );
    expect(imageFromPaste(transfer([item("string", "text/plain", null)], []))).toBeNull();
    expect(imageFromPaste(null)).toBeNull();
  });
});

describe("shownOcrError", () => {
  it.each([
    [new OcrInputError(` ${IMAGE_UNREADABLE} `), IMAGE_UNREADABLE],
    ["没有在截图中识别到文字，请尝试重新截图。", NO_TEXT],
    ["当前图片格式暂不支持，请使用 PNG/JPG。", UNSUPPORTED_TYPE],
    ["图片过大，请重新截图或裁剪后再识别。", IMAGE_TOO_LARGE],
    ["当前系统 OCR 语言不支持中文简体。", "当前系统 OCR 语言不支持中文简体。"],
    [new Error("此操作需要在桌面应用中完成。"), "OCR 服务仅在桌面应用中可用。"],
    ["OCR 服务暂不可用，请稍后重试。", "OCR 服务暂不可用，请重新截图后再试。"],
    ["截图 OCR 处理失败，请重新截图后再试。", "OCR 服务暂不可用，请重新截图后再试。"],
  ])("%s", (error, want) => {
    expect(shownOcrError(error)).toBe(want);
  });
});
