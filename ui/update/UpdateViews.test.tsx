import { fireEvent, render, screen, within } from "@testing-library/react";
import { AboutSection } from "./AboutSection";
import { availableState, updateState } from "./fakeUpdateBackend";
import { UpdatePanel, type UpdatePanelProps } from "./UpdatePanel";
import { UpdateProgressNotice } from "./UpdateProgressNotice";
import { UpdatePrompt } from "./UpdatePrompt";
import { applyUpdateEvent, IDLE_ACTIVITY, type UpdateActivity } from "./updateState";

// 1 KB of 2 KB downloaded.
const halfway: UpdateActivity = {
  active: true,
  status: "正在下载软件更新…",
  progress: 0.5,
  downloadedBytes: 1024,
  totalBytes: 2048,
  canCancel: true,
  failed: false,
};

describe("UpdateProgressNotice after each event", () => {
  const bar = () => screen.queryByRole("progressbar")?.getAttribute("aria-valuenow") ?? null;
  const cancel = () => screen.queryByRole("button", { name: "取消下载" }) !== null;

  it.each<[string, unknown, string | null, string | null, boolean]>([
    ["Started", { event: "Started", data: { contentLength: 4096 } },
      "正在更新正在下载软件更新…已下载 1.0 KB / 4.0 KB\u300050%", "50", true],
    ["Progress", { event: "Progress", data: { chunkLength: 512, downloaded: 1536 } },
      "正在更新正在下载软件更新…已下载 1.5 KB / 2.0 KB\u300075%", "75", true],
    ["Retrying", { event: "Retrying", data: { attempt: 3, maxAttempts: 3, message: "reset" } },
      "正在更新下载中断，正在进行第 3 / 3 次安全重试…", null, true],
    ["Downloaded", { event: "Downloaded" },
      "正在更新下载完成，正在验证更新签名和文件完整性…已下载 1.0 KB / 2.0 KB\u3000100%", "100", false],
    ["Verified", { event: "Verified", data: { sha256: "0".repeat(64) } },
      "正在更新签名和 SHA-256 校验通过，正在准备安装…已下载 1.0 KB / 2.0 KB\u3000100%", "100", false],
    ["Preparing", { event: "Preparing" },
      "正在更新正在准备安装，本地数据不会被删除…已下载 1.0 KB / 2.0 KB\u3000100%", "100", false],
    ["Installing", { event: "Installing" },
      "正在更新正在安装，寄单匣将自动重启…已下载 1.0 KB / 2.0 KB\u3000100%", "100", false],
    ["Failed", { event: "Failed", data: { message: "更新下载连续 3 次失败，可稍后直接重试：reset" } },
      "更新未完成更新下载连续 3 次失败，可稍后直接重试：reset已下载 1.0 KB / 2.0 KB\u300050%", "50", false],
    ["Cancelled", { event: "Cancelled" }, null, null, false],
  ])("%s", (_kind, event, text, percent, cancellable) => {
    render(<UpdateProgressNotice activity={applyUpdateEvent(halfway, event)} onCancel={() => {}} />);
    const notice = screen.queryByRole("status");
    expect(notice?.textContent ?? null).toBe(text === null ? null : text + (cancellable ? "取消下载" : ""));
    expect(bar()).toBe(percent);
    expect(cancel()).toBe(cancellable);
  });

  it("leaves out the total when it is unknown and the percentage while nothing is known", () => {
    render(<UpdateProgressNotice activity={{ ...halfway, totalBytes: null, progress: 0 }} onCancel={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe("正在更新正在下载软件更新…已下载 1.0 KB取消下载");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("cancels through its button, and shows nothing while idle or without a status", () => {
    const onCancel = vi.fn();
    const view = render(<UpdateProgressNotice activity={halfway} onCancel={onCancel} />);
    fireEvent.click(screen.getByRole("button", { name: "取消下载" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.rerender(<UpdateProgressNotice activity={IDLE_ACTIVITY} onCancel={onCancel} />);
    expect(screen.queryByRole("status")).toBeNull();
    view.rerender(<UpdateProgressNotice activity={{ ...halfway, status: "" }} onCancel={onCancel} />);
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("UpdatePrompt", () => {
  const open = (state: Parameters<typeof UpdatePrompt>[0]["state"]) =>
    render(<UpdatePrompt open state={state} onSkip={() => {}} onLater={() => {}} onInstall={() => {}} />);
  const dialog = () => screen.getByRole("dialog", { name: "发现新版本" });

  it("names both versions, shows the notes one paragraph per line and the package size", () => {
    open(availableState());
    expect(dialog().querySelector(".update-prompt-versions")!.textContent).toBe("当前版本 0.30.1，新版本 0.31.0");
    expect(within(dialog()).getByRole("heading", { name: "砚舟·寄单匣 0.31.0" })).toBeTruthy();
    const notes = [...dialog().querySelectorAll(".update-release-notes p")].map((p) => p.textContent);
    expect(notes).toEqual(["修复导出", "\u00a0", "新增面单模板"]);
    expect(within(dialog()).getByText("安装包大小：2.0 MB")).toBeTruthy();
  });

  it("falls back to display versions, default notes and no size line", () => {
    open(availableState({ currentVersion: "", targetVersion: "", releaseNotes: "", totalBytes: 0 }));
    expect(dialog().querySelector(".update-prompt-versions")!.textContent).toBe("当前版本 0.30，新版本 0.31");
    expect(dialog().querySelector(".update-release-notes")!.textContent).toBe("本次更新包含稳定性改进。");
    expect(dialog().textContent).not.toContain("安装包大小");
  });
});

describe("UpdatePanel", () => {
  function panel(overrides: Partial<UpdatePanelProps> = {}) {
    const props: UpdatePanelProps = {
      state: availableState(),
      activity: IDLE_ACTIVITY,
      checking: false,
      controlCenterReachable: true,
      onCheck: vi.fn(),
      onInstall: vi.fn(),
      onCancel: vi.fn(),
      onSkip: vi.fn(),
      ...overrides,
    };
    const view = render(<UpdatePanel {...props} />);
    return { props, view, facts: () => view.container.querySelector(".settings-facts")!.textContent };
  }
  const offer = () => screen.queryByRole("region", { name: "新版本" });
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  it.each<[string, Partial<UpdatePanelProps>, string]>([
    ["an offer with its build", {}, "当前版本0.30.1控制中心正常最新版本0.31.0（构建 3100）"],
    ["an unreachable control center, no target", { state: updateState(), controlCenterReachable: false }, "当前版本0.30.1控制中心暂不可连接"],
    ["a target without build number", { state: availableState({ targetBuildNumber: 0 }) }, "当前版本0.30.1控制中心正常最新版本0.31.0"],
    ["no state yet", { state: null }, "当前版本—控制中心正常"],
  ])("lists %s", (_name, overrides, text) => {
    expect(panel(overrides).facts()).toBe(text);
  });

  it("offers the new version with its size, and 稍后 hides the offer until the next check", () => {
    const { props } = panel({ state: availableState({ totalBytes: 0 }) });
    expect(offer()!.textContent).toContain("发现新版本 0.31.0");
    expect(offer()!.textContent).toContain("安装包大小：—");
    fireEvent.click(button("现在更新"));
    expect(props.onInstall).toHaveBeenCalledTimes(1);
    fireEvent.click(button("跳过此版本"));
    expect(props.onSkip).toHaveBeenCalledTimes(1);
    fireEvent.click(button("稍后"));
    expect(offer()).toBeNull();
    fireEvent.click(button("检查更新"));
    expect(props.onCheck).toHaveBeenCalledTimes(1);
    expect(offer()).not.toBeNull();
  });

  it.each<[string, Partial<UpdatePanelProps>, string | null]>([
    ["checking", { checking: true, state: updateState({ phase: "noUpdate" }) }, "正在连接控制中心并检查更新…"],
    ["up to date", { state: updateState({ phase: "noUpdate" }) }, "当前已是最新版本：0.30.1"],
    ["verified", { state: availableState({ phase: "verified" }) }, "签名和 SHA-256 校验通过。"],
    ["verified while running", { state: availableState({ phase: "verified" }), activity: halfway }, null],
  ])("says the phase: %s", (_name, overrides, line) => {
    const { view } = panel(overrides);
    const lines = [...view.container.querySelectorAll(".update-status-line, .update-verified")].map((p) => p.textContent);
    expect(lines.filter((text) => text !== "正在下载软件更新…\u300050%")).toEqual(line === null ? [] : [line]);
  });

  it.each<[string, boolean, Partial<UpdatePanelProps>]>([
    ["idle", false, {}],
    ["checking", true, { checking: true }],
    ["running", true, { activity: halfway }],
    ["failed", false, { activity: { ...halfway, failed: true, canCancel: false } }],
  ])("检查更新 while %s is disabled: %s", (_name, disabled, overrides) => {
    panel(overrides);
    expect(button("检查更新").disabled).toBe(disabled);
  });

  it("shows a running download with its figures in place of the offer", () => {
    const { props } = panel({ activity: halfway });
    expect(offer()).toBeNull();
    expect(screen.getByRole("region", { name: "更新进度" }).textContent).toBe(
      "正在下载软件更新…\u300050%已下载 1.0 KB / 2.0 KB取消下载",
    );
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    fireEvent.click(button("取消下载"));
    expect(props.onCancel).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Partial<UpdatePanelProps>, string, string]>([
    ["a failed installation", { activity: { ...halfway, failed: true, status: "更新签名验证失败，已拒绝安装：bad" } },
      "更新签名验证失败，已拒绝安装：bad", "重新下载"],
    ["a failed phase with its error", { state: updateState({ phase: "failed", status: "更新失败：坏", error: "坏" }) }, "坏", "重新检查"],
    ["a failed phase with only a status", { state: updateState({ phase: "failed", status: "暂时无法检查更新，寄单匣其他功能可正常使用" }) },
      "暂时无法检查更新，寄单匣其他功能可正常使用", "重新检查"],
    ["a failed phase with no text", { state: updateState({ phase: "failed" }) }, "更新失败。", "重新检查"],
  ])("reports %s", (_name, overrides, text, action) => {
    const { props } = panel(overrides);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(text + action);
    fireEvent.click(within(alert).getByRole("button", { name: action }));
    expect(action === "重新下载" ? props.onInstall : props.onCheck).toHaveBeenCalledTimes(1);
  });
});

describe("AboutSection", () => {
  it("shows the version and the division data, with a plain check button without the panel", () => {
    const onCheckUpdate = vi.fn();
    render(<AboutSection onCheckUpdate={onCheckUpdate} account={{}} />);
    const facts = document.querySelector(".settings-facts")!.textContent;
    expect(facts).toBe("版本0.30.1行政区划数据2023-06-30数据来源民政部国家地名信息库Git commit构建时注入");
    fireEvent.click(screen.getByRole("button", { name: "检查更新" }));
    expect(onCheckUpdate).toHaveBeenCalledTimes(1);
  });

  it("hands the account's reachability to the panel", () => {
    render(
      <AboutSection
        account={{ controlCenterReachable: true }}
        update={{
          state: updateState(),
          activity: IDLE_ACTIVITY,
          checking: false,
          onCheck: () => {},
          onInstall: () => {},
          onCancel: () => {},
          onSkip: () => {},
        }}
      />,
    );
    expect(document.querySelectorAll(".settings-facts")[1].textContent).toBe("当前版本0.30.1控制中心正常");
  });
});
