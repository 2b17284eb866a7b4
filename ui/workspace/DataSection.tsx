// The settings section 本地数据与备份: where the database lives, this workstation's identity,
// and the backup actions. Its buttons need the desktop application (a known database path).

import { revealInFileManager } from "../lib/desktopShell";
import { describeError } from "../lib/errors";
import { useWindowState } from "../lib/windowState";
import { exportBackup, restoreBackup } from "./backup";
import { useWindowWorkbench } from "./useWorkbench";

export interface DataSectionProps {
  dataPath: string;
  account: { deviceId?: string };
  onOpenDataDirectory: () => void;
  onExportBackup: () => void;
  onRestoreBackup: () => void;
  onImportTeamData: () => void;
}

export function DataSection(props: DataSectionProps) {
  const disabled = !props.dataPath;
  return (
    <section className="settings-card">
      <h2>数据</h2>
      <p className="settings-card-lead">地址历史数据库只保存在本机。备份不包含 AI Key、设备 Token 或其他系统安全凭据。</p>
      <dl className="settings-facts">
        <dt>本地数据位置</dt>
        <dd>
          <code>{props.dataPath || "仅桌面应用可用"}</code>
        </dd>
        <dt>本机工作台 ID</dt>
        <dd>
          <code>{props.account.deviceId ?? ""}</code>
          <small className="settings-hint">这是本机稳定身份，不代表员工，也不会因导入配置或团队数据改变。</small>
        </dd>
      </dl>
      <div className="settings-actions">
        <button type="button" className="secondary-button" disabled={disabled} onClick={props.onOpenDataDirectory}>
          打开数据目录
        </button>
        <button type="button" className="secondary-button" disabled={disabled} onClick={props.onExportBackup}>
          导出本地备份
        </button>
        <button type="button" className="danger-button" disabled={disabled} onClick={props.onRestoreBackup}>
          恢复本地备份
        </button>
      </div>
      <small className="settings-hint">恢复前会校验格式、数据库完整性和 schema，并自动保存一份当前数据库；失败不会覆盖现有数据。</small>
      <div className="settings-subcard">
        <h3>与其他电脑汇总数据</h3>
        <p>到汇总中心接收或分享业务数据，重复收到的订单不会重复计账。本地备份仍只用于灾难恢复。</p>
        <button type="button" className="secondary-button" disabled={disabled} onClick={props.onImportTeamData}>
          打开汇总中心
        </button>
      </div>
    </section>
  );
}

// The section as the settings page shows it: the window's database path and account, a restore
// that reloads the workbench, and the order center for team data.
export function DataSettingsSection() {
  const { dataPath, account, setMessage, showPage, refreshHistory, senders, setTeamOrigin } = useWindowState();
  const { applyPendingPreferences } = useWindowState();
  const { restoreWorkspaceState } = useWindowWorkbench();
  const onOpenDataDirectory = () => {
    if (!dataPath) return;
    revealInFileManager(dataPath).catch((error: unknown) => setMessage(describeError(error)));
  };
  return (
    <DataSection
      dataPath={dataPath}
      account={account}
      onOpenDataDirectory={onOpenDataDirectory}
      onExportBackup={() => void exportBackup(setMessage)}
      onRestoreBackup={() =>
        void restoreBackup({
          setMessage,
          restoreWorkspaceState,
          refreshHistory,
          customers: () => senders,
          setTeamOrigin,
          applyPendingPreferences,
        })
      }
      onImportTeamData={() => showPage("data-center")}
    />
  );
}
