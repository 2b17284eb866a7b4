import { act, fireEvent, render, screen } from "@testing-library/react";
import { deferred, fakePicture, fakeSurface, type FakeSurface } from "./fakePictureTools";
import { createSurface, decodePicture, drawingContext, encodePng, type DecodedPicture } from "./pictureTools";
import { SquareCropDialog } from "./SquareCropDialog";

vi.mock("./pictureTools", () => ({
  decodePicture: vi.fn(),
  createSurface: vi.fn(),
  drawingContext: vi.fn(),
  encodePng: vi.fn(),
}));
const decode = vi.mocked(decodePicture);
const surface = vi.mocked(createSurface);
const context = vi.mocked(drawingContext);
const encode = vi.mocked(encodePng);

const file = (size = 10, type = "image/png", name = "picked.png") => new File([new Uint8Array(size)], name, { type });

// The preview surface's drawing, recorded.
let preview: FakeSurface;

beforeEach(() => {
  vi.resetAllMocks();
  preview = fakeSurface(256, 256);
  context.mockReturnValue(preview.context);
  surface.mockImplementation((width, height) => fakeSurface(width, height));
  encode.mockResolvedValue(new Blob(["png"], { type: "image/png" }));
});

const confirmButton = () => screen.getByRole("button", { name: "使用正方形裁剪" });
const alertText = () => screen.getByRole("alert").textContent;

async function showDecoded(width: number, height: number, props: { avatar?: boolean } = {}) {
  const picture = fakePicture(width, height);
  decode.mockResolvedValue(picture);
  const onCrop = vi.fn();
  const onCancel = vi.fn();
  const view = render(<SquareCropDialog file={file()} onCrop={onCrop} onCancel={onCancel} {...props} />);
  await act(async () => {});
  return { picture, onCrop, onCancel, view };
}

describe("SquareCropDialog", () => {
  it.each([
    ["logo mode, exactly 5 MiB", false, file(5_242_880), ""],
    ["logo mode, one byte more", false, file(5_242_881), "请选择 5MB 以内的 PNG、JPEG 或 WebP 图片。"],
    ["avatar mode, 6 MiB", true, file(6 * 1024 * 1024), ""],
    ["avatar mode, a gif", true, file(10, "image/gif"), "请选择 50MB 以内的 PNG、JPEG 或 WebP 图片。"],
  ])("checks type and size before decoding: %s", async (_name, avatar, picked, refusal) => {
    decode.mockResolvedValue(fakePicture(10, 10));
    render(<SquareCropDialog file={picked} avatar={avatar} onCrop={vi.fn()} onCancel={vi.fn()} />);
    await act(async () => {});
    expect(alertText()).toBe(refusal);
    expect(decode).toHaveBeenCalledTimes(refusal ? 0 : 1);
    expect(confirmButton()).toHaveProperty("disabled", refusal !== "");
  });

  it.each([
    ["logo mode accepts 5000 x 5000", false, 5000, 5000, ""],
    ["logo mode refuses 5000 x 5001", false, 5000, 5001, "图片总像素需不超过 2500 万。"],
    ["avatar mode accepts 10000 x 10000", true, 10_000, 10_000, ""],
    ["avatar mode refuses 10001 x 1", true, 10_001, 1, "图片宽高需各不超过 10000 像素。"],
  ])("caps the decoded picture: %s", async (_name, avatar, width, height, refusal) => {
    await showDecoded(width, height, { avatar });
    expect(alertText()).toBe(refusal);
    expect(confirmButton()).toHaveProperty("disabled", refusal !== "");
    // A refused picture is never drawn.
    expect(surface).toHaveBeenCalledTimes(refusal ? 0 : 1);
  });

  it("says so when the file does not decode or no surface can be had", async () => {
    decode.mockRejectedValue(new Error("bad"));
    const view = render(<SquareCropDialog file={file()} onCrop={vi.fn()} onCancel={vi.fn()} />);
    await act(async () => {});
    expect(alertText()).toBe("无法读取图片");

    decode.mockResolvedValue(fakePicture(10, 10));
    surface.mockReturnValue(null);
    view.rerender(<SquareCropDialog file={file()} onCrop={vi.fn()} onCancel={vi.fn()} />);
    await act(async () => {});
    expect(alertText()).toBe("无法创建图片预览");
    expect(confirmButton()).toHaveProperty("disabled", true);
  });

  it("shows the centred square of a 1600 x 900 source, and follows the sliders", async () => {
    await showDecoded(3200, 1800);
    expect(surface).toHaveBeenCalledWith(1600, 900);
    const source = surface.mock.results[0].value.canvas;
    expect(preview.drawImage).toHaveBeenLastCalledWith(source, 350, 0, 900, 900, 0, 0, 256, 256);

    fireEvent.change(screen.getByLabelText("水平位置"), { target: { value: "0" } });
    expect(preview.drawImage).toHaveBeenLastCalledWith(source, 0, 0, 900, 900, 0, 0, 256, 256);
    fireEvent.change(screen.getByLabelText("缩放"), { target: { value: "4" } });
    expect(preview.drawImage).toHaveBeenLastCalledWith(source, 0, 337.5, 225, 225, 0, 0, 256, 256);
  });

  it("moves the positions with a drag across the shown preview, whatever the zoom", async () => {
    await showDecoded(3200, 1800);
    fireEvent.change(screen.getByLabelText("缩放"), { target: { value: "3" } });
    const canvas = screen.getByLabelText("裁剪预览");
    canvas.getBoundingClientRect = () => ({ width: 200, height: 200 }) as DOMRect;

    // A move without a press does nothing.
    fireEvent.pointerMove(canvas, { clientX: 150, clientY: 10 });
    expect(screen.getByLabelText<HTMLInputElement>("水平位置").value).toBe("50");

    fireEvent.pointerDown(canvas, { clientX: 0, clientY: 100 });
    fireEvent.pointerMove(canvas, { clientX: 100, clientY: 50 });
    fireEvent.pointerMove(canvas, { clientX: 200, clientY: 50 });
    expect(screen.getByLabelText<HTMLInputElement>("水平位置").value).toBe("0");
    expect(screen.getByLabelText<HTMLInputElement>("垂直位置").value).toBe("75");

    fireEvent.pointerUp(canvas);
    fireEvent.pointerMove(canvas, { clientX: 0, clientY: 0 });
    expect(screen.getByLabelText<HTMLInputElement>("水平位置").value).toBe("0");
  });

  it.each([
    ["logo", false, 256, "logo.png"],
    ["avatar", true, 100, "avatar.png"],
  ])("hands over a %s PNG of the mode's size", async (_name, avatar, side, fileName) => {
    const { onCrop } = await showDecoded(400, 300, { avatar });
    fireEvent.click(confirmButton());
    await act(async () => {});
    const output = surface.mock.results[1].value as FakeSurface;
    expect(surface).toHaveBeenLastCalledWith(side, side);
    expect(output.drawImage).toHaveBeenCalledWith(screen.getByLabelText("裁剪预览"), 0, 0, side, side);
    expect(encode).toHaveBeenCalledWith(output.canvas);
    const cropped = onCrop.mock.calls[0][0] as File;
    expect([cropped.name, cropped.type]).toEqual([fileName, "image/png"]);
  });

  it.each([
    ["no output surface", "无法输出图片"],
    ["a failed encoding", "裁剪失败，请重试"],
  ])("keeps confirming disabled after %s", async (failure, message) => {
    const { onCrop, onCancel } = await showDecoded(400, 300);
    if (failure === "no output surface") surface.mockReturnValue(null);
    else encode.mockResolvedValue(null);
    fireEvent.click(confirmButton());
    await act(async () => {});
    expect(alertText()).toBe(message);
    expect(confirmButton()).toHaveProperty("disabled", true);
    expect(onCrop).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it("hands over no crop whose encoding ends after the dialog closed", async () => {
    const { onCrop, view } = await showDecoded(400, 300);
    const png = deferred<Blob | null>();
    encode.mockReturnValue(png.promise);
    fireEvent.click(confirmButton());
    view.unmount();
    await act(async () => png.resolve(new Blob(["png"], { type: "image/png" })));
    expect(onCrop).not.toHaveBeenCalled();
  });

  it("drops a decoding that finishes after the file changed, and releases each file's address", async () => {
    const first = deferred<DecodedPicture>();
    const second = deferred<DecodedPicture>();
    decode.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const view = render(<SquareCropDialog file={file()} onCrop={vi.fn()} onCancel={vi.fn()} />);
    view.rerender(<SquareCropDialog file={file(20)} onCrop={vi.fn()} onCancel={vi.fn()} />);

    const late = fakePicture(5000, 5001);
    const current = fakePicture(400, 300);
    await act(async () => second.resolve(current));
    await act(async () => first.resolve(late));
    // The late picture would have been refused; it is ignored and released instead.
    expect(alertText()).toBe("");
    expect(late.release).toHaveBeenCalledOnce();
    expect(surface).toHaveBeenCalledTimes(1);
    expect(confirmButton()).toHaveProperty("disabled", false);

    expect(current.release).not.toHaveBeenCalled();
    view.unmount();
    expect(current.release).toHaveBeenCalledOnce();
  });
});
