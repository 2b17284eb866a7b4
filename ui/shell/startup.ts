// The main window's start-up work that talks to the back end: independent strands that report
// their failures as status messages and never stop one another.

import { loadAccountState, type AccountState } from "../account/account";
import {
  migrateCustomerSnapshots,
  migrateLegacyExportHistory,
  readLegacyExportHistory,
  type MigratingCustomer,
} from "../export/historyMigrations";
import type { Workspace } from "../workspace/workspace";
import { invokeCommand } from "../lib/bridge";
import type { TeamOrigin } from "../lib/commands";
import { describeError } from "../lib/errors";

export interface StartupStrandsDeps {
  setAccount: (account: AccountState) => void;
  setDataPath: (path: string) => void;
  setMessage: (message: string) => void;
  loadWorkspace: () => Promise<Workspace | null>;
  restoreWorkspaceState: (workspace: Workspace) => void;
  setWorkspaceReady: (ready: boolean) => void;
  // The customer list as it stands when the migration runs.
  customers: () => readonly MigratingCustomer[];
  setTeamOrigin: (origin: TeamOrigin) => void;
  // Stores team preferences that a configuration import left pending.
  applyPendingPreferences: () => Promise<void>;
}

// The account on this computer (with the device identifier).
async function readAccount(deps: StartupStrandsDeps): Promise<void> {
  try {
    const account = await loadAccountState(false);
    deps.setAccount(account);
    if (account.credentialUpgradeRequired) deps.setMessage("登录凭据已升级，请重新登录一次。");
  } catch (error) {
    deps.setMessage(`桌面服务初始化失败：${describeError(error)}`);
  }
}

// Where the database lives. Read on its own: the data section and its backups need only this, so
// an account that cannot load (a system keyring locked or missing) never takes them away.
async function readDatabasePath(deps: StartupStrandsDeps): Promise<void> {
  try {
    deps.setDataPath(await invokeCommand("history_database_path"));
  } catch (error) {
    deps.setMessage(`桌面服务初始化失败：${describeError(error)}`);
  }
}

// The workbench counts as ready once this has ended, whether it restored anything or not.
async function restoreWorkspace(deps: StartupStrandsDeps): Promise<void> {
  try {
    const workspace = await deps.loadWorkspace();
    if (workspace) deps.restoreWorkspaceState(workspace);
  } catch (error) {
    deps.setMessage(`工作台自动恢复失败：${describeError(error)}`);
  } finally {
    deps.setWorkspaceReady(true);
  }
}

// The stored history is brought up to date before the workspace is read from it: the old export
// summaries, then the customers' codes and names. A failed migration is reported and the next
// step runs anyway; its flag stays unset, so the next start tries again.
async function migrateHistoryThenRestore(deps: StartupStrandsDeps): Promise<void> {
  try {
    await migrateLegacyExportHistory(readLegacyExportHistory());
  } catch (error) {
    deps.setMessage(`旧版导出摘要迁移失败，不影响继续使用：${describeError(error)}`);
  }
  try {
    await migrateCustomerSnapshots(deps.customers());
  } catch (error) {
    deps.setMessage(`旧客户编号与名称补充失败，稳定客户 ID 已保留；下次启动重试：${describeError(error)}`);
  }
  await restoreWorkspace(deps);
}

// Pending team preferences, then the team origin of this workstation, for the operator bar and
// the saves that stamp it: an import may have changed the team.
async function readTeamOrigin(deps: StartupStrandsDeps): Promise<void> {
  try {
    await deps.applyPendingPreferences();
    deps.setTeamOrigin(await invokeCommand("team_current_origin"));
  } catch (error) {
    deps.setMessage(`团队配置恢复失败：${describeError(error)}`);
  }
}

// Starts the strands together; resolves when all have ended. Never rejects.
export async function runStartupStrands(deps: StartupStrandsDeps): Promise<void> {
  await Promise.all([readAccount(deps), readDatabasePath(deps), migrateHistoryThenRestore(deps), readTeamOrigin(deps)]);
}
