import type { AccountState } from "../account/account";
import { forgetProfileAnswers } from "../account/account";
import { installFakeBridge, type RecordedCall } from "../lib/fakeBridge";
import { runStartupStrands } from "./startup";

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
    customers: () => [{ id: "c1", customerCode: "K001", customerAlias: "", name: "王记" }],
    setTeamOrigin: vi.fn(),
    applyPendingPreferences: vi.fn(async () => undefined),
  };
}

describe("runStartupStrands", () => {
  it("reads the account and database path, restores the saved workspace, then marks it ready", async () => {
    const steps = installBridge(async (name) => {
      if (name === "history_migrate_legacy") return true;
      if (name === "migrate_customer_snapshots") return null;
      return name === "get_device_id"
        ? "0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11"
        : "/home/u/.local/share/com.brenmoor.parcelory/parcelory/history.db";
    });
    const d = deps(async () => ({ sourceText: "x", records: [] }));
    await runStartupStrands(d);
    expect(steps.map((s) => s.name)).toEqual([
      "get_device_id",
      "history_database_path",
      "history_migrate_legacy",
      "team_current_origin",
      "migrate_customer_snapshots",
    ]);
    // The strands run side by side; the workspace is restored only after the migrations.
    expect(d.events.filter((e) => e === "restored" || e === "ready")).toEqual(["restored", "ready"]);
    expect(d.events.filter((e) => e !== "restored" && e !== "ready").sort()).toEqual([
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
      if (command === "history_migrate_legacy" || command === "migrate_customer_snapshots") return null;
      if (command === "team_current_origin") return {};
      if (typeof reply === "string") throw reply;
      return reply;
    });
    const d = deps(async () => null);
    await runStartupStrands(d);
    const account = steps.filter(
      (s) => !s.name.startsWith("history_migrate") && !s.name.startsWith("migrate_") && !s.name.startsWith("team_"),
    );
    expect(account.map((s) => s.name)).toEqual(["get_device_id", "history_database_path", "control_account_profile"]);
    expect(account[2].args).toEqual({ phone: "13800000000", profile: null });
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
      [
        "旧版导出摘要迁移失败，不影响继续使用：登录状态已失效，请重新登录。",
        "旧客户编号与名称补充失败，稳定客户 ID 已保留；下次启动重试：登录状态已失效，请重新登录。",
        "工作台自动恢复失败：恢复工作台任务异常",
        "团队配置恢复失败：登录状态已失效，请重新登录。",
        // The account and the database path are read apart, and each failure is its own.
        "桌面服务初始化失败：登录状态已失效，请重新登录。",
        "桌面服务初始化失败：登录状态已失效，请重新登录。",
      ].sort(),
    );
    expect(d.setWorkspaceReady).toHaveBeenCalledWith(true);
  });

  it.each([
    ["the account", "get_device_id", ["path /db"]],
    ["the database path", "history_database_path", ["account signed out 0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11"]],
  ])("sets the other when %s cannot be read", async (_, failing, set) => {
    installBridge(async (name) => {
      if (name === failing) throw "系统安全凭据存储不可用";
      if (name === "get_device_id") return "0b6f6a52-4f3b-4c62-9b57-2d8c1f0e9a11";
      if (name === "history_database_path") return "/db";
      return null;
    });
    const d = deps(async () => null);
    await runStartupStrands(d);
    expect(d.events.filter((e) => e.startsWith("account") || e.startsWith("path"))).toEqual(set);
    expect(d.setMessage.mock.calls.map((c) => c[0])).toEqual(["桌面服务初始化失败：系统安全凭据存储不可用"]);
  });

  it("reads the team origin for the root", async () => {
    const origin = { teamId: "t1", workstationName: "前台电脑", operatorId: "op-1" };
    installBridge(async (name) => (name === "team_current_origin" ? origin : null));
    const d = deps(async () => null);
    await runStartupStrands(d);
    expect(d.setTeamOrigin).toHaveBeenCalledWith(origin);
  });

  it("applies pending team preferences before it reads the origin, and reports a failure", async () => {
    const order: string[] = [];
    installBridge(async (name) => {
      if (name === "team_current_origin") order.push("origin read");
      return name === "team_current_origin" ? { teamId: "t2" } : null;
    });
    const d = deps(async () => null);
    d.applyPendingPreferences.mockImplementation(async () => {
      await Promise.resolve();
      order.push("pending applied");
    });
    await runStartupStrands(d);
    expect(order).toEqual(["pending applied", "origin read"]);
    expect(d.setTeamOrigin).toHaveBeenCalledWith({ teamId: "t2" });

    const failing = deps(async () => null);
    failing.applyPendingPreferences.mockRejectedValueOnce(new Error("匹配规则无效"));
    await runStartupStrands(failing);
    expect(failing.setTeamOrigin).not.toHaveBeenCalled();
    expect(failing.setMessage).toHaveBeenCalledWith("团队配置恢复失败：匹配规则无效");
    expect(failing.events).toContain("ready");
  });

  it("migrates the legacy summaries, then the customers, then restores the workspace", async () => {
    localStorage.setItem(
      "parcelory_export_history_v1",
      JSON.stringify([
        { eventId: "e1", exportedAt: "2024-03-01T08:00:00.000Z", units: 3, fileName: "a.xlsx", outcome: "success", format: "xlsx" },
        { eventId: "e2", exportedAt: "不是日期", units: 1, outcome: "failed", format: "xls" },
      ]),
    );
    const order: string[] = [];
    const steps = installBridge(async (name) => {
      order.push(name);
      if (name === "history_migrate_legacy") return true;
      if (name === "migrate_customer_snapshots") return null;
      return "/db";
    });
    const before = Date.now();
    const d = deps(async () => {
      order.push("workspace_load");
      return null;
    });
    await runStartupStrands(d);
    const mine = order.filter((n) => ["history_migrate_legacy", "migrate_customer_snapshots", "workspace_load"].includes(n));
    expect(mine).toEqual(["history_migrate_legacy", "migrate_customer_snapshots", "workspace_load"]);
    const items = steps.find((s) => s.name === "history_migrate_legacy")!.args.items as Array<Record<string, unknown>>;
    expect(items[0]).toEqual({
      eventId: "e1",
      exportedAtMs: Date.parse("2024-03-01T08:00:00.000Z"),
      units: 3,
      fileName: "a.xlsx",
      outcome: "success",
      format: "xlsx",
    });
    expect(items[1].exportedAtMs).toBeGreaterThanOrEqual(before);
    expect(steps.find((s) => s.name === "migrate_customer_snapshots")!.args).toEqual({
      customers: [{ id: "c1", customerCode: "K001", customerName: "王记" }],
    });
    expect(d.setMessage).not.toHaveBeenCalled();
    expect(d.setWorkspaceReady).toHaveBeenCalledWith(true);
  });

  it("reports a legacy value that is not a list and still runs the rest", async () => {
    localStorage.setItem("parcelory_export_history_v1", JSON.stringify({ eventId: "e1" }));
    const steps = installBridge(async (name) => {
      if (name === "migrate_customer_snapshots") throw "客户 ID 缺失或重复，不能迁移历史";
      return "/db";
    });
    const d = deps(async () => ({ sourceText: "x", records: [] }));
    await runStartupStrands(d);
    expect(steps.map((s) => s.name)).not.toContain("history_migrate_legacy");
    expect(d.setMessage.mock.calls.map((c) => c[0])).toEqual([
      "旧版导出摘要迁移失败，不影响继续使用：旧版导出摘要不是列表",
      "旧客户编号与名称补充失败，稳定客户 ID 已保留；下次启动重试：客户 ID 缺失或重复，不能迁移历史",
    ]);
    expect(d.restoreWorkspaceState).toHaveBeenCalled();
    expect(d.setWorkspaceReady).toHaveBeenCalledWith(true);
  });
});
