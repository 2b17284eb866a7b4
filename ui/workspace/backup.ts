// Export and restore of the local database backup, started from the settings section
// 本地数据与备份. Every outcome reaches the user as one status message.

import { migrateCustomerSnapshots, type MigratingCustomer } from "../export/historyMigrations";
import { invokeCommand } from "../lib/bridge";
import type { TeamOrigin } from "../lib/commands";
import { confirmDialog } from "../lib/dialogs";
import { describeError } from "../lib/errors";
import { loadWorkspace, type Workspace } from "./workspace";

export const RESTORE_CONFIRMATION =
  "恢复会用备份中的历史和工作台替换当前本地数据库。系统会先自动备份当前数据库。确定继续吗？";

export async function exportBackup(setMessage: (message: string) => void): Promise<void> {
  try {
    const path = await invokeCommand("history_export_backup");
    setMessage(path ? `本地备份已导出：${path}` : "已取消导出本地备份。");
  } catch (error) {
    setMessage(`本地备份失败：${describeError(error)}`);
  }
}

export interface RestoreBackupDeps {
  setMessage: (message: string) => void;
  restoreWorkspaceState: (workspace: Workspace) => void;
  // Makes the history and order lists reload.
  refreshHistory: () => void;
  // The customer list whose codes and names the restored history takes.
  customers: () => readonly MigratingCustomer[];
  // The restored database brings its own team.
  setTeamOrigin: (origin: TeamOrigin) => void;
  // Stores team preferences that the restored database holds pending.
  applyPendingPreferences: () => Promise<void>;
  confirm?: (message: string) => Promise<boolean>;
}

export async function restoreBackup(deps: RestoreBackupDeps): Promise<void> {
  const { setMessage } = deps;
  let confirmed: boolean;
  try {
    confirmed = await (deps.confirm ?? confirmDialog)(RESTORE_CONFIRMATION);
  } catch (error) {
    setMessage(describeError(error));
    return;
  }
  if (!confirmed) return;
  try {
    const autoBackupPath = await invokeCommand("history_restore_backup");
    if (!autoBackupPath) {
      setMessage("已取消恢复本地备份。");
      return;
    }
    // A backup from an older version carries customer ids without codes and names.
    await migrateCustomerSnapshots(deps.customers());
    // When the restored database holds no workspace, the workbench keeps what it has and the next
    // autosave writes it into the restored database.
    const workspace = await loadWorkspace();
    if (workspace) deps.restoreWorkspaceState(workspace);
    await deps.applyPendingPreferences();
    deps.setTeamOrigin(await invokeCommand("team_current_origin"));
    deps.refreshHistory();
    setMessage(`本地备份已恢复。恢复前的数据保存在：${autoBackupPath}`);
  } catch (error) {
    setMessage(`恢复流程未完全完成，请保留恢复前自动备份。具体原因：${describeError(error)}`);
  }
}
