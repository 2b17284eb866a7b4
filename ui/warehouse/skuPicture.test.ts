import { fakePicture, fakeSurface } from "../lib/picture/fakePictureTools";
import { decodePicture, reusableSurface } from "../lib/picture/pictureTools";
import { MAX_SKU_PICTURE_CHARACTERS, shrinkSkuPicture } from "./skuPicture";

vi.mock("../lib/picture/pictureTools", () => ({ decodePicture: vi.fn(), reusableSurface: vi.fn() }));
const decode = vi.mocked(decodePicture);
const surface = vi.mocked(reusableSurface);

const file = (type = "image/png") => new File([new Uint8Array(10)], "picked", { type });

beforeEach(() => {
  decode.mockReset();
  surface.mockReset();
});

describe("shrinkSkuPicture", () => {
  it("refuses a file that does not declare an image type, before decoding", async () => {
    await expect(shrinkSkuPicture(file("text/plain"))).rejects.toThrow("请选择图片文件");
    expect(decode).not.toHaveBeenCalled();
  });

  it.each([
    ["a small picture keeps its size", 300, 200, [300, 200]],
    ["a wide one fits 640 across", 1280, 10, [640, 5]],
    ["a tall one fits 640 down", 1000, 3000, [213, 640]],
    ["a thin one keeps at least a pixel", 6400, 1, [640, 1]],
  ])("%s", async (_name, width, height, want) => {
    const picture = fakePicture(width, height);
    decode.mockResolvedValue(picture);
    const drawn = fakeSurface(want[0], want[1], { dataUrl: "data:image/jpeg;base64,AAAA" });
    surface.mockReturnValue(drawn);
    await expect(shrinkSkuPicture(file("image/heic"))).resolves.toBe("data:image/jpeg;base64,AAAA");
    expect(drawn.drawImage).toHaveBeenCalledWith(picture.image, 0, 0, want[0], want[1]);
    expect(drawn.canvas.toDataURL).toHaveBeenCalledWith("image/jpeg", 0.78);
    expect(picture.release).toHaveBeenCalledOnce();
  });

  it.each([
    ["exactly the limit passes", MAX_SKU_PICTURE_CHARACTERS, null],
    ["one character more fails", MAX_SKU_PICTURE_CHARACTERS + 1, "压缩后图片仍然过大，请选择更小图片"],
  ])("%s", async (_name, length, refusal) => {
    const picture = fakePicture(10, 10);
    decode.mockResolvedValue(picture);
    surface.mockReturnValue(fakeSurface(10, 10, { dataUrl: "d".repeat(length) }));
    const result = shrinkSkuPicture(file());
    if (refusal) await expect(result).rejects.toThrow(refusal);
    else await expect(result).resolves.toHaveLength(length);
    expect(picture.release).toHaveBeenCalledOnce();
  });

  it("says the picture cannot be read when decoding fails", async () => {
    decode.mockRejectedValue(new Error("decode failed"));
    await expect(shrinkSkuPicture(file())).rejects.toThrow("无法读取图片");
  });
});
