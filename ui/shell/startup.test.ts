import type { AccountState } from "../account/account";
import { forgetProfileAnswers } from "../account/account";
import { installFakeBridge, type RecordedCall } from "../lib/fakeBridge";
import { runStartupStrands, startGatewayPing } from "./startup";

// Every command answers through one function; returns the calls, in order.
function installBridge(answer: (name: string) => Promise<unknown>): RecordedCall[] {
  return installFakeBridge({ unanswered: (name) => answer(name) }).calls;
}

afterEach(() => {
  delete window.__PARCELORY_BRIDGE__;
  vi.useRealTimers();
  localStorage.clear();
  forgetProfileAnswers();
});

function deps(loadWorkspace: () => Promise<unknown>) {
  const events: string[] = [];
  return {
    events,
    setAccount: vi.fn((account: AccountState) =>
      events.push(`account ${account.registered ? account.phone : "signed out"} ${account.deviceId}`),
    ),
    setDataPath: vi.fn((path: string) => events.push(`path ${path}`)),
    setMessage: vi.fn((message: string) => events.push(`message ${message}`)),
    loadWorkspace: vi.fn(loadWorkspace) as never,
    restoreWorkspaceState: vi.fn(() => events.push("restored")),
    setWorkspaceReady: vi.fn(() => events.push("ready")),
  };
}

describe("runStartupStrands", () => {
  it("reads the account and database path, restores the saved workspace, then marks it ready", async () => {
    const steps = installBridge(async (name) =>
      name === "get_device_id" ? "0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11" : "/home/u/.local/share/com.brenmoor.parcelory/parcelory/history.db",
    );
    const d = deps(async () => ({ sourceText: "x", records: [] }));
    await runStartupStrands(d);
    expect(steps.map((s) => s.name)).toEqual(["get_device_id", "history_database_path"]);
    expect(d.events).toEqual([
      "restored",
      "ready",
      "account signed out 0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11",
      "path /home/u/.local/share/com.brenmoor.parcelory/parcelory/history.db",
    ]);
  });

  it.each([
    ["reached", { user_name: "%E5%BC%A0%E4%B8%89", avatar: "" }, "张三", true, undefined],
    ["asking for a new credential", "device_credential_upgrade_required", "店长", false, "登录凭据已升级，请重新登录一次。"],
    ["unreachable", "控制中心请求超时，请检查网络或代理后重试", "店长", false, undefined],
  ])("loads a stored sign-in with the control center %s", async (_, reply, name, reachable, message) => {
    localStorage.setItem("parcelory_account_v1", JSON.stringify({ registered: true, phone: "13800000000", name: "店长" }));
    const steps = installBridge(async (command) => {
      if (command === "get_device_id") return "device-1";
      if (command === "history_database_path") return "/db";
      if (typeof reply === "string") throw reply;
      return reply;
    });
    const d = deps(async () => null);
    await runStartupStrands(d);
    expect(steps.map((s) => s.name)).toEqual(["get_device_id", "history_database_path", "control_account_profile"]);
    expect(steps[2].args).toEqual({ phone: "13800000000", profile: null });
    expect(d.setAccount).toHaveBeenCalledWith(
      expect.objectContaining({ registered: true, phone: "13800000000", name, controlCenterReachable: reachable }),
    );
    expect(d.setDataPath).toHaveBeenCalledWith("/db");
    expect(d.setMessage.mock.calls.map((c) => c[0])).toEqual(message ? [message] : []);
  });

  it("marks the workbench ready when nothing was saved", async () => {
    installBridge(async () => "/db");
    const d = deps(async () => null);
    await runStartupStrands(d);
    expect(d.restoreWorkspaceState).not.toHaveBeenCalled();
    expect(d.setWorkspaceReady).toHaveBeenCalledWith(true);
  });

  it("goes on with every strand when another fails, each failure one message", async () => {
    installBridge(async () => {
      throw "unauthorized";
    });
    const d = deps(async () => {
      throw new Error("恢复工作台任务异常");
    });
    await runStartupStrands(d);
    expect(d.setMessage.mock.calls.map((c) => c[0]).sort()).toEqual(
      ["工作台自动恢复失败：恢复工作台任务异常", "桌面服务初始化失败：登录状态已失效，请重新登录。"].sort(),
    );
    expect(d.setWorkspaceReady).toHaveBeenCalledWith(true);
  });
});

describe("startGatewayPing", () => {
  it("pings now and every 30 minutes from one timer, only with a signed-in phone", async () => {
    vi.useFakeTimers();
    const steps = installBridge(async () => ({ nonce: "n" }));
    let phone = "";
    const stop = startGatewayPing(() => phone);
    expect(steps).toEqual([]);
    phone = "13800000000";
    vi.advanceTimersByTime(1_799_999);
    expect(steps).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(steps).toEqual([{ name: "ai_gateway_ping", args: { phone: "13800000000" } }]);
    vi.advanceTimersByTime(1_800_000);
    expect(steps).toHaveLength(2);
    stop();
    vi.advanceTimersByTime(10_000_000);
    expect(steps).toHaveLength(2);
  });

  it("keeps a failed ping silent", async () => {
    installBridge(async () => {
      throw "network";
    });
    const stop = startGatewayPing(() => "13800000000");
    await Promise.resolve();
    stop();
  });
});
