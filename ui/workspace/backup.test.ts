import { installFakeBridge, type Answer, type FakeBridge } from "../lib/fakeBridge";
import { invokeCommand } from "../lib/bridge";
import { exportBackup, restoreBackup, RESTORE_CONFIRMATION } from "./backup";

let fake: FakeBridge | undefined;

// The names called, in order.
function installBridge(answers: Record<string, Answer>): string[] {
  fake = installFakeBridge({ answers });
  return fake.names;
}

afterEach(() => fake?.uninstall());

describe("exportBackup", () => {
  it.each<[string, Answer, string]>([
    ["a chosen path", { ok: "/home/u/寄单匣本地备份.velto-backup" }, "本地备份已导出：/home/u/寄单匣本地备份.velto-backup"],
    ["a cancelled dialog", { ok: null }, "已取消导出本地备份。"],
    ["a failure", { error: "备份保存路径无效" }, "本地备份失败：备份保存路径无效"],
  ])("reports %s", async (_name, answer, want) => {
    installBridge({ history_export_backup: answer });
    const setMessage = vi.fn();
    await exportBackup(setMessage);
    expect(setMessage).toHaveBeenCalledWith(want);
  });

  it("says so outside the desktop application", async () => {
    const setMessage = vi.fn();
    await exportBackup(setMessage);
    expect(setMessage).toHaveBeenCalledWith("本地备份失败：此操作需要在桌面应用中完成。");
  });
});

describe("restoreBackup", () => {
  function deps(confirmed: boolean | Error = true) {
    return {
      setMessage: vi.fn(),
      restoreWorkspaceState: vi.fn(),
      refreshHistory: vi.fn(),
      setTeamOrigin: vi.fn(),
      applyPendingPreferences: vi.fn(async () => {
        await invokeCommand("team_config_pending");
      }),
      customers: () => [
        { id: "c1", customerCode: "K001", customerAlias: "王记", name: "王" },
        { id: "c2", customerCode: "", customerAlias: "", name: "李" },
      ],
      confirm: vi.fn(async (message: string) => {
        expect(message).toBe(RESTORE_CONFIRMATION);
        if (confirmed instanceof Error) throw confirmed;
        return confirmed;
      }),
    };
  }

  it("does nothing when the user declines", async () => {
    const names = installBridge({});
    const d = deps(false);
    await restoreBackup(d);
    expect(names).toEqual([]);
    expect(d.setMessage).not.toHaveBeenCalled();
  });

  it("reports a cancelled file dialog and changes nothing", async () => {
    const names = installBridge({ history_restore_backup: { ok: null } });
    const d = deps();
    await restoreBackup(d);
    expect(names).toEqual(["history_restore_backup"]);
    expect(d.setMessage).toHaveBeenCalledWith("已取消恢复本地备份。");
    expect(d.refreshHistory).not.toHaveBeenCalled();
  });

  it("restores the workspace of the backup, refreshes the lists and names the automatic backup", async () => {
    const names = installBridge({
      history_restore_backup: { ok: "/data/恢复前自动备份-1.velto-backup" },
      migrate_customer_snapshots: { ok: null },
      workspace_load: { ok: { sourceText: "旧", records: [{ id: "r1" }], mode: "rule", sessionId: "s" } },
      team_config_pending: { ok: null },
      team_current_origin: { ok: { teamId: "备份里的团队", operatorId: "" } },
    });
    const d = deps();
    await restoreBackup(d);
    expect(names).toEqual([
      "history_restore_backup",
      "migrate_customer_snapshots",
      "workspace_load",
      "team_config_pending",
      "team_current_origin",
    ]);
    expect(d.setTeamOrigin).toHaveBeenCalledWith({ teamId: "备份里的团队", operatorId: "" });
    expect(fake!.argsOf("migrate_customer_snapshots")).toEqual([
      {
        customers: [
          { id: "c1", customerCode: "K001", customerName: "王记" },
          { id: "c2", customerCode: "", customerName: "李" },
        ],
      },
    ]);
    expect(d.restoreWorkspaceState).toHaveBeenCalledWith(expect.objectContaining({ sourceText: "旧" }));
    expect(d.restoreWorkspaceState.mock.calls[0][0].records[0]).toMatchObject({ id: "r1", quantity: "1" });
    expect(d.refreshHistory).toHaveBeenCalled();
    expect(d.setMessage).toHaveBeenLastCalledWith("本地备份已恢复。恢复前的数据保存在：/data/恢复前自动备份-1.velto-backup");
  });

  it("keeps the workbench when the restored database has no workspace", async () => {
    installBridge({
      history_restore_backup: { ok: "/data/a.velto-backup" },
      migrate_customer_snapshots: { ok: null },
      workspace_load: { ok: null },
      team_config_pending: { ok: null },
      team_current_origin: { ok: {} },
    });
    const d = deps();
    await restoreBackup(d);
    expect(d.restoreWorkspaceState).not.toHaveBeenCalled();
    expect(d.refreshHistory).toHaveBeenCalled();
  });

  it.each<[string, Record<string, Answer>]>([
    ["the restore fails", { history_restore_backup: { error: "不是有效的寄单匣备份" } }],
    [
      "the customer migration fails",
      { history_restore_backup: { ok: "/a" }, migrate_customer_snapshots: { error: "不是有效的寄单匣备份" }, workspace_load: { ok: null } },
    ],
    [
      "loading the workspace fails",
      {
        history_restore_backup: { ok: "/a" },
        migrate_customer_snapshots: { ok: null },
        workspace_load: { error: "不是有效的寄单匣备份" },
      },
    ],
    [
      "pending team preferences cannot be applied",
      {
        history_restore_backup: { ok: "/a" },
        migrate_customer_snapshots: { ok: null },
        workspace_load: { ok: null },
        team_config_pending: { error: "不是有效的寄单匣备份" },
        team_current_origin: { ok: {} },
      },
    ],
    [
      "the team origin cannot be read",
      {
        history_restore_backup: { ok: "/a" },
        migrate_customer_snapshots: { ok: null },
        workspace_load: { ok: null },
        team_config_pending: { ok: null },
        team_current_origin: { error: "不是有效的寄单匣备份" },
      },
    ],
  ])("stops and explains when %s", async (name, answers) => {
    const names = installBridge(answers);
    const d = deps();
    await restoreBackup(d);
    expect(d.setMessage).toHaveBeenCalledWith("恢复流程未完全完成，请保留恢复前自动备份。具体原因：不是有效的寄单匣备份");
    expect(d.refreshHistory).not.toHaveBeenCalled();
    if (name === "the customer migration fails") expect(names).not.toContain("workspace_load");
    if (name === "pending team preferences cannot be applied") expect(names).not.toContain("team_current_origin");
  });

  it("reports a confirmation box that cannot be shown", async () => {
    const names = installBridge({});
    const d = deps(new Error("窗口无权使用对话框"));
    await restoreBackup(d);
    expect(names).toEqual([]);
    expect(d.setMessage).toHaveBeenCalledWith("窗口无权使用对话框");
  });
});
