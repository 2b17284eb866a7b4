import { render } from "@testing-library/react";
import { installFakeBridge } from "../lib/fakeBridge";
import { installCopyHook, useCopyHook } from "./copy_hook";

afterEach(() => {
  delete window.__PARCELORY_BRIDGE__;
  document.body.innerHTML = "";
  window.getSelection()?.removeAllRanges();
});

function installShell(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown> = async () => null) {
  const spy = vi.fn(invoke);
  installFakeBridge({ unanswered: spy });
  return spy;
}

function copyFrom(target: EventTarget, prepare?: (event: Event) => void): Event {
  const event = new Event("copy", { bubbles: true, cancelable: true });
  if (prepare) target.addEventListener("copy", prepare, { once: true });
  target.dispatchEvent(event);
  return event;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function selectText(node: Node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  window.getSelection()?.removeAllRanges();
  window.getSelection()?.addRange(range);
}

describe("installCopyHook", () => {
  it("copies the selected part of a text input or text area through the back end", async () => {
    const invoke = installShell();
    const remove = installCopyHook(() => {});
    const input = document.body.appendChild(document.createElement("input"));
    input.value = "张三 13800138000";
    input.setSelectionRange(3, 14);
    const area = document.body.appendChild(document.createElement("textarea"));
    area.value = "浙江省\n杭州市";
    area.setSelectionRange(0, 3);

    expect(copyFrom(input).defaultPrevented).toBe(true);
    expect(copyFrom(area).defaultPrevented).toBe(true);
    await settle();
    remove();
    expect(invoke.mock.calls).toEqual([
      ["clipboard_write_local", { text: "13800138000" }],
      ["clipboard_write_local", { text: "浙江省" }],
    ]);
  });

  it("copies the document's selection elsewhere", async () => {
    const invoke = installShell();
    const remove = installCopyHook(() => {});
    const paragraph = document.body.appendChild(document.createElement("p"));
    paragraph.textContent = "李四 浙江省杭州市";
    selectText(paragraph);
    expect(copyFrom(paragraph).defaultPrevented).toBe(true);
    await settle();
    remove();
    expect(invoke).toHaveBeenCalledWith("clipboard_write_local", { text: "李四 浙江省杭州市" });
  });

  it("leaves handled copies, password inputs and empty selections to the page", async () => {
    const invoke = installShell();
    const remove = installCopyHook(() => {});
    const password = document.body.appendChild(document.createElement("input"));
    password.type = "password";
    password.value = "secret";
    password.setSelectionRange(0, 6);
    const handled = document.body.appendChild(document.createElement("p"));
    handled.textContent = "表格自己处理";
    selectText(handled);

    expect(copyFrom(password).defaultPrevented).toBe(false);
    expect(copyFrom(handled, (event) => event.preventDefault()).defaultPrevented).toBe(true);
    window.getSelection()?.removeAllRanges();
    expect(copyFrom(document.body).defaultPrevented).toBe(false);
    await settle();
    remove();
    expect(invoke).not.toHaveBeenCalled();
  });

  it("shows the failure message when the copy fails, and is gone once removed", async () => {
    installShell(async () => {
      throw "复制失败";
    });
    const errors: string[] = [];
    const remove = installCopyHook((message) => errors.push(message));
    const input = document.body.appendChild(document.createElement("input"));
    input.value = "地址";
    input.setSelectionRange(0, 2);
    copyFrom(input);
    await settle();
    expect(errors).toEqual(["复制失败，请重试。"]);
    remove();
    expect(copyFrom(input).defaultPrevented).toBe(false);
  });
});

describe("useCopyHook", () => {
  function Probe({ active }: { active: boolean }) {
    useCopyHook(active, () => {});
    return null;
  }

  it("holds the hook only while active", () => {
    installShell();
    const input = document.body.appendChild(document.createElement("input"));
    input.value = "地址";
    input.setSelectionRange(0, 2);
    const view = render(<Probe active={false} />);
    expect(copyFrom(input).defaultPrevented).toBe(false);
    view.rerender(<Probe active />);
    expect(copyFrom(input).defaultPrevented).toBe(true);
    view.unmount();
    expect(copyFrom(input).defaultPrevented).toBe(false);
  });
});
