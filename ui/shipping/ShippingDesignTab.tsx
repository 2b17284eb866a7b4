// The design tab of the shipping page: what may be designed where, the standard templates with
// their default, preview and printer binding, the official template editor, and the designer of
// this system's own documents.

import { TemplateDesigner } from "./TemplateDesigner";
import type { ShippingSetup } from "./useShippingSetup";
import { courierLabel, waybillTypeLabel } from "./waybillRecords";
import { bindingKey } from "./waybillSettings";

export interface ShippingDesignTabProps {
  setup: ShippingSetup;
  officialPage: string;
  onOpenOfficialPage(): void;
  onStatus(text: string): void;
}

export function ShippingDesignTab({
  setup,
  officialPage,
  onOpenOfficialPage,
  onStatus,
}: ShippingDesignTabProps) {
  const { templates, defaultTemplate } = setup;
  return (
    <div className="shipping-tab">
      <section className="shipping-panel" aria-label="面单设计 · 边界说明">
        <h3>面单设计 · 边界说明</h3>
        <ul className="shipping-hint-list">
          <li>官方标准模板由菜鸟与各快递公司维护，这里只能选择与绑定，不能修改模板主体。</li>
          <li>商家自定义区只能在菜鸟官方的云打印模板编辑器中编辑。</li>
          <li>发货单、拣货单、配货单是本系统的本地单据模板，在下方设计与预览。</li>
        </ul>
      </section>

      <section className="shipping-panel" aria-label="标准模板">
        <h3>标准模板（只读主体 · {templates.length}）</h3>
        {templates.length === 0 ? (
          <p className="shipping-hint">尚未刷新标准模板。请先查询订购关系，再点击「刷新标准模板」。</p>
        ) : (
          <ul className="shipping-template-list">
            {templates.map((template) => {
              const isDefault =
                defaultTemplate !== null &&
                defaultTemplate.cpCode === template.cpCode.toUpperCase() &&
                defaultTemplate.templateUrl === template.templateUrl;
              const bound = setup.bindings[bindingKey(template.cpCode, template.templateUrl)] ?? "";
              const choices =
                bound !== "" && !setup.printerNames.includes(bound)
                  ? [...setup.printerNames, bound]
                  : setup.printerNames;
              const name = template.templateName || "标准模板";
              return (
                <li key={`${template.cpCode}|${template.templateUrl}|${template.templateId ?? ""}`} aria-label={name}>
                  <div className="shipping-template-head">
                    <strong>{name}</strong>
                    <span className="shipping-hint">
                      {courierLabel(template.cpCode)} · {waybillTypeLabel(template.standardWaybillType)}
                    </span>
                  </div>
                  <div className="shipping-actions">
                    {isDefault ? (
                      <span className="shipping-badge">默认模板</span>
                    ) : (
                      <button type="button" onClick={() => setup.chooseDefaultTemplate(template)}>
                        设为默认
                      </button>
                    )}
                    <button type="button" onClick={() => void setup.previewTemplate(template)}>
                      PDF 预览
                    </button>
                    <select
                      aria-label={`${name} 绑定打印机`}
                      value={bound}
                      onChange={(event) => setup.bindPrinter(template, event.target.value)}
                    >
                      <option value="">未绑定打印机</option>
                      {choices.map((printer) => (
                        <option key={printer} value={printer}>
                          {printer}
                        </option>
                      ))}
                    </select>
                  </div>
                  <details>
                    <summary>高级 / 开发信息</summary>
                    <p className="shipping-url">模板地址：{template.templateUrl || "—"}</p>
                  </details>
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <section className="shipping-panel" aria-label="商家自定义区 · 模板编辑器">
        <h3>商家自定义区 · 模板编辑器</h3>
        {officialPage !== "" ? (
          <button type="button" onClick={onOpenOfficialPage}>
            打开菜鸟官方云打印模板编辑器
          </button>
        ) : (
          <p className="shipping-hint">未设置菜鸟官方页面地址，请在菜鸟物流云平台官网打开云打印模板编辑器。</p>
        )}
      </section>

      <section className="shipping-panel" aria-label="砚舟本地单据模板">
        <h3>砚舟本地单据模板（发货单 / 拣货单 / 配货单）</h3>
        <TemplateDesigner onMessage={onStatus} />
      </section>
    </div>
  );
}
