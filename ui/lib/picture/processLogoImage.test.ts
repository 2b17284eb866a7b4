import { fakePicture, fakeSurface } from "./fakePictureTools";
import { createSurface, decodePicture } from "./pictureTools";
import { MAX_LOGO_CHARACTERS, processLogoImage } from "./processLogoImage";

vi.mock("./pictureTools", () => ({ decodePicture: vi.fn(), createSurface: vi.fn() }));
const decode = vi.mocked(decodePicture);
const surface = vi.mocked(createSurface);

const file = (size: number, type = "image/png") => new File([new Uint8Array(size)], "picked", { type });

beforeEach(() => {
  decode.mockReset();
  surface.mockReset();
});

describe("processLogoImage", () => {
  it.each([
    ["a file of exactly 5 MiB is processed", file(5_242_880), null],
    ["one byte more is refused", file(5_242_881), "请选择 5MB 以内的 PNG、JPEG 或 WebP 图片。"],
    ["a declared gif is refused", file(10, "image/gif"), "请选择 5MB 以内的 PNG、JPEG 或 WebP 图片。"],
  ])("%s", async (_name, picked, refusal) => {
    decode.mockResolvedValue(fakePicture(10, 10));
    surface.mockImplementation((width, height) => fakeSurface(width, height));
    const result = processLogoImage(picked);
    if (refusal) {
      await expect(result).rejects.toThrow(refusal);
      expect(decode).not.toHaveBeenCalled();
    } else {
      await expect(result).resolves.toMatchObject({ logo: "data:image/png;base64,AAAA" });
    }
  });

  it.each([
    ["a 256 crop", 256, 256, [192, 192]],
    ["an avatar crop", 100, 100, [100, 100]],
    ["5000 x 5000, the largest accepted total", 5000, 5000, [192, 192]],
    ["a wide picture", 1000, 10, [192, 2]],
  ])("draws %s at its scaled size", async (_name, width, height, want) => {
    const picture = fakePicture(width, height);
    decode.mockResolvedValue(picture);
    const drawn = fakeSurface(want[0], want[1]);
    surface.mockReturnValue(drawn);
    await processLogoImage(file(10));
    expect(surface).toHaveBeenCalledWith(want[0], want[1]);
    expect(drawn.drawImage).toHaveBeenCalledWith(picture.image, 0, 0, want[0], want[1]);
    expect(picture.release).toHaveBeenCalledOnce();
  });

  it("takes the palette from the scaled pixels", async () => {
    decode.mockResolvedValue(fakePicture(2, 1));
    const pixels = new Uint8ClampedArray([240, 0, 0, 255, 0, 0, 240, 255]);
    surface.mockReturnValue(fakeSurface(2, 1, { pixels }));
    await expect(processLogoImage(file(10))).resolves.toEqual({
      logo: "data:image/png;base64,AAAA",
      palette: ["#f00000", "#0000f0"],
    });
  });

  const longest = `data:image/png;base64,${"A".repeat(MAX_LOGO_CHARACTERS - 22)}`;
  it.each([
    ["more than 25,000,000 pixels", 5000, 5001, longest, true, "Logo 分辨率过大，请缩小后重试。"],
    ["no drawing surface", 10, 10, longest, false, "无法处理 Logo"],
    ["a PNG address one character too long", 10, 10, `${longest}A`, true, "Logo 压缩后仍过大，请使用更简单的图片。"],
  ])("fails on %s and releases the file's address", async (_name, width, height, dataUrl, hasSurface, message) => {
    const picture = fakePicture(width, height);
    decode.mockResolvedValue(picture);
    surface.mockReturnValue(hasSurface ? fakeSurface(10, 10, { dataUrl }) : null);
    await expect(processLogoImage(file(10))).rejects.toThrow(message);
    expect(picture.release).toHaveBeenCalledOnce();
    if (message === "Logo 分辨率过大，请缩小后重试。") expect(surface).not.toHaveBeenCalled();
  });

  it("accepts a PNG address of exactly the largest length", async () => {
    expect(longest).toHaveLength(MAX_LOGO_CHARACTERS);
    decode.mockResolvedValue(fakePicture(10, 10));
    surface.mockReturnValue(fakeSurface(10, 10, { dataUrl: longest }));
    await expect(processLogoImage(file(10))).resolves.toMatchObject({ logo: longest });
  });

  it("passes the decoder's own error on", async () => {
    const decoderError = new DOMException("The source image cannot be decoded.", "EncodingError");
    decode.mockRejectedValue(decoderError);
    await expect(processLogoImage(file(10))).rejects.toBe(decoderError);
  });
});
