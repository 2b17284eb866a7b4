// The designer's properties column for the selected element.
import { ArrowDown, ArrowUp, Copy, ImagePlus, Trash2 } from "lucide-react";
import { BARCODE_FORMATS, QR_LEVELS } from "./codes";
import { CODE_FIELDS, codeFieldOf, DATA_FIELDS, elementKindLabel, fieldLabel, type ElementConfig, type TemplateElement } from "./documentModel";
import { FONT_FAMILIES, numberInput } from "./designerModel";

export interface ElementPropertiesProps {
  element: TemplateElement;
  onChange(patch: Partial<TemplateElement>): void;
  onConfig(patch: ElementConfig): void;
  onPickImage(): void;
  onLayer(direction: 1 | -1): void;
  onDuplicate(): void;
  onDelete(): void;
}

function NumberField({ label, value, step, min, max, onValue }: { label: string; value: number; step: number; min?: number; max?: number; onValue(text: string): void }) {
  return (
    <label className="tpl-prop">
      <span>{label}</span>
      <input type="number" step={step} min={min} max={max} value={String(value)} onChange={(event) => onValue(event.target.value)} />
    </label>
  );
}

function Toggle({ label, on, onToggle }: { label: string; on: boolean; onToggle(): void }) {
  return (
    <button type="button" className={on ? "token-button active" : "token-button"} aria-pressed={on} onClick={onToggle}>
      {label}
    </button>
  );
}

export function ElementProperties({ element, onChange, onConfig, onPickImage, onLayer, onDuplicate, onDelete }: ElementPropertiesProps) {
  const config = element.config ?? {};
  const kind = element.type;
  const title = kind === "field" ? fieldLabel(element.dataField) : elementKindLabel(kind);
  const isCode = kind === "qrcode" || kind === "barcode";
  const numberOf = (key: "x" | "y" | "width" | "height" | "fontSize") => (text: string) => onChange({ [key]: numberInput(text, element[key]) });
  const reference = typeof config.text === "string" ? config.text : "";
  return (
    <div className="tpl-properties-body">
      <h4 className="tpl-properties-title">
        {title} <span className="tpl-badge">{elementKindLabel(kind)}</span>
      </h4>
      {kind === "field" && (
        <label className="tpl-prop">
          <span>绑定字段</span>
          <select value={element.dataField} onChange={(event) => onChange({ dataField: event.target.value })}>
            {DATA_FIELDS.map((field) => (
              <option key={field.key} value={field.key}>
                {field.group} · {field.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {kind === "text" && (
        <label className="tpl-prop">
          <span>文字内容</span>
          <input type="text" value={reference} onChange={(event) => onConfig({ text: event.target.value })} />
        </label>
      )}
      {isCode && (
        <>
          <label className="tpl-prop">
            <span>数据来源</span>
            <select
              value={config.source === "field" ? "field" : "custom"}
              onChange={(event) =>
                onConfig(event.target.value === "field" ? { source: "field", dataField: codeFieldOf(element) } : { source: "custom" })
              }
            >
              <option value="custom">自定义文字</option>
              <option value="field">绑定数据字段</option>
            </select>
          </label>
          {config.source === "field" ? (
            <label className="tpl-prop">
              <span>绑定字段</span>
              <select value={codeFieldOf(element)} onChange={(event) => onConfig({ dataField: event.target.value })}>
                {CODE_FIELDS.map((key) => (
                  <option key={key} value={key}>
                    {fieldLabel(key)}
                  </option>
                ))}
              </select>
            </label>
          ) : (
            <label className="tpl-prop">
              <span>{kind === "qrcode" ? "二维码内容（文字 / 单号 / 网址均可）" : "条形码内容"}</span>
              <input type="text" value={reference} onChange={(event) => onConfig({ text: event.target.value })} />
            </label>
          )}
          {kind === "qrcode" ? (
            <>
              <label className="tpl-prop">
                <span>容错等级</span>
                <select value={config.ecLevel ?? "M"} onChange={(event) => onConfig({ ecLevel: event.target.value as ElementConfig["ecLevel"] })}>
                  {QR_LEVELS.map((level) => (
                    <option key={level.level} value={level.level}>
                      {level.label}
                    </option>
                  ))}
                </select>
              </label>
              <NumberField
                label="边距（静区模块数）"
                value={typeof config.marginModules === "number" ? config.marginModules : 2}
                step={1}
                min={0}
                max={16}
                onValue={(text) => onConfig({ marginModules: text.trim() !== "" && Number.isFinite(Number(text)) ? Math.max(0, Number(text)) : 2 })}
              />
            </>
          ) : (
            <>
              <label className="tpl-prop">
                <span>条码格式</span>
                <select value={config.format ?? "code128"} onChange={(event) => onConfig({ format: event.target.value as ElementConfig["format"] })}>
                  {BARCODE_FORMATS.map((format) => (
                    <option key={format.format} value={format.format}>
                      {format.label}
                    </option>
                  ))}
                </select>
              </label>
              <div className="tpl-prop-row">
                <Toggle label="显示编码文字" on={config.showText === true} onToggle={() => onConfig({ showText: config.showText !== true })} />
              </div>
            </>
          )}
          <p className="tpl-hint">
            二维码与条形码都是<strong>真实可扫描编码</strong>（标准 QR Code / CODE128 等），设计画布与预览使用同一个渲染实现。 QR 建议组件边长 ≥ 15mm、条形码建议宽度 ≥ 30mm，否则扫码枪可能读不到。
          </p>
        </>
      )}
      {(kind === "image" || kind === "logo") && (
        <>
          <label className="tpl-prop">
            <span>图片</span>
            <input
              type="text"
              placeholder="点右侧「选择图片」，或直接填 https 地址"
              value={reference}
              onChange={(event) => onConfig({ text: event.target.value })}
            />
          </label>
          <div className="tpl-prop-row">
            <button type="button" className="secondary-button" onClick={onPickImage}>
              <ImagePlus size={14} aria-hidden />
              选择图片
            </button>
            {reference !== "" && (
              <button type="button" className="secondary-button" onClick={() => onConfig({ text: "" })}>
                清除
              </button>
            )}
          </div>
          <p className="tpl-hint">选择的图片会被复制到本机应用目录（重启软件后仍能显示），不会上传任何服务器；删除模板时只清理没有其它模板引用的图片。</p>
        </>
      )}
      <div className="tpl-prop-grid">
        <NumberField label="x（mm）" value={element.x} step={0.5} min={0} onValue={numberOf("x")} />
        <NumberField label="y（mm）" value={element.y} step={0.5} min={0} onValue={numberOf("y")} />
        <NumberField label="宽（mm）" value={element.width} step={0.5} min={2} onValue={numberOf("width")} />
        <NumberField label="高（mm）" value={element.height} step={0.5} min={2} onValue={numberOf("height")} />
      </div>
      <label className="tpl-prop">
        <span>字体</span>
        <select value={element.fontFamily} onChange={(event) => onChange({ fontFamily: event.target.value })}>
          {FONT_FAMILIES.map((family) => (
            <option key={family} value={family}>
              {family === "" ? "默认字体" : family}
            </option>
          ))}
        </select>
      </label>
      <NumberField label="字号（pt）" value={element.fontSize} step={0.5} min={4} max={72} onValue={numberOf("fontSize")} />
      <div className="tpl-prop-row">
        <Toggle label="粗体" on={element.fontWeight === "bold"} onToggle={() => onChange({ fontWeight: element.fontWeight === "bold" ? "normal" : "bold" })} />
        <Toggle label="斜体" on={element.fontStyle === "italic"} onToggle={() => onChange({ fontStyle: element.fontStyle === "italic" ? "normal" : "italic" })} />
        <Toggle
          label="下划线"
          on={element.textDecoration === "underline"}
          onToggle={() => onChange({ textDecoration: element.textDecoration === "underline" ? "none" : "underline" })}
        />
      </div>
      <div className="tpl-prop-row">
        {(
          [
            ["left", "左对齐"],
            ["center", "居中"],
            ["right", "右对齐"],
          ] as const
        ).map(([align, label]) => (
          <Toggle key={align} label={label} on={element.align === align} onToggle={() => onChange({ align })} />
        ))}
      </div>
      <div className="tpl-prop-row">
        {(
          [
            ["top", "上对齐"],
            ["middle", "垂直居中"],
            ["bottom", "下对齐"],
          ] as const
        ).map(([verticalAlign, label]) => (
          <Toggle key={verticalAlign} label={label} on={element.verticalAlign === verticalAlign} onToggle={() => onChange({ verticalAlign })} />
        ))}
      </div>
      <div className="tpl-prop-row">
        <Toggle label="自动换行" on={element.wrap} onToggle={() => onChange({ wrap: !element.wrap })} />
        <Toggle label="自动缩放" on={element.autoFit} onToggle={() => onChange({ autoFit: !element.autoFit })} />
        <Toggle label={config.hidden === true ? "已隐藏" : "显示/隐藏"} on={config.hidden === true} onToggle={() => onConfig({ hidden: config.hidden !== true })} />
      </div>
      <div className="tpl-prop-row">
        <button type="button" className="secondary-button" onClick={() => onLayer(1)}>
          <ArrowUp size={14} aria-hidden />
          上移一层
        </button>
        <button type="button" className="secondary-button" onClick={() => onLayer(-1)}>
          <ArrowDown size={14} aria-hidden />
          下移一层
        </button>
        <button type="button" className="secondary-button" onClick={onDuplicate}>
          <Copy size={14} aria-hidden />
          复制组件
        </button>
        <button type="button" className="danger-button" onClick={onDelete}>
          <Trash2 size={14} aria-hidden />
          删除组件
        </button>
      </div>
      <p className="tpl-hint">快捷键：方向键微调（Shift 加速）· Delete 删除 · Ctrl+C、V 复制粘贴 · Ctrl+D 再制 · Ctrl+Z 撤销。</p>
    </div>
  );
}
