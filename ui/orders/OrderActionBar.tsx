// The order center's actions over the listed orders: the export template and the export, the
// calibration menu, the duplicate selection, what can be done to the checked orders, and the
// export's progress and the page's status line under them.

import type { ReactNode } from "react";
import type { ExportPreset, ExportState, ExportTemplateChoice } from "./orderCenterSlots";

const EXPORT_TEMPLATES: ReadonlyArray<[ExportPreset | "custom", string]> = [
  ["compatible", "当前版本兼容"],
  ["standard", "标准快递"],
  ["trace", "内部完整追溯"],
  ["custom", "自定义（设置页配置）"],
];

export interface OrderActionBarProps {
  exportTemplate?: ExportTemplateChoice;
  exportState?: ExportState;
  // The orders "导出" writes: the view's total or the compared orders.
  viewTotal: number;
  exportDisabled: boolean;
  onExportView: () => void;
  calibrationMenu: ReactNode;
  comparing: boolean;
  canSelectSurplus: boolean;
  onSelectSurplus: () => void;
  selectedCount: number;
  busy: boolean;
  exportBusy: boolean;
  canExport: boolean;
  onExportSelected: () => void;
  // The waybill work's entry for the checked orders.
  waybillEntry?: ReactNode;
  onCopyTracking: () => void;
  // The customers a bulk change may choose; without them there is no bulk change.
  customerChoices?: readonly { id: string; label: string }[];
  onChangeCustomer: (customerId: string) => void;
  onDeleteSelected: () => void;
  onClearSelection: () => void;
  status: string;
  onRevealFile: (path: string) => void;
}

export function OrderActionBar({
  exportTemplate,
  exportState,
  viewTotal,
  exportDisabled,
  onExportView,
  calibrationMenu,
  comparing,
  canSelectSurplus,
  onSelectSurplus,
  selectedCount,
  busy,
  exportBusy,
  canExport,
  onExportSelected,
  waybillEntry,
  onCopyTracking,
  customerChoices,
  onChangeCustomer,
  onDeleteSelected,
  onClearSelection,
  status,
  onRevealFile,
}: OrderActionBarProps) {
  return (
    <>
      <div className="order-center-actions">
        {exportTemplate && (
          <>
            <select
              aria-label="订单中心导出模板"
              value={exportTemplate.presetId}
              onChange={(event) => {
                const chosen = event.target.value;
                if (chosen === "custom") exportTemplate.onOpenSettings();
                else exportTemplate.onPreset(chosen as ExportPreset);
              }}
            >
              {EXPORT_TEMPLATES.map(([id, label]) => (
                <option key={id} value={id}>
                  {label}
                </option>
              ))}
            </select>
            {exportTemplate.presetId === "custom" && (
              <button
                type="button"
                className="order-center-icon"
                title="打开导出设置"
                aria-label="打开导出设置"
                onClick={exportTemplate.onOpenSettings}
              >
                ⚙
              </button>
            )}
          </>
        )}
        <button type="button" className="primary" disabled={exportDisabled} onClick={onExportView}>
          导出（{viewTotal}）
        </button>
        {calibrationMenu}
        {comparing && (
          <button type="button" disabled={!canSelectSurplus} onClick={onSelectSurplus}>
            一键选择重复
          </button>
        )}
        {selectedCount > 0 && (
          <>
            <button type="button" disabled={busy || exportBusy || !canExport} onClick={onExportSelected}>
              批量导出 / 重新导出（{selectedCount}）
            </button>
            {waybillEntry}
            <button type="button" onClick={onCopyTracking}>
              复制已选单号
            </button>
            {customerChoices && (
              <select
                aria-label="批量修改所属客户"
                value=""
                disabled={busy || exportBusy}
                onChange={(event) => onChangeCustomer(event.target.value)}
              >
                <option value="">批量修改所属客户</option>
                {customerChoices.map((choice) => (
                  <option key={choice.id} value={choice.id}>
                    {choice.label}
                  </option>
                ))}
              </select>
            )}
            {comparing && (
              <button type="button" className="danger" disabled={busy} onClick={onDeleteSelected}>
                删除所选（{selectedCount}项）
              </button>
            )}
            <button type="button" onClick={onClearSelection}>
              取消选择
            </button>
          </>
        )}
      </div>
      {exportState?.stage ? (
        <p className="order-center-export" role="status">
          <span className="order-center-spinner" aria-hidden="true" />
          {exportState.stage}
        </p>
      ) : exportState?.notice && !exportState.failed ? (
        <p className="order-center-export">
          {exportState.notice}
          {exportState.filePath && (
            <button type="button" onClick={() => onRevealFile(exportState.filePath)}>
              定位文件
            </button>
          )}
        </p>
      ) : null}
      {status && <p className="order-center-status">{status}</p>}
    </>
  );
}
