// The settings section 关于与更新: the version, the division data behind region recognition, and
// the update panel (or, without the update controller, a plain check button).

import { useContext } from "react";
import { RefreshCw } from "lucide-react";
import divisionMetadataText from "../generated/divisions-meta.json?raw";
import { appVersion } from "../lib/version";
import { useWindowState } from "../lib/windowState";
import { AppUpdateContext } from "./useAppUpdateController";
import { UpdatePanel, type UpdatePanelProps } from "./UpdatePanel";

export type AboutUpdateProps = Omit<UpdatePanelProps, "controlCenterReachable">;

export interface AboutSectionProps {
  update?: AboutUpdateProps;
  onCheckUpdate?: () => void;
  account: { controlCenterReachable?: boolean };
}

// Read from the dataset's metadata alone: the dataset itself belongs to the capture bundle.
function divisionCutoffDate(): string {
  return (JSON.parse(divisionMetadataText) as { cutoffDate: string }).cutoffDate;
}

export function AboutSection({ update, onCheckUpdate, account }: AboutSectionProps) {
  return (
    <section className="settings-card">
      <h2>关于与更新</h2>
      <p className="settings-card-lead">砚舟·寄单匣</p>
      <dl className="settings-facts">
        <dt>版本</dt>
        <dd>{appVersion.version}</dd>
        <dt>行政区划数据</dt>
        <dd>{divisionCutoffDate()}</dd>
        <dt>数据来源</dt>
        <dd>民政部国家地名信息库</dd>
        <dt>Git commit</dt>
        <dd>构建时注入</dd>
      </dl>
      {update ? (
        <UpdatePanel {...update} controlCenterReachable={account.controlCenterReachable === true} />
      ) : (
        <div className="settings-actions">
          <button type="button" className="secondary-button" onClick={onCheckUpdate}>
            <RefreshCw size={16} aria-hidden="true" />
            检查更新
          </button>
        </div>
      )}
    </section>
  );
}

// The section as the settings page shows it: the window's update controller, when it has one.
export function AboutSettingsSection() {
  const { account } = useWindowState();
  const update = useContext(AppUpdateContext);
  const panel: AboutUpdateProps | undefined = update
    ? {
        state: update.state,
        activity: update.activity,
        checking: update.checking,
        onCheck: () => void update.check(false),
        onInstall: () => void update.install(),
        onCancel: () => void update.cancel(),
        onSkip: () => void update.skip(),
      }
    : undefined;
  return <AboutSection update={panel} account={account} />;
}
