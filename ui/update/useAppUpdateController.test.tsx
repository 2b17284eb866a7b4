import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { availableState, installFakeUpdateBackend, updateState, type FakeUpdateBackend } from "./fakeUpdateBackend";
import { UpdatePanel } from "./UpdatePanel";
import { UpdateProgressNotice } from "./UpdateProgressNotice";
import { UpdatePrompt } from "./UpdatePrompt";
import { useAppUpdateController, type AppUpdateController } from "./useAppUpdateController";

let backend: FakeUpdateBackend;
let messages: string[];
let controller: AppUpdateController;

beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeUpdateBackend();
  messages = [];
});

afterEach(() => {
  vi.useRealTimers();
  backend.uninstall();
});

// The controller composed with its three views the way the root and the settings page use them.
function Harness({ enabled = true, onBeforeInstall = async () => {} }: { enabled?: boolean; onBeforeInstall?: () => Promise<void> }) {
  const [message, setMessage] = useState("");
  const update = useAppUpdateController({
    enabled,
    onMessage: (text) => {
      messages.push(text);
      setMessage(text);
    },
    onBeforeInstall,
  });
  controller = update;
  return (
    <>
      <p data-testid="message">{message}</p>
      <UpdatePanel
        state={update.state}
        activity={update.activity}
        checking={update.checking}
        controlCenterReachable
        onCheck={() => void update.check(false)}
        onInstall={() => void update.install()}
        onCancel={() => void update.cancel()}
        onSkip={() => void update.skip()}
      />
      <UpdatePrompt
        open={update.promptVisible && update.state?.phase === "available" && !update.activity.active}
        state={update.state}
        onSkip={() => void update.skip()}
        onLater={() => update.setPromptVisible(false)}
        onInstall={() => void update.install()}
      />
      <UpdateProgressNotice activity={update.activity} onCancel={() => void update.cancel()} />
    </>
  );
}

async function settle(command: string, reply: { ok: unknown } | { error: unknown }) {
  await act(async () => {
    backend.settle(command, reply);
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function emit(message: unknown) {
  await act(async () => backend.emit(message));
}

async function click(button: HTMLElement) {
  await act(async () => {
    fireEvent.click(button);
    await vi.advanceTimersByTimeAsync(0);
  });
}

const prompt = () => screen.queryByRole("dialog", { name: "发现新版本" });
const notice = () => screen.queryByRole("status");
const panel = () => document.querySelector<HTMLElement>(".update-panel")!;

// Mounted with the persisted state read; the background check waits for its answer.
async function mountedWithBackgroundCheck(stored = updateState()) {
  backend.answer("get_app_update_state", { ok: stored });
  const view = render(<Harness />);
  await advance(5000);
  expect(backend.waiting("check_app_update")).toBe(1);
  return view;
}

// A check that found 0.31.0 and the prompt open.
async function offered() {
  await mountedWithBackgroundCheck();
  await settle("check_app_update", { ok: availableState() });
  expect(prompt()).not.toBeNull();
}

describe("the background check", () => {
  it("reads the state at mount and checks silently 5,000 ms later", async () => {
    backend.answer("get_app_update_state", { ok: updateState({ phase: "cancelled", canInstall: true }) });
    render(<Harness />);
    await advance(0);
    expect(backend.names()).toEqual(["get_app_update_state"]);
    expect(within(panel()).getByText("0.30.1")).toBeTruthy();
    await advance(4999);
    expect(backend.names()).toEqual(["get_app_update_state"]);
    await advance(1);
    expect(backend.calls.at(-1)).toEqual({ name: "check_app_update", args: { background: true } });
    expect(within(panel()).getByText("正在连接控制中心并检查更新…")).toBeTruthy();
  });

  it.each<[string, boolean, ReturnType<typeof updateState>]>([
    ["available", true, availableState()],
    ["skipped", false, availableState({ phase: "skipped", status: "已按你的选择跳过版本 0.31.0", canInstall: false })],
    ["noUpdate", false, updateState({ phase: "noUpdate", status: "当前已是最新版本：0.30.1" })],
    ["failed", false, updateState({ phase: "failed", status: "暂时无法检查更新，寄单匣其他功能可正常使用", error: "x" })],
  ])("answering %s opens the prompt: %s, and shows no message", async (_phase, open, answer) => {
    await mountedWithBackgroundCheck();
    await settle("check_app_update", { ok: answer });
    expect(prompt() !== null).toBe(open);
    expect(messages).toEqual([]);
  });

  it("stays silent when reading the state or checking fails", async () => {
    backend.answer("get_app_update_state", { error: "boom" });
    render(<Harness />);
    await advance(5000);
    await settle("check_app_update", { error: "无法连接可信更新服务：timeout" });
    expect(messages).toEqual([]);
    expect(prompt()).toBeNull();
    expect(within(panel()).queryByText("正在连接控制中心并检查更新…")).toBeNull();
  });

  it("does nothing outside the desktop application, and says so for a check asked for", async () => {
    backend.uninstall();
    render(<Harness enabled={false} />);
    await advance(10_000);
    expect(backend.calls).toEqual([]);
    await click(screen.getByRole("button", { name: "检查更新" }));
    expect(messages).toEqual(["请在桌面应用中检查更新。"]);
  });

  it("never checks once the view is gone, and ignores an answer that arrives after", async () => {
    backend.answer("get_app_update_state", { ok: updateState() });
    const early = render(<Harness />);
    await advance(4000);
    early.unmount();
    await advance(5000);
    expect(backend.names()).toEqual(["get_app_update_state"]);

    const late = await mountedWithBackgroundCheck();
    late.unmount();
    await settle("check_app_update", { ok: availableState() });
    expect(messages).toEqual([]);
  });
});

describe("a check asked for in the settings panel", () => {
  it.each<[string, { ok: unknown } | { error: unknown }, string | null, boolean]>([
    ["up to date without a status", { ok: updateState({ phase: "noUpdate" }) }, "当前已是最新版本：0.30.1", false],
    ["a rejected manifest", { ok: updateState({ phase: "failed", status: "更新失败：更新安装包地址不是 HTTPS，已拒绝下载", error: "e" }) },
      "更新失败：更新安装包地址不是 HTTPS，已拒绝下载", false],
    // The back end's sentence is shown as it is, even when it carries an account code.
    ["a failed command", { error: "无法连接可信更新服务：HTTP 401 unauthorized" }, "无法连接可信更新服务：HTTP 401 unauthorized", false],
    ["an offer", { ok: availableState() }, null, true],
  ])("%s", async (_name, reply, message, open) => {
    backend.answer("get_app_update_state", { ok: updateState() });
    render(<Harness />);
    await click(within(panel()).getByRole("button", { name: "检查更新" }));
    expect(backend.calls.at(-1)).toEqual({ name: "check_app_update", args: { background: false } });
    expect((within(panel()).getByRole("button", { name: "检查更新" }) as HTMLButtonElement).disabled).toBe(true);
    await settle("check_app_update", reply);
    expect(messages).toEqual(message === null ? [] : [message]);
    expect(prompt() !== null).toBe(open);
    expect((within(panel()).getByRole("button", { name: "检查更新" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the prompt", () => {
  it("closes for 稍后, the close button and the backdrop, without any command", async () => {
    await offered();
    const before = backend.calls.length;
    fireEvent.click(within(prompt()!).getByRole("button", { name: "稍后" }));
    expect(prompt()).toBeNull();
    await click(within(panel()).getByRole("button", { name: "检查更新" }));
    await settle("check_app_update", { ok: availableState() });
    fireEvent.click(within(prompt()!).getByRole("button", { name: "关闭" }));
    expect(prompt()).toBeNull();
    await click(within(panel()).getByRole("button", { name: "检查更新" }));
    await settle("check_app_update", { ok: availableState() });
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(prompt()).toBeNull();
    expect(backend.names().slice(before)).toEqual(["check_app_update", "check_app_update"]);
  });

  it("skips the version and reports the record's status", async () => {
    await offered();
    await click(within(prompt()!).getByRole("button", { name: "跳过此版本" }));
    expect(prompt()).not.toBeNull();
    await settle("skip_app_update_version", {
      ok: availableState({ phase: "skipped", status: "已跳过此版本：0.31.0", skippedVersion: "0.31.0", canInstall: false }),
    });
    expect(prompt()).toBeNull();
    expect(messages).toEqual(["已跳过此版本：0.31.0"]);
  });

  it("keeps the prompt open and reports a refused skip", async () => {
    await offered();
    await click(within(prompt()!).getByRole("button", { name: "跳过此版本" }));
    await settle("skip_app_update_version", { error: "当前没有可跳过的新版本" });
    expect(messages).toEqual(["当前没有可跳过的新版本"]);
    expect(prompt()).not.toBeNull();
  });

  it("saves the workbench before the installation starts and hides while it runs", async () => {
    let saved!: () => void;
    const onBeforeInstall = vi.fn(() => new Promise<void>((resolve) => (saved = resolve)));
    backend.answer("get_app_update_state", { ok: updateState() });
    render(<Harness onBeforeInstall={onBeforeInstall} />);
    await advance(5000);
    await settle("check_app_update", { ok: availableState() });
    await click(within(prompt()!).getByRole("button", { name: "现在更新" }));
    expect(prompt()).toBeNull();
    expect(onBeforeInstall).toHaveBeenCalledTimes(1);
    expect(notice()!.textContent).toContain("正在准备下载寄单匣 0.31.0…");
    expect(backend.names()).not.toContain("install_app_update");
    await act(async () => saved());
    expect(backend.names()).toContain("install_app_update");
    expect(backend.calls.at(-1)!.args).toEqual({ onEvent: { __channel: 1 } });
  });
});

describe("an installation", () => {
  async function installing() {
    await offered();
    await click(within(prompt()!).getByRole("button", { name: "现在更新" }));
    expect(backend.waiting("install_app_update")).toBe(1);
  }

  it("follows the channel in the notice and in the panel alike", async () => {
    await installing();
    await emit({ event: "Started", data: { contentLength: 2048 } });
    await emit({ event: "Progress", data: { chunkLength: 512, downloaded: 512 } });
    expect(notice()!.textContent).toBe("正在更新正在下载软件更新…已下载 512 B / 2.0 KB\u300025%取消下载");
    expect(panel().querySelector(".update-running")!.textContent).toBe("正在下载软件更新…\u300025%已下载 512 B / 2.0 KB取消下载");
    for (const bar of screen.getAllByRole("progressbar")) expect(bar.getAttribute("aria-valuenow")).toBe("25");
    await emit({ event: "Downloaded" });
    expect(screen.queryAllByRole("button", { name: "取消下载" })).toHaveLength(0);
  });

  it("starts once while one runs, and offers no second start anywhere", async () => {
    await installing();
    await act(async () => {
      void controller.install();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(backend.waiting("install_app_update")).toBe(1);
    expect(prompt()).toBeNull();
    expect(within(panel()).queryByRole("button", { name: "现在更新" })).toBeNull();
    expect((within(panel()).getByRole("button", { name: "检查更新" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("stays in the notice headed 更新未完成 after a failure and offers 重新下载", async () => {
    const busy = "正在处理：订单中心保存。请等待当前操作完成后再更新。";
    await installing();
    await emit({ event: "Failed", data: { message: busy } });
    await settle("install_app_update", { error: busy });
    expect(notice()!.textContent).toBe(`更新未完成${busy}`);
    expect(within(panel()).getByRole("alert").textContent).toBe(`${busy}重新下载`);
    expect(messages).toEqual([busy]);

    // A later check that offers again does not open the prompt over the failure; the panel shows
    // the offer and the failure together.
    await click(within(panel()).getByRole("button", { name: "检查更新" }));
    await settle("check_app_update", { ok: availableState() });
    expect(prompt()).toBeNull();
    expect(within(panel()).getByRole("region", { name: "新版本" })).toBeTruthy();
    expect(within(panel()).getByRole("alert")).toBeTruthy();

    await click(within(panel()).getByRole("button", { name: "重新下载" }));
    expect(backend.waiting("install_app_update")).toBe(1);
    expect(notice()!.textContent).toContain("正在准备下载寄单匣 0.31.0…");
  });

  it("goes idle when the back end reports the cancellation, and reads the state again", async () => {
    await installing();
    backend.answer("get_app_update_state", { ok: availableState({ phase: "interrupted", status: "已取消更新下载，当前版本和用户数据未受影响" }) });
    await emit({ event: "Cancelled" });
    await settle("install_app_update", { error: "已取消更新下载，当前版本和用户数据未受影响" });
    expect(notice()).toBeNull();
    expect(messages).toEqual(["已取消更新下载，当前版本和用户数据未受影响"]);
    expect(backend.names().filter((name) => name === "get_app_update_state")).toHaveLength(2);
    expect((within(panel()).getByRole("button", { name: "检查更新" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("is cancelled from the notice, after which a new one may start at once", async () => {
    await installing();
    await emit({ event: "Started", data: { contentLength: 2048 } });
    await click(within(notice()!).getByRole("button", { name: "取消下载" }));
    expect(notice()!.textContent).toBe("正在更新正在取消更新下载…");
    await settle("cancel_app_update_download", {
      ok: availableState({ phase: "cancelled", status: "已取消更新下载，当前版本和用户数据未受影响" }),
    });
    expect(notice()).toBeNull();
    expect(messages).toEqual(["已取消更新下载，当前版本和用户数据未受影响"]);

    // Started again before the first installation has answered: its late answer must not wipe
    // out the second one's progress.
    await click(within(panel()).getByRole("button", { name: "检查更新" }));
    await settle("check_app_update", { ok: availableState() });
    await click(within(prompt()!).getByRole("button", { name: "现在更新" }));
    expect(backend.waiting("install_app_update")).toBe(2);
    await emit({ event: "Started", data: { contentLength: 4096 } });
    await settle("install_app_update", { error: "已取消更新下载，当前版本和用户数据未受影响" });
    expect(notice()!.textContent).toContain("正在下载软件更新…");
  });

  it("shows a failed cancel as a failure", async () => {
    await installing();
    await click(within(notice()!).getByRole("button", { name: "取消下载" }));
    await settle("cancel_app_update_download", { error: "更新状态写入失败：磁盘已满" });
    expect(notice()!.textContent).toBe("更新未完成更新状态写入失败：磁盘已满");
    expect(messages).toEqual(["更新状态写入失败：磁盘已满"]);
  });
});
