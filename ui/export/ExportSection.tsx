// The settings section 导出设置: the template bar (saved templates, save or rename, new template,
// back to the default) and the field list that turns columns on, renames their headers and orders
// them. Every edit makes the profile a custom one under the current name.

import { useState } from "react";
import { Modal } from "../lib/Modal";
import { writeStoredJson } from "../lib/storage";
import {
  EXPORT_TEMPLATES_KEY,
  customExportProfile,
  exportColumns,
  presetProfile,
  type ExportField,
  type ExportProfile,
} from "./exportColumns";
import {
  loadExportTemplates,
  matchingTemplate,
  newTemplateFrom,
  saveTemplateAs,
  type ExportTemplate,
  type TemplateChange,
} from "./exportTemplates";
import { useWindowExportProfile } from "./useExportProfile";
import "./export.css";

const CURRENT_EDIT = "__current__";
const LABELS = new Map(exportColumns.map((c) => [c.key, c.label]));

interface NamePrompt {
  title: string;
  value: string;
  apply: (name: string) => void;
}

function NamePromptDialog({ prompt, onClose }: { prompt: NamePrompt | null; onClose: () => void }) {
  const [value, setValue] = useState("");
  const [shown, setShown] = useState<NamePrompt | null>(null);
  if (prompt !== shown) {
    setShown(prompt);
    setValue(prompt?.value ?? "");
  }
  if (!prompt) return null;
  const confirm = () => {
    const name = value.trim();
    onClose();
    if (name !== "") prompt.apply(name);
  };
  return (
    <Modal open title={prompt.title} onClose={onClose}>
      <form
        className="export-name-form"
        onSubmit={(event) => {
          event.preventDefault();
          confirm();
        }}
      >
        <input aria-label={prompt.title} value={value} onChange={(event) => setValue(event.target.value)} />
        <div className="settings-actions">
          <button type="button" className="secondary-button" onClick={onClose}>
            取消
          </button>
          <button type="submit" className="primary-button">
            确定
          </button>
        </div>
      </form>
    </Modal>
  );
}

export interface ExportSectionProps {
  exportProfile: ExportProfile;
  onExportProfile: (next: ExportProfile) => void;
}

export function ExportSection({ exportProfile, onExportProfile }: ExportSectionProps) {
  const [templates, setTemplates] = useState<ExportTemplate[]>(loadExportTemplates);
  const [prompt, setPrompt] = useState<NamePrompt | null>(null);
  const matched = matchingTemplate(templates, exportProfile);
  const fields = exportProfile.fields;

  const applyChange = (change: TemplateChange) => {
    setTemplates(change.templates);
    try {
      writeStoredJson(EXPORT_TEMPLATES_KEY, change.templates);
    } catch {
      // The list still holds for this run.
    }
    onExportProfile(change.current);
  };
  const editFields = (next: ExportField[]) =>
    onExportProfile(customExportProfile(exportProfile, next, exportProfile.templateName));
  const patchField = (index: number, patch: Partial<ExportField>) =>
    editFields(fields.map((f, i) => (i === index ? { ...f, ...patch } : f)));
  const move = (index: number, by: -1 | 1) => {
    const next = fields.slice();
    [next[index], next[index + by]] = [next[index + by], next[index]];
    editFields(next);
  };
  const choose = (id: string) => {
    const template = templates.find((t) => t.id === id);
    if (template) onExportProfile(template.profile);
  };
  const aliasShown = fields.some((f) => f.key === "sender_customer_alias" && f.enabled);

  return (
    <section className="settings-card export-section">
      <h2>导出设置</h2>
      <p className="settings-card-lead">选择模板，控制 Excel 字段、顺序和表头名称。设置只保存在本机。</p>
      <div className="export-template-bar">
        <label className="settings-field">
          <span>导出模板</span>
          <select
            aria-label="导出模板"
            value={matched?.id ?? CURRENT_EDIT}
            onChange={(event) => choose(event.target.value)}
          >
            {!matched && <option value={CURRENT_EDIT}>{exportProfile.templateName}（当前编辑）</option>}
            {templates.map((t) => (
              <option key={t.id} value={t.id}>
                {t.profile.templateName}
              </option>
            ))}
          </select>
        </label>
        <span className="export-template-current">当前：{exportProfile.templateName}</span>
        <button type="button" className="secondary-button" onClick={() => onExportProfile(presetProfile("compatible"))}>
          恢复默认
        </button>
        <button
          type="button"
          className="secondary-button"
          onClick={() =>
            setPrompt({
              title: "模板名称",
              value: exportProfile.templateName,
              apply: (name) => applyChange(saveTemplateAs(templates, exportProfile, name)),
            })
          }
        >
          保存／重命名模板
        </button>
        <button
          type="button"
          className="secondary-button"
          onClick={() =>
            setPrompt({
              title: "新模板名称",
              value: "",
              apply: (name) => applyChange(newTemplateFrom(templates, exportProfile, name)),
            })
          }
        >
          新建模板
        </button>
      </div>
      <table className="export-field-table">
        <thead>
          <tr>
            <th>显示</th>
            <th>字段</th>
            <th>导出表头</th>
            <th>顺序</th>
          </tr>
        </thead>
        <tbody>
          {fields.map((field, index) => (
            <tr key={`${field.key}-${index}`}>
              <td>
                <input
                  type="checkbox"
                  aria-label={`${field.key} 是否导出`}
                  checked={field.enabled}
                  onChange={(event) => patchField(index, { enabled: event.target.checked })}
                />
              </td>
              <td>
                <code>{field.key}</code>
              </td>
              <td>
                <input
                  aria-label={`${field.key} 表头`}
                  placeholder={LABELS.get(field.key)}
                  value={field.header}
                  onChange={(event) => patchField(index, { header: event.target.value })}
                />
              </td>
              <td className="export-field-order">
                <button type="button" className="token-button" disabled={index === 0} onClick={() => move(index, -1)}>
                  上移
                </button>
                <button
                  type="button"
                  className="token-button"
                  disabled={index === fields.length - 1}
                  onClick={() => move(index, 1)}
                >
                  下移
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {aliasShown && (
        <p className="export-warning" role="note">
          客户昵称已启用：它会写入导出文件，请确认接收方允许看到该内部名称。
        </p>
      )}
      <NamePromptDialog prompt={prompt} onClose={() => setPrompt(null)} />
    </section>
  );
}

// The section as the settings page shows it: the window's export profile.
export function ExportSettingsSection() {
  const { exportProfile, onExportProfile } = useWindowExportProfile();
  return <ExportSection exportProfile={exportProfile} onExportProfile={onExportProfile} />;
}
