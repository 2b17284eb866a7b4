import "fake-indexeddb/auto";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { forgetProfileAnswers } from "../account/account";
import { installFakeAccountBackend } from "../account/fakeAccountBackend";
import { installFakeBridge, type Answer } from "../lib/fakeBridge";
import { App } from "./App";
import { StartingFrame, type StartingRequests } from "./StartingFrame";

const installBridge = (answers: Record<string, Answer>) => installFakeBridge({ answers });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
  forgetProfileAnswers();
  delete window.__PARCELORY_BRIDGE__;
});

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

const status = () => screen.getByRole("status", { name: "操作消息" }).textContent;

// The AI state's own start-up calls (key presence, gateway), beside the root's strands.
const isAiCommand = (name: string) =>
  ["has_ai_api_key", "ai_gateway_ping", "get_ai_gateway_config", "get_ai_wallet", "sync_ai_usage"].includes(name);

describe("App outside the desktop application", () => {
  it("starts on the parser page, ready, without calling the back end, and stores the general record", async () => {
    render(<App />);
    await flush();
    expect(document.querySelector(".nav-item.active")!.textContent).toBe("地址处理");
    expect(status()).toBe("就绪。规则识别完全离线。");
    expect(JSON.parse(localStorage.getItem("parcelory_general_v2")!)).toMatchObject({
      filenamePattern: "{date}-{customer}-{boxes}箱",
      oneBoxPerRow: true,
    });
  });

  it("shows another page and the settings page, which opens on the remembered section", async () => {
    localStorage.setItem("velto_settings_section_v1", '"data"');
    render(<App />);
    fireEvent.click(screen.getByRole("button", { name: "财务中心" }));
    expect(screen.getByRole("region", { name: "财务中心" }).textContent).toContain("只在本机 history.db 计算");
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    expect(document.querySelector(".settings-page-panel:not([hidden])")!.getAttribute("data-section")).toBe("data");
    expect(screen.getByText("仅桌面应用可用")).toBeTruthy();
    expect((screen.getByRole("button", { name: "导出本地备份" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("keeps the window usable and says so once when the general record cannot be stored", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    render(<App />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("switch", { name: "导出后定位文件" }));
    expect((screen.getByRole("switch", { name: "导出后定位文件" }) as HTMLInputElement).checked).toBe(false);
    expect(document.querySelector(".settings-message")!.textContent).toBe(
      "!本机设置保存失败：quota；本次修改仅在本次运行中有效。",
    );
  });

  it("opens the account dialog from the sidebar card and the AI usage dialog", () => {
    render(<App />);
    fireEvent.click(screen.getByRole("button", { name: "账号设置" }));
    const dialog = screen.getByRole("dialog", { name: "寄单匣账号" });
    expect(within(dialog).getByText("设备 ID：正在生成…")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByTitle("查看 DeepSeek API 余额与 Token 用量"));
    const usage = screen.getByRole("dialog", { name: "AI 积分与 Token 用量" });
    expect(usage.textContent).toContain("调用明细（当前视图 0 次）");
    expect(usage.textContent).toContain("当前视图没有记录。");
  });
});

describe("the starting frame", () => {
  // Clicks in the frame shown while the division dataset loads, then the root that replaces it.
  const cases: Array<[string, () => void, () => void]> = [
    ["nothing", () => {}, () => expect(status()).toBe("就绪。规则识别完全离线。")],
    [
      "another page",
      () => fireEvent.click(screen.getByRole("button", { name: "财务中心" })),
      () => expect(screen.getByRole("region", { name: "财务中心" }).textContent).toContain("只在本机 history.db 计算"),
    ],
    [
      "the account dialog",
      () => fireEvent.click(screen.getByRole("button", { name: "账号设置" })),
      () => expect(screen.getByRole("dialog", { name: "寄单匣账号" })).toBeTruthy(),
    ],
    [
      "the AI usage dialog",
      () => fireEvent.click(screen.getByTitle("查看 DeepSeek API 余额与 Token 用量")),
      () => expect(screen.getByRole("dialog", { name: "AI 积分与 Token 用量" })).toBeTruthy(),
    ],
  ];
  it.each(cases)("shows the ready frame and hands %s on to the root", async (_name, click, expectShown) => {
    let requests: StartingRequests | undefined;
    const frame = render(<StartingFrame onRequests={(next) => (requests = next)} />);
    expect(document.querySelector(".nav-item.active")!.textContent).toBe("地址处理");
    expect(status()).toBe("就绪。规则识别完全离线。");
    click();
    frame.unmount();
    render(<App starting={requests} />);
    await flush();
    expectShown();
  });
});

describe("App in the desktop application", () => {
  it("reads the database path, restores the saved workspace and then autosaves", async () => {
    const bridge = installBridge({
      set_app_update_guard: { ok: null },
      get_device_id: { ok: "0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11" },
      history_database_path: { ok: "/data/parcelory/history.db" },
      team_config_pending: { ok: null },
      workspace_load: {
        ok: { sourceText: "张三 13800000000", records: [], mode: "rule", accumulate: false, oneBoxPerRow: true, sessionId: "s1", defaultSenderId: "" },
      },
      workspace_save: { ok: null },
      history_migrate_legacy: { ok: false },
      migrate_customer_snapshots: { ok: null },
    });
    render(<App />);
    await flush();
    expect(status()).toBe("已恢复上次未完成的工作台。");
    // The parser page's own SKU and team reads, the AI state's calls and the auto-capture state
    // sent to the overlays are no start-up strands.
    const started = bridge.names.filter(
      (n) =>
        n !== "set_app_update_guard" &&
        n !== "get_app_update_state" &&
        n !== "warehouse_list_skus" &&
        n !== "team_identity_state" &&
        n !== "shell:event.emit_to" &&
        !isAiCommand(n),
    );
    expect(started.filter((n) => n.includes("migrate") || n === "workspace_load")).toEqual([
      "history_migrate_legacy",
      "migrate_customer_snapshots",
      "workspace_load",
    ]);
    expect(started.filter((n) => !n.includes("migrate"))).toEqual([
      "shell:event.listen",
      "get_device_id",
      "history_database_path",
      "team_config_pending",
      "team_current_origin",
      "workspace_load",
    ]);
    // The close guard holds the window's close requests.
    expect(bridge.argsOf("shell:event.listen")).toEqual([{ event: "window-close-requested" }]);
    // Each busy key comes from the part that is busy.
    expect(bridge.argsOf("set_app_update_guard")).toEqual([
      { key: "地址识别", active: false },
      { key: "订单中心保存", active: false },
      { key: "导出文件写入", active: false },
      { key: "团队协作", active: false },
    ]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(400);
    });
    expect(bridge.argsOf("workspace_save")).toHaveLength(1);
    expect(bridge.argsOf("workspace_save")[0]).toMatchObject({ workspace: { sourceText: "张三 13800000000", accumulate: true, sessionId: "s1" } });
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("button", { name: "本地数据与备份" }));
    expect(screen.getByText("/data/parcelory/history.db")).toBeTruthy();
    const dataPanel = document.querySelector(".settings-page-panel[data-section='data']")!;
    expect(dataPanel.textContent).toContain("0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11");
  });

  it("does not autosave before the restore has answered", async () => {
    const bridge = installBridge({
      set_app_update_guard: { ok: null },
      get_device_id: { ok: "id" },
      history_database_path: { ok: "/db" },
      workspace_load: { pending: true },
      workspace_save: { ok: null },
    });
    render(<App />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(bridge.names).not.toContain("workspace_save");
  });

  it("goes on after a failed strand and becomes ready", async () => {
    const bridge = installBridge({
      set_app_update_guard: { error: "guard" },
      get_device_id: { error: "无法定位应用数据目录" },
      history_database_path: { ok: "/db" },
      workspace_load: { error: "恢复工作台任务异常" },
      workspace_save: { ok: null },
    });
    render(<App />);
    await flush();
    expect(["桌面服务初始化失败：无法定位应用数据目录", "工作台自动恢复失败：恢复工作台任务异常"]).toContain(status());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(400);
    });
    expect(bridge.argsOf("workspace_save")[0]).toMatchObject({ workspace: { sourceText: "", records: [], sessionId: "" } });
  });

  it("reports each way of choosing the default export directory", async () => {
    const bridge = installBridge({
      set_app_update_guard: { ok: null },
      get_device_id: { ok: "id" },
      history_database_path: { ok: "/db" },
      workspace_load: { ok: null },
      workspace_save: { ok: null },
      select_export_directory: { ok: null },
    });
    render(<App />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("button", { name: "通用" }));
    const message = () => document.querySelector(".settings-message")!.textContent;
    fireEvent.click(screen.getByRole("button", { name: "选择目录" }));
    await flush();
    expect(message()).toContain("已取消选择默认导出目录。");
    bridge.answer("select_export_directory", { ok: "/home/u/导出" });
    fireEvent.click(screen.getByRole("button", { name: "选择目录" }));
    await flush();
    expect(message()).toContain("默认导出目录已设置为：/home/u/导出");
    expect((screen.getByLabelText("默认导出目录") as HTMLInputElement).value).toBe("/home/u/导出");
    bridge.answer("select_export_directory", { error: "unauthorized" });
    fireEvent.click(screen.getByRole("button", { name: "选择目录" }));
    await flush();
    expect(message()).toContain("选择默认导出目录失败：登录状态已失效，请重新登录。");
  });

  it("offers an update found 5 s after start and saves the workbench before installing it", async () => {
    const state = {
      phase: "idle", status: "", error: "", currentVersion: "0.30.1", displayVersion: "0.30", buildNumber: 3001,
      targetVersion: "", targetDisplayVersion: "", targetBuildNumber: 0, releaseNotes: "", totalBytes: null,
      downloadedBytes: 0, progress: 0, canInstall: false, canCancel: false, skippedVersion: "", previousVersion: "",
    };
    const offer = { ...state, phase: "available", targetVersion: "0.31.0", targetDisplayVersion: "0.31", targetBuildNumber: 3100, totalBytes: 1024, canInstall: true };
    const bridge = installBridge({
      set_app_update_guard: { ok: null },
      get_device_id: { ok: "id" },
      history_database_path: { ok: "/db" },
      workspace_load: { ok: { sourceText: "张三 13800000000", records: [], mode: "rule", accumulate: false, oneBoxPerRow: true, sessionId: "s1", defaultSenderId: "" } },
      workspace_save: { ok: null },
      get_app_update_state: { ok: state },
      check_app_update: { ok: offer },
      install_app_update: { pending: true },
    });
    render(<App />);
    await flush();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(400);
    });
    expect(bridge.argsOf("workspace_save")).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(4599);
    });
    expect(bridge.names).not.toContain("check_app_update");
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(bridge.argsOf("check_app_update")).toEqual([{ background: true }]);
    const prompt = screen.getByRole("dialog", { name: "发现新版本" });
    await act(async () => {
      fireEvent.click(within(prompt).getByRole("button", { name: "现在更新" }));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(bridge.names.slice(-2)).toEqual(["workspace_save", "install_app_update"]);
    expect(bridge.argsOf("workspace_save")).toHaveLength(2);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("正在准备下载寄单匣 0.31.0…")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("button", { name: "关于与更新" }));
    const about = document.querySelector(".settings-page-panel[data-section='about']")!;
    expect(about.querySelector(".update-running")!.textContent).toContain("正在准备下载寄单匣 0.31.0…");
  });
});

describe("App and the account", () => {
  // The account commands from memory, beside the start-up commands of the root.
  function installBackend() {
    const backend = installFakeAccountBackend("device-7");
    backend.answer("set_app_update_guard", () => null);
    backend.answer("history_database_path", () => "/db");
    backend.answer("workspace_load", () => null);
    backend.answer("workspace_save", () => null);
    backend.answer("history_migrate_legacy", () => true);
    backend.answer("migrate_customer_snapshots", () => null);
    backend.answer("ai_gateway_ping", () => ({}));
    return backend;
  }
  const card = () => document.querySelector<HTMLButtonElement>(".account-card")!;
  const typeInto = (placeholder: string, text: string) =>
    fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value: text } });
  async function settle() {
    for (let i = 0; i < 5; i++) await flush();
  }
  // The account backend's hashing runs in real time: on a loaded machine it outlasts a few turns
  // of the clock, so the steps after it wait, turning the clock, until they see its outcome.
  const eventually = (check: () => void) =>
    vi.waitFor(
      async () => {
        await flush();
        check();
      },
      { timeout: 10_000, interval: 20 },
    );

  it("signs up from the sidebar card; the card, the 账号 section and the gateway ping follow", async () => {
    const backend = installBackend();
    render(<App />);
    await settle();
    expect(card().textContent).toContain("登录 / 注册");
    expect(card().getAttribute("title")).toBe("登录 / 注册");

    fireEvent.click(card());
    typeInto("姓名", "张三");
    typeInto("11 位手机号", "13800000001");
    typeInto("••••••", "123456");
    typeInto("再次输入 6 位安全码", "123456");
    fireEvent.click(screen.getByRole("button", { name: "注册并登录" }));
    await eventually(() => expect(card().querySelector(".account-name")!.textContent).toBe("张三"));

    expect(screen.queryByRole("dialog", { name: "寄单匣账号" })).toBeNull();
    expect(card().querySelector(".account-name")!.textContent).toBe("张三");
    expect(card().querySelector(".avatar")!.textContent).toBe("张");
    expect(card().querySelector(".sync-dot.online")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("button", { name: "账号" }));
    const section = document.querySelector(".settings-page-panel[data-section='account']")!;
    expect(section.textContent).toContain("13800000001");
    expect(section.textContent).toContain("device-7");

    // Signing in pings at once; the periodic ping asks for the phone that is signed in now.
    expect(backend.calls.filter((c) => c.name === "ai_gateway_ping").map((c) => c.args)).toEqual([
      { phone: "13800000001" },
    ]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_800_000);
    });
    expect(backend.calls.filter((c) => c.name === "ai_gateway_ping").map((c) => c.args)).toEqual([
      { phone: "13800000001" },
      { phone: "13800000001" },
    ]);

    fireEvent.click(within(section as HTMLElement).getByRole("button", { name: "账号设置" }));
    fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
    await eventually(() => expect(card().querySelector(".account-name")!.textContent).toBe("登录 / 注册"));
    expect(card().querySelector(".account-name")!.textContent).toBe("登录 / 注册");
    expect(section.textContent).toContain("未登录");
    expect(JSON.parse(localStorage.getItem("parcelory_account_v1")!)).toEqual({ registered: false });
  });

  it("starts with the stored sign-in, shows the server's name on the card and follows a saved profile", async () => {
    const backend = installBackend();
    backend.accounts.set("13800000002", { name: "%E6%9D%8E%E5%9B%9B", pin: "123456", avatar: "" });
    await window.__PARCELORY_BRIDGE__!.invoke("control_login", { phone: "13800000002", securityPin: "123456" });
    localStorage.setItem("parcelory_account_v1", JSON.stringify({ registered: true, phone: "13800000002", name: "店长" }));
    backend.calls.length = 0;

    render(<App />);
    await eventually(() => expect(card().querySelector(".account-name")!.textContent).toBe("李四"));
    const started = backend.calls
      .map((c) => c.name)
      .filter(
        (name) =>
          name !== "set_app_update_guard" &&
          name !== "get_app_update_state" &&
          name !== "warehouse_list_skus" &&
          !name.startsWith("shell:") &&
          !name.includes("migrate") &&
          !name.startsWith("team_") &&
          !isAiCommand(name),
      );
    // The account strand and the history strand run side by side.
    expect(started.slice(0, 4).sort()).toEqual(
      ["get_device_id", "history_database_path", "workspace_load", "control_account_profile"].sort(),
    );
    expect(card().querySelector(".account-name")!.textContent).toBe("李四");
    expect(card().getAttribute("title")).toBe("李四");

    fireEvent.click(card());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "编辑账号资料" }));
    const nameInput = screen.getByRole("textbox", { name: /用户名/ });
    fireEvent.change(nameInput, { target: { value: "王五" } });
    fireEvent.click(screen.getByRole("button", { name: "保存账号资料" }));
    await eventually(() => expect(screen.getByText("账号资料已保存到控制中心。")).toBeTruthy());
    expect(screen.getByText("账号资料已保存到控制中心。")).toBeTruthy();
    expect(card().querySelector(".account-name")!.textContent).toBe("王五");
  });

  it("asks to sign in again when the stored sign-in has no device credential", async () => {
    installBackend();
    localStorage.setItem("parcelory_account_v1", JSON.stringify({ registered: true, phone: "13800000003", name: "赵六" }));
    render(<App />);
    await eventually(() => expect(status()).toBe("登录凭据已升级，请重新登录一次。"));
    expect(card().querySelector(".account-name")!.textContent).toBe("赵六");
    expect(card().querySelector(".sync-dot.online")).toBeNull();
  });
});
