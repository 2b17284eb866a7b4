import { act, fireEvent, render, screen } from "@testing-library/react";
import { deferred } from "../lib/picture/fakePictureTools";
import { processLogoImage, type ProcessedLogo } from "../lib/picture/processLogoImage";
import { DEFAULT_BRANDING, normalizeBranding, type BrandingRecord } from "./branding";
import { BrandingSettingsSection } from "./BrandingSettingsSection";

vi.mock("../lib/picture/processLogoImage", () => ({ processLogoImage: vi.fn() }));
// The crop itself is tested on its own; here it only hands over a square file or gives up.
// `handOver` is the shown dialog's onCrop, for crops that arrive without a click.
let handOver: ((file: File) => void) | undefined;
const croppedFile = () => new File(["png"], "logo.png", { type: "image/png" });
vi.mock("../lib/picture/SquareCropDialog", () => ({
  SquareCropDialog: (props: { file: File; onCrop: (file: File) => void; onCancel: () => void }) => {
    handOver = props.onCrop;
    return (
      <div>
        <span>裁剪 {props.file.name}</span>
        <button type="button" onClick={() => props.onCrop(croppedFile())}>
          使用正方形裁剪
        </button>
        <button type="button" onClick={props.onCancel}>
          取消
        </button>
      </div>
    );
  },
}));
const processing = vi.mocked(processLogoImage);

const LOGO = "data:image/png;base64,iVBORw0KGgo=";
const stored: BrandingRecord = { name: "甲店", slogan: "", color: "#ff0000", logo: "" };

const status = () => screen.getByRole("status").textContent;
const nameField = () => screen.getByDisplayValue<HTMLInputElement>(/甲店|砚舟/);
const cropOpen = () => screen.queryByRole("dialog", { name: "Logo 正方形裁剪" }) !== null;

function choose(name = "picked.png") {
  const input = screen.getByLabelText<HTMLInputElement>("Logo 图片文件");
  const file = new File(["x"], name, { type: "image/png" });
  fireEvent.change(input, { target: { files: [file] } });
  // The chooser is emptied after every choice.
  expect(input.value).toBe("");
}

async function cropWith(result: Promise<ProcessedLogo>) {
  processing.mockReturnValueOnce(result);
  choose();
  fireEvent.click(screen.getByRole("button", { name: "使用正方形裁剪" }));
  await act(async () => {});
}

// null: nobody is signed in.
function renderForm(onSave: ((record: BrandingRecord) => BrandingRecord) | null = vi.fn(normalizeBranding)) {
  const view = render(<BrandingSettingsSection value={stored} onSave={onSave ?? undefined} />);
  return { view, onSave };
}

beforeEach(() => processing.mockReset());

describe("the branding form", () => {
  it("crops a chosen file, processes it, and offers the logo's colours", async () => {
    const { onSave } = renderForm();
    expect(screen.getByRole("button", { name: "选择 Logo 图片" })).toBeTruthy();
    choose();
    expect(cropOpen()).toBe(true);

    const result = deferred<ProcessedLogo>();
    processing.mockReturnValueOnce(result.promise);
    fireEvent.click(screen.getByRole("button", { name: "使用正方形裁剪" }));
    expect(cropOpen()).toBe(false);
    expect(status()).toBe("正在本机压缩 Logo 并提取颜色…");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "保存定制" }).disabled).toBe(true);

    await act(async () => result.resolve({ logo: LOGO, palette: ["#f00000", "#0000f0"] }));
    expect(status()).toBe("裁剪完成，请点击保存定制后生效。");
    expect(screen.getByRole<HTMLImageElement>("img", { name: "Logo 预览" }).src).toBe(LOGO);
    expect(screen.getByRole("button", { name: "更换 Logo 并裁剪" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "使用 Logo 颜色 #0000f0" }));
    expect(screen.getByLabelText<HTMLInputElement>("自定义主题色").value).toBe("#0000f0");
    // Nothing is stored before the store button.
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "保存定制" }));
    expect(onSave).toHaveBeenCalledWith({ ...stored, color: "#0000f0", logo: LOGO });
    expect(status()).toBe("名称、Logo 和主题色已保存到本机。");
    expect(screen.queryByRole("button", { name: /使用 Logo 颜色/ })).toBeNull();
  });

  it("opens the crop again for the same file, and drops the file on cancel", () => {
    renderForm();
    choose();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(cropOpen()).toBe(false);
    choose();
    expect(cropOpen()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(cropOpen()).toBe(false);
    expect(processing).not.toHaveBeenCalled();
  });

  it("shows a failed processing in the error's text form and keeps the working copy", async () => {
    renderForm();
    fireEvent.change(nameField(), { target: { value: "改过的名字" } });
    await cropWith(Promise.reject(new Error("Logo 分辨率过大，请缩小后重试。")));
    expect(status()).toBe("Error: Logo 分辨率过大，请缩小后重试。");
    expect(screen.getByDisplayValue("改过的名字")).toBeTruthy();
    expect(screen.queryByRole("img", { name: "Logo 预览" })).toBeNull();
  });

  it("takes the palette of each new logo, and an empty one offers no colours and keeps the colour", async () => {
    renderForm();
    await cropWith(Promise.resolve({ logo: LOGO, palette: ["#f00000"] }));
    expect(screen.getByRole("button", { name: "使用 Logo 颜色 #f00000" })).toBeTruthy();
    await cropWith(Promise.resolve({ logo: `${LOGO}AAAA`, palette: [] }));
    expect(screen.getByRole<HTMLImageElement>("img", { name: "Logo 预览" }).src).toBe(`${LOGO}AAAA`);
    expect(screen.queryByRole("button", { name: /使用 Logo 颜色/ })).toBeNull();
    expect(screen.getByLabelText<HTMLInputElement>("自定义主题色").value).toBe("#ff0000");
  });

  it("drops, without a message, the result of an older crop and one that arrives after the form was rebuilt", async () => {
    const older = deferred<ProcessedLogo>();
    const newer = deferred<ProcessedLogo>();
    processing.mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    const { view, onSave } = renderForm();
    choose();
    // A second crop handed over before the dialog went away.
    const crop = handOver!;
    act(() => {
      crop(croppedFile());
      crop(croppedFile());
    });
    await act(async () => older.resolve({ logo: `${LOGO}AAAA`, palette: ["#00f000"] }));
    expect(status()).toBe("正在本机压缩 Logo 并提取颜色…");
    expect(screen.queryByRole("img", { name: "Logo 预览" })).toBeNull();
    await act(async () => newer.resolve({ logo: LOGO, palette: ["#f00000"] }));
    expect(screen.getByRole<HTMLImageElement>("img", { name: "Logo 预览" }).src).toBe(LOGO);
    expect(screen.queryByRole("button", { name: "使用 Logo 颜色 #00f000" })).toBeNull();

    // The signed-in phone changed while a processing ran: the new form shows nothing of it.
    const late = deferred<ProcessedLogo>();
    processing.mockReturnValueOnce(late.promise);
    fireEvent.click(screen.getByRole("button", { name: "移除 Logo" }));
    choose();
    fireEvent.click(screen.getByRole("button", { name: "使用正方形裁剪" }));
    view.rerender(<BrandingSettingsSection key="another phone" value={stored} onSave={onSave ?? undefined} />);
    await act(async () => late.resolve({ logo: LOGO, palette: ["#f00000"] }));
    expect(status()).toBe("");
    expect(screen.queryByRole("img", { name: "Logo 预览" })).toBeNull();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "保存定制" }).disabled).toBe(false);
  });

  it("stores an empty name as the default name and shows it", () => {
    renderForm();
    fireEvent.change(nameField(), { target: { value: "" } });
    expect(screen.getByText(DEFAULT_BRANDING.name, { selector: "strong" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "保存定制" }));
    expect(nameField().value).toBe(DEFAULT_BRANDING.name);
  });

  it("stores the defaults on 恢复默认", () => {
    const { onSave } = renderForm();
    fireEvent.click(screen.getByRole("button", { name: "恢复默认" }));
    expect(onSave).toHaveBeenCalledWith(DEFAULT_BRANDING);
    expect(status()).toBe("名称、Logo 和主题色已保存到本机。");
  });

  it("keeps the working copy when the store fails", () => {
    const onSave = vi.fn(() => {
      throw new Error("本机设置保存失败，请缩小 Logo 后重试。");
    });
    renderForm(onSave);
    fireEvent.change(nameField(), { target: { value: "新店名" } });
    fireEvent.click(screen.getByRole("button", { name: "保存定制" }));
    expect(status()).toBe("Error: 本机设置保存失败，请缩小 Logo 后重试。");
    expect(screen.getByDisplayValue("新店名")).toBeTruthy();
  });

  it("removes the logo from the working copy only", async () => {
    const { onSave } = renderForm();
    await cropWith(Promise.resolve({ logo: LOGO, palette: ["#f00000"] }));
    fireEvent.click(screen.getByRole("button", { name: "移除 Logo" }));
    expect(screen.queryByRole("img", { name: "Logo 预览" })).toBeNull();
    expect(screen.queryByRole("button", { name: /使用 Logo 颜色/ })).toBeNull();
    expect(onSave).not.toHaveBeenCalled();
  });

  it("is disabled while no phone is signed in", () => {
    renderForm(null);
    const controls = [...document.querySelectorAll<HTMLInputElement | HTMLButtonElement>(".branding-settings :is(input, button)")];
    expect(controls).toHaveLength(8);
    expect(controls.filter((control) => !control.disabled)).toEqual([]);
  });
});
