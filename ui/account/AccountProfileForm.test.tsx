import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { fakePicture, fakeSurface } from "../lib/picture/fakePictureTools";
import { createSurface, decodePicture, drawingContext, encodePng } from "../lib/picture/pictureTools";
import { AccountProfileForm } from "./AccountProfileForm";
import { installFakeAccountBackend, type FakeAccountBackend } from "./fakeAccountBackend";
import { SupportContactDialog } from "./SupportContactDialog";

// jsdom has no canvas: the picture facilities are stand-ins whose PNG address the test chooses.
vi.mock("../lib/picture/pictureTools", () => ({
  decodePicture: vi.fn(),
  createSurface: vi.fn(),
  drawingContext: vi.fn(),
  encodePng: vi.fn(),
}));

const PHONE = "13800000001";
let backend: FakeAccountBackend;
let processedDataUrl: string;

beforeEach(async () => {
  vi.resetAllMocks();
  processedDataUrl = "data:image/png;base64,QVZBVEFS";
  vi.mocked(decodePicture).mockImplementation(async () => fakePicture(640, 480));
  vi.mocked(drawingContext).mockReturnValue(fakeSurface(256, 256).context);
  vi.mocked(createSurface).mockImplementation((width, height) =>
    fakeSurface(width, height, { dataUrl: processedDataUrl }),
  );
  vi.mocked(encodePng).mockResolvedValue(new Blob(["png"], { type: "image/png" }));

  backend = installFakeAccountBackend();
  backend.accounts.set(PHONE, { name: "张三", pin: "123456", avatar: "data:image/png;base64,T0xE" });
  await window.__PARCELORY_BRIDGE__!.invoke("control_login", { phone: PHONE, securityPin: "123456" });
  backend.calls.length = 0;
});

afterEach(() => backend.uninstall());

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

function renderForm() {
  const onSaved = vi.fn();
  const view = render(
    <>
      <AccountProfileForm
        phone={PHONE}
        profile={{ user_name: "张三", avatar: "data:image/png;base64,T0xE" }}
        onSaved={onSaved}
        pinOnly={false}
      />
      <SupportContactDialog />
    </>,
  );
  return { onSaved, view };
}

async function pickAndCrop(picked: File) {
  const input = document.querySelector<HTMLInputElement>(".account-avatar-edit input[type=file]")!;
  expect(input.accept).toBe("image/png,image/jpeg,image/webp");
  fireEvent.change(input, { target: { files: [picked] } });
  const crop = screen.getByRole("dialog", { name: "编辑账号头像" });
  expect(crop.textContent).toContain("确认后自动压缩为 100×100 像素头像。");
  await settle();
  fireEvent.click(within(crop).getByRole("button", { name: "使用正方形裁剪" }));
  await settle();
}

const preview = () => screen.queryByAltText<HTMLImageElement>("账号头像预览");

describe("the account avatar", () => {
  it("crops a picked picture to a 100-pixel square, processes it and saves it with the name", async () => {
    const { onSaved } = renderForm();
    expect(preview()!.src).toBe("data:image/png;base64,T0xE");

    await pickAndCrop(new File([new Uint8Array(10)], "me.jpg", { type: "image/jpeg" }));
    expect(screen.queryByRole("dialog", { name: "编辑账号头像" })).toBeNull();
    // The crop's output surface is the avatar size; the processing keeps it as it is.
    expect(vi.mocked(createSurface).mock.calls).toContainEqual([100, 100]);
    expect(preview()!.src).toBe(processedDataUrl);

    fireEvent.click(screen.getByRole("button", { name: "保存账号资料" }));
    await settle();
    expect(backend.calls).toEqual([
      { name: "control_account_profile", args: { phone: PHONE, profile: { name: "张三", avatar: processedDataUrl } } },
    ]);
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it("keeps the avatar when the crop is cancelled, and removes it on request", async () => {
    renderForm();
    const input = document.querySelector<HTMLInputElement>(".account-avatar-edit input[type=file]")!;
    fireEvent.change(input, { target: { files: [new File(["x"], "me.png", { type: "image/png" })] } });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("dialog", { name: "编辑账号头像" })).toBeNull();
    expect(preview()!.src).toBe("data:image/png;base64,T0xE");

    fireEvent.click(screen.getByRole("button", { name: "移除头像" }));
    expect(preview()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "保存账号资料" }));
    await settle();
    expect(backend.calls[0].args).toEqual({ phone: PHONE, profile: { name: "张三", avatar: "" } });
  });

  it("shows a processing failure in its error form, opens the support contact and keeps the avatar", async () => {
    renderForm();
    processedDataUrl = `data:image/png;base64,${"A".repeat(250_000)}`;
    await pickAndCrop(new File(["x"], "me.png", { type: "image/png" }));
    const text = "Error: Logo 压缩后仍过大，请使用更简单的图片。";
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(within(screen.getByRole("dialog", { name: "操作未完成" })).getByRole("alert").textContent).toBe(text);
    expect(preview()!.src).toBe("data:image/png;base64,T0xE");
  });
});

describe("while a form call runs", () => {
  it("disables every control of the form until the answer arrives", async () => {
    let answer!: (reply: unknown) => void;
    backend.answer("control_account_profile", () => new Promise((resolve) => (answer = resolve)));
    const { view } = renderForm();
    const form = view.container.querySelector<HTMLElement>(".account-profile-form")!;
    const picture = form.querySelector<HTMLInputElement>("input[type=file]")!;
    const enabled = () =>
      [...within(form).getAllByRole<HTMLButtonElement>("button"), picture].map((control) => !control.disabled);

    fireEvent.click(screen.getByRole("button", { name: "保存账号资料" }));
    await settle();
    expect(enabled()).toEqual([false, false, false, false]);

    await act(async () => answer({ ok: true }));
    expect(enabled()).toEqual([true, true, true, true]);
  });
});
