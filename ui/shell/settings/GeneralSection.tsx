// The section 通用: default sender, default export directory, file-name pattern and two switches.
// Every change replaces the whole record through onGeneral.

import type { Dispatch, SetStateAction } from "react";
import { Folder, FolderOpen } from "lucide-react";
import { selectExportDirectory } from "../../export/exportFiles";
import { previewFileName } from "../../export/exportFileName";
import { describeError } from "../../lib/errors";
import {
  defaultSenderChoices,
  senderLabel,
  type GeneralSettings,
  type SenderSummary,
} from "../../lib/generalSettings";
import { useWindowState } from "../../lib/windowState";

const FILENAME_TOKENS: ReadonlyArray<readonly [label: string, token: string]> = [
  ["日期", "{date}"],
  ["时间", "{time}"],
  ["客户", "{customer}"],
  ["寄件人", "{sender}"],
  ["箱数", "{boxes}"],
  ["件数", "{count}"],
  ["模板", "{template}"],
];

export interface GeneralSectionProps {
  general: GeneralSettings;
  onGeneral: (next: GeneralSettings) => void;
  senders: readonly SenderSummary[];
  onPickExportDirectory: () => void;
}

function Switch(props: { label: string; hint: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="settings-switch">
      <span className="settings-switch-text">
        <span>{props.label}</span>
        <small>{props.hint}</small>
      </span>
      <input
        type="checkbox"
        role="switch"
        aria-label={props.label}
        checked={props.checked}
        onChange={(event) => props.onChange(event.target.checked)}
      />
    </label>
  );
}

export function GeneralSection({ general, onGeneral, senders, onPickExportDirectory }: GeneralSectionProps) {
  const change = (patch: Partial<GeneralSettings>) => onGeneral({ ...general, ...patch });
  const choices = defaultSenderChoices(senders, general.defaultSenderId);
  const directory = general.defaultExportDirectory;

  return (
    <section className="settings-card">
      <h2>通用</h2>
      <p className="settings-card-lead">设置默认寄件人、本地识别和导出行为。</p>
      <div className="settings-grid">
        <label className="settings-field">
          <span>默认寄件人</span>
          <select
            aria-label="默认寄件人"
            value={general.defaultSenderId}
            onChange={(event) => change({ defaultSenderId: event.target.value })}
          >
            {choices.map((sender) => (
              <option key={sender.id} value={sender.id}>
                {senderLabel(sender)}
              </option>
            ))}
          </select>
        </label>

        <div className="settings-field full">
          <span>默认导出目录</span>
          <div className="settings-directory-row">
            <span className="settings-input-with-icon">
              <Folder size={16} aria-hidden="true" />
              <input
                readOnly
                value={directory}
                placeholder="未设置：每次导出由系统选择保存位置"
                aria-label="默认导出目录"
              />
            </span>
            <button type="button" className="secondary-button" onClick={onPickExportDirectory}>
              <FolderOpen size={16} aria-hidden="true" />
              选择目录
            </button>
            {directory && (
              <button type="button" className="secondary-button" onClick={() => change({ defaultExportDirectory: "" })}>
                清除
              </button>
            )}
          </div>
          <small className="settings-hint">
            {directory
              ? "正式导出的 Excel 会直接写入该目录；遇到同名文件会自动改名，不会静默覆盖已有文件。"
              : "未设置时，每次正式导出都会弹出系统保存窗口。"}
          </small>
        </div>

        <div className="settings-field full">
          <span>导出文件命名</span>
          <input
            aria-label="导出文件命名"
            value={general.filenamePattern}
            onChange={(event) => change({ filenamePattern: event.target.value })}
          />
          <div className="settings-token-row">
            {FILENAME_TOKENS.map(([label, token]) => (
              <button
                key={token}
                type="button"
                className="token-button"
                title={token}
                onClick={() => change({ filenamePattern: general.filenamePattern + token })}
              >
                {label}
              </button>
            ))}
          </div>
          <small className="settings-hint">实时示例：{previewFileName(general.filenamePattern)}.xlsx</small>
        </div>

        <Switch
          label="导出后定位文件"
          hint="成功后在文件管理器中显示"
          checked={general.revealAfterExport}
          onChange={(checked) => change({ revealAfterExport: checked })}
        />
        <Switch
          label="自动补全缺失省市区"
          hint="根据内置全国行政区划补全唯一上级；存在歧义时不会猜测"
          checked={general.autoCompleteRegions}
          onChange={(checked) => change({ autoCompleteRegions: checked })}
        />
      </div>
    </section>
  );
}

async function pickExportDirectory(
  setGeneral: Dispatch<SetStateAction<GeneralSettings>>,
  setMessage: (message: string) => void,
): Promise<void> {
  try {
    const directory = await selectExportDirectory();
    if (!directory) {
      setMessage("已取消选择默认导出目录。");
      return;
    }
    setGeneral((current) => ({ ...current, defaultExportDirectory: directory }));
    setMessage(`默认导出目录已设置为：${directory}`);
  } catch (error) {
    setMessage(`选择默认导出目录失败：${describeError(error)}`);
  }
}

// The section as the settings page shows it: the window's general record and senders.
export function GeneralSettingsSection() {
  const { general, onGeneral, setGeneral, senders, setMessage } = useWindowState();
  return (
    <GeneralSection
      general={general}
      onGeneral={onGeneral}
      senders={senders}
      onPickExportDirectory={() => void pickExportDirectory(setGeneral, setMessage)}
    />
  );
}
