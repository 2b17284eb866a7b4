import { installFakeBridge, type FakeBridge } from "./fakeBridge";
import { confirmDialog, showMessageDialog, toDialogButtons } from "./dialogs";

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

let fake: FakeBridge | undefined;

function installShell(answer: Invoke) {
  const invoke = vi.fn(answer);
  fake = installFakeBridge({ unanswered: invoke });
  return invoke;
}

afterEach(() => fake?.uninstall());

describe("toDialogButtons", () => {
  it.each<[unknown, unknown]>([
    [undefined, undefined],
    ["OkCancel", "OkCancel"],
    [{ ok: "保存", cancel: "放弃" }, { ok: "保存", cancel: "放弃" }],
    [{ yes: "是", no: "否", cancel: "取消" }, { yes: "是", no: "否", cancel: "取消" }],
    [{ ok: "知道了" }, { ok: "知道了" }],
    [{ yes: "是", no: "否" }, undefined],
    [{}, undefined],
  ])("%j asks for %j", (choice, want) => {
    expect(toDialogButtons(choice as never)).toEqual(want);
  });
});

describe("showMessageDialog", () => {
  it("passes title and kind through and answers the pressed label", async () => {
    const invoke = installShell(async () => "Ok");
    await expect(showMessageDialog("内容", { title: "标题", kind: "warning", buttons: "OkCancel" })).resolves.toBe("Ok");
    expect(invoke).toHaveBeenCalledWith("shell:dialog.message", {
      message: "内容",
      title: "标题",
      kind: "warning",
      buttons: "OkCancel",
    });
  });

  it("sends no buttons argument for yes and no without cancel", async () => {
    const invoke = installShell(async () => "Ok");
    await showMessageDialog("内容", { buttons: { yes: "是", no: "否" } });
    expect(invoke.mock.calls[0][1]).toEqual({ message: "内容" });
  });

  it("passes a refusal of the shell on unchanged", async () => {
    installShell(async () => {
      throw "窗口无权使用对话框";
    });
    await expect(showMessageDialog("内容")).rejects.toBe("窗口无权使用对话框");
  });
});

describe("confirmDialog", () => {
  it.each<[string, string | object, unknown, string, boolean]>([
    ["a text as options is the title", "删除寄件人", "OkCancel", "Ok", true],
    ["the preset answered Cancel", {}, "OkCancel", "Cancel", false],
    ["only a cancel label", { cancelLabel: "算了" }, { ok: "Ok", cancel: "算了" }, "Ok", true],
    ["only a cancel label, cancelled", { cancelLabel: "算了" }, { ok: "Ok", cancel: "算了" }, "算了", false],
    ["custom labels", { okLabel: "填充", cancelLabel: "不填" }, { ok: "填充", cancel: "不填" }, "填充", true],
    ["custom labels, Ok pressed text is not the label", { okLabel: "填充" }, { ok: "填充", cancel: "Cancel" }, "Ok", false],
  ])("%s", async (_name, options, buttons, pressed, want) => {
    const invoke = installShell(async () => pressed);
    await expect(confirmDialog("确定吗？", options as never)).resolves.toBe(want);
    expect(invoke.mock.calls[0][1]).toMatchObject({ message: "确定吗？", buttons });
    if (typeof options === "string") expect(invoke.mock.calls[0][1]).toMatchObject({ title: options });
  });

  it("passes kind and title of an options object", async () => {
    const invoke = installShell(async () => "Ok");
    await confirmDialog("填充 12 个单元格？", { title: "批量填充", kind: "warning", okLabel: "填充", cancelLabel: "取消" });
    expect(invoke.mock.calls[0][1]).toEqual({
      message: "填充 12 个单元格？",
      title: "批量填充",
      kind: "warning",
      buttons: { ok: "填充", cancel: "取消" },
    });
  });
});
