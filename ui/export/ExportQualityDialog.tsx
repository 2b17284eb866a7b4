// The dialog "导出前质量检查": the export format, the quality check of the orders about to be
// exported (ExportQualityCheck) and the three ways on. Issues never block the export.

import { AlertTriangle, CheckCircle2 } from "lucide-react";
import type { QualityReport } from "../capture/quality_audit";
import { Modal } from "../lib/Modal";
import type { ExportFormat } from "./exportFiles";
import { QUALITY_TILES, tileCount, type SkuBindingSummary } from "./exportFlow";
import type { ExportController } from "./useExportController";
import "./export.css";

export interface ExportQualityCheckProps {
  report: QualityReport;
  templateName: string;
  sku: SkuBindingSummary;
  exportBusy: boolean;
  exportStage: string;
}

export function ExportQualityCheck({ report, templateName, sku, exportBusy, exportStage }: ExportQualityCheckProps) {
  const warn = report.issueRecords > 0 || sku.unbound > 0;
  return (
    <div className="export-quality">
      <div className="export-quality-head">
        {warn ? (
          <AlertTriangle size={22} className="export-quality-warn" aria-label="存在提醒" />
        ) : (
          <CheckCircle2 size={22} className="export-quality-ok" aria-label="没有问题" />
        )}
        <div>
          <h3>准备导出 {report.total} 条</h3>
          <p>
            模板：{templateName} · 正常 {report.normal} 条 · 存在问题 {report.issueRecords} 条
          </p>
        </div>
      </div>
      <div className="export-quality-tiles">
        {QUALITY_TILES.map(([label, codes]) => {
          const count = tileCount(report.counts, codes);
          return (
            <div key={label} className={count > 0 ? "export-quality-tile marked" : "export-quality-tile"}>
              <span>{label}</span>
              <strong>{count}</strong>
            </div>
          );
        })}
      </div>
      {sku.unbound > 0 && (
        <p className="export-warning">
          其中 {sku.unbound} 条未绑定仓库规格
          {sku.missing > 0 && `（含 ${sku.missing} 条原绑定规格已不存在）`}
          ：导出文件会按当前真实数据生成该字段，这些记录也不会占用任何 SKU 的库存，可以继续导出。
        </p>
      )}
      {sku.disabled > 0 && (
        <p className="export-warning">
          另有 {sku.disabled}{" "}
          条绑定的是真实存在但已停用的仓库规格：不会被当作“未匹配”，绑定关系也不会被自动清空；历史绑定、价格快照与库存扣减规则保持不变。
        </p>
      )}
      {report.issueRecords > 0 ? (
        <p className="export-warning">
          共 {report.issueRecords}{" "}
          条存在字段或数据质量提醒（规格、收件人、电话、地址、行政区划、寄件人等）。部分字段不完整，继续导出可能导致快递模板字段为空；确认业务情况无误后可以继续导出。
        </p>
      ) : (
        <p className="export-quality-fine">未发现明显数据问题，可以继续导出。</p>
      )}
      {exportBusy && (
        <div className="export-quality-live" role="status">
          <strong>{exportStage || "正在导出…"}</strong>
          <small>导出过程中请不要关闭本窗口；系统保存窗口会在这里之后弹出。</small>
        </div>
      )}
    </div>
  );
}

export interface ExportQualityDialogProps {
  controller: ExportController;
  templateName: string;
}

export function ExportQualityDialog({ controller, templateName }: ExportQualityDialogProps) {
  const { review, exportBusy, exportStage } = controller;
  if (!review) return null;
  return (
    <Modal open wide title="导出前质量检查" onClose={controller.closeReview}>
      <label className="settings-field export-format">
        <span>导出格式</span>
        <select
          aria-label="导出格式"
          value={controller.exportFormat}
          disabled={exportBusy}
          onChange={(event) => controller.setExportFormat(event.target.value as ExportFormat)}
        >
          <option value="xlsx">真正 XLSX</option>
          <option value="xls">兼容 XLS</option>
        </select>
      </label>
      <ExportQualityCheck
        report={review.report}
        templateName={templateName}
        sku={review.sku}
        exportBusy={exportBusy}
        exportStage={exportStage}
      />
      {controller.exportNotice && <p className="export-notice">{controller.exportNotice}</p>}
      <div className="settings-actions export-quality-actions">
        <button type="button" className="secondary-button" disabled={exportBusy} onClick={controller.showProblems}>
          仅看异常
        </button>
        <button type="button" className="secondary-button" disabled={exportBusy} onClick={controller.closeReview}>
          返回修改
        </button>
        <button
          type="button"
          className="primary-button"
          disabled={exportBusy}
          onClick={() => void controller.performExport(review.scope, review.rows)}
        >
          {exportBusy ? exportStage || "正在导出…" : "仍然导出"}
        </button>
      </div>
    </Modal>
  );
}
