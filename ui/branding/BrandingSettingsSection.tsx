// The settings form of the branding: name, slogan, a logo cropped square and processed in the
// page, and the accent colour (with swatches taken from the logo). Nothing takes effect before
// one of the store buttons; the owner rebuilds the form when the signed-in phone changes.

import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { PackageOpen } from "lucide-react";
import { Modal } from "../lib/Modal";
import { processLogoImage } from "../lib/picture/processLogoImage";
import { SquareCropDialog } from "../lib/picture/SquareCropDialog";
import { useWindowState } from "../lib/windowState";
import { DEFAULT_BRANDING, NAME_LIMIT, SLOGAN_LIMIT, normalizeBranding, type BrandingRecord } from "./branding";
import { useWindowBranding } from "./useBrandingState";
import "./branding.css";

export interface BrandingSettingsSectionProps {
  value: BrandingRecord;
  // Absent while no phone is signed in; may throw.
  onSave?: (record: BrandingRecord) => BrandingRecord;
}

export function BrandingSettingsSection({ value, onSave }: BrandingSettingsSectionProps) {
  const [draft, setDraft] = useState<BrandingRecord>(value);
  const [pendingFile, setPendingFile] = useState<File | null>(null);
  const [palette, setPalette] = useState<string[]>([]);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  // Each crop and each store starts a new generation; a processing result of an older one, or
  // one that arrives after the form was taken down, is dropped.
  const generation = useRef(0);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  const disabled = busy || !onSave;
  const change = (patch: Partial<BrandingRecord>) => setDraft((current) => ({ ...current, ...patch }));

  const onFileChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Emptied so that choosing the same file again opens the crop again.
    event.target.value = "";
    if (file) setPendingFile(file);
  };

  const onCrop = (cropped: File) => {
    generation.current += 1;
    const mine = generation.current;
    const isCurrent = () => generation.current === mine;
    setPendingFile(null);
    setBusy(true);
    processLogoImage(cropped)
      .then(
        (result) => {
          if (!isCurrent()) return;
          change({ logo: result.logo });
          setPalette(result.palette);
          setMessage("裁剪完成，请点击保存定制后生效。");
        },
        (error: unknown) => {
          if (isCurrent()) setMessage(String(error));
        },
      )
      .finally(() => {
        if (isCurrent()) setBusy(false);
      });
  };

  const store = (record: BrandingRecord) => {
    if (!onSave) return;
    try {
      const stored = normalizeBranding(onSave(record));
      setDraft(stored);
      setPendingFile(null);
      setPalette([]);
      setBusy(false);
      generation.current += 1;
      setMessage("名称、Logo 和主题色已保存到本机。");
    } catch (error) {
      setMessage(String(error));
    }
  };

  return (
    <section className="settings-card branding-settings">
      <h2>名称、Logo 与主题色定制</h2>
      <div className="settings-grid">
        <label className="settings-field">
          <span>显示名称</span>
          <input
            value={draft.name}
            maxLength={NAME_LIMIT}
            placeholder={DEFAULT_BRANDING.name}
            disabled={disabled}
            onChange={(event) => change({ name: event.target.value })}
          />
          <small className="settings-hint">仅修改应用内名称，不改变安装包名称、本地数据目录或更新标识。</small>
        </label>
        <label className="settings-field">
          <span>小标题 / slogan</span>
          <input
            value={draft.slogan}
            maxLength={SLOGAN_LIMIT}
            disabled={disabled}
            onChange={(event) => change({ slogan: event.target.value })}
          />
          <small className="settings-hint">这里可以填写软件定义或者公司的 slogan 口号等信息。</small>
        </label>

        <div className="settings-field">
          <span>Logo</span>
          <div>
            <button
              type="button"
              className="secondary-button"
              disabled={disabled}
              onClick={() => fileInput.current?.click()}
            >
              {draft.logo ? "更换 Logo 并裁剪" : "选择 Logo 图片"}
            </button>
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg,image/webp"
              hidden
              aria-label="Logo 图片文件"
              disabled={disabled}
              onChange={onFileChosen}
            />
          </div>
          <small className="settings-hint">PNG / JPEG / WebP，最大 5MB；选择后裁剪为正方形。</small>
        </div>

        <div className="settings-field">
          <span>主题色</span>
          <div className="branding-color-row">
            <input
              type="color"
              aria-label="自定义主题色"
              value={draft.color}
              disabled={disabled}
              onChange={(event) => change({ color: event.target.value })}
            />
            <code>{draft.color}</code>
          </div>
          {palette.length > 0 && (
            <div className="branding-swatches">
              {palette.map((colour) => (
                <button
                  key={colour}
                  type="button"
                  className="branding-swatch"
                  style={{ background: colour }}
                  title={`使用 Logo 颜色 ${colour}`}
                  aria-label={`使用 Logo 颜色 ${colour}`}
                  disabled={disabled}
                  onClick={() => change({ color: colour })}
                />
              ))}
            </div>
          )}
        </div>

        <div className="settings-field full branding-preview">
          <span className="branding-preview-logo">
            {draft.logo ? <img src={draft.logo} alt="Logo 预览" width={64} height={64} /> : <PackageOpen size={28} />}
          </span>
          <strong style={{ color: draft.color }}>{draft.name || DEFAULT_BRANDING.name}</strong>
        </div>
      </div>

      <div className="settings-actions branding-actions">
        <button
          type="button"
          className="secondary-button"
          disabled={disabled}
          onClick={() => {
            change({ logo: "" });
            setPalette([]);
          }}
        >
          移除 Logo
        </button>
        <button type="button" className="secondary-button" disabled={disabled} onClick={() => store({ ...DEFAULT_BRANDING })}>
          恢复默认
        </button>
        <button type="button" className="primary-button" disabled={disabled} onClick={() => store(draft)}>
          保存定制
        </button>
      </div>
      <p className="branding-status" role="status" aria-live="polite">
        {busy ? "正在本机压缩 Logo 并提取颜色…" : message}
      </p>

      <Modal open={pendingFile !== null} title="Logo 正方形裁剪" onClose={() => setPendingFile(null)}>
        {pendingFile && <SquareCropDialog file={pendingFile} onCancel={() => setPendingFile(null)} onCrop={onCrop} />}
      </Modal>
    </section>
  );
}

// The section as the settings page shows it: the window's branding, the form built afresh for each
// signed-in phone so that no working copy survives a change of account.
export function BrandingSection() {
  const { account } = useWindowState();
  const branding = useWindowBranding();
  return <BrandingSettingsSection key={account.phone || "guest"} value={branding.active} onSave={branding.save} />;
}
