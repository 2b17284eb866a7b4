// The exchange center's dialogs: the receive preview, the share of the current selection and the
// detail view of items. The center decides when each opens, closes and what its buttons do.

import { useState } from "react";
import type { TeamReceivePreview } from "../lib/commands";
import { formatDateTime } from "../lib/format";
import { Modal } from "../lib/Modal";
import { creatorName } from "./ExchangeTransfersTab";
import {
  NO_FILTER_TEXT,
  customerText,
  itemsToShare,
  pageCount,
  pageOf,
  rangeText,
  type ShareSelection,
  type TeamBusinessItem,
} from "./exchangeSummary";

export interface ReceiveDialogProps {
  preview: TeamReceivePreview | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
  onReceiveConfiguration: () => void;
}

export function ReceiveDialog({ preview, busy, onCancel, onConfirm, onReceiveConfiguration }: ReceiveDialogProps) {
  const close = () => {
    if (!busy) onCancel();
  };
  return (
    <Modal open={preview !== null} title="确认接收数据" onClose={close}>
      {preview && (
        <div className="exchange-dialog">
          <h3>{`来自 ${creatorName(preview.manifest.packageCreatorWorkstationName)}`}</h3>
          <p className="muted">{`${formatDateTime(preview.manifest.packageCreatedAtMs)} 生成 · ${preview.fileName}`}</p>
          <dl className="exchange-totals exchange-receive-totals">
            {(
              [
                ["总计", preview.manifest.itemCount],
                ["预计新增", preview.newItemCount],
                ["已存在", preview.duplicateItemCount],
              ] as const
            ).map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          <p>
            {preview.newItemCount > 0
              ? "确认后这些业务会加入本机的业务汇总，不会写入本机的订单历史。"
              : "这些数据已经收过了，无需重复添加。确认后只记录这次接收操作。"}
          </p>
          {!preview.teamMatches && (
            <p className="exchange-alert" role="alert">
              文件属于另一个团队。请先接收同事的团队配置，再接收业务数据。
            </p>
          )}
          <div className="exchange-dialog-actions">
            <button type="button" onClick={close} disabled={busy}>
              取消
            </button>
            {preview.teamMatches ? (
              <button type="button" className="primary-button" onClick={onConfirm} disabled={busy}>
                确认接收
              </button>
            ) : (
              <button type="button" className="primary-button" onClick={onReceiveConfiguration} disabled={busy}>
                先接收团队配置
              </button>
            )}
          </div>
        </div>
      )}
    </Modal>
  );
}

export interface ShareDialogProps {
  selection: ShareSelection | null;
  localOnly: boolean;
  busy: boolean;
  onLocalOnly: (localOnly: boolean) => void;
  onCancel: () => void;
  onGenerate: () => void;
}

export function ShareDialog({ selection, localOnly, busy, onLocalOnly, onCancel, onGenerate }: ShareDialogProps) {
  const close = () => {
    if (!busy) onCancel();
  };
  const count = selection ? itemsToShare(selection.items, localOnly, selection.workstationId).length : 0;
  return (
    <Modal open={selection !== null} title="分享当前筛选的数据" onClose={close}>
      {selection && (
        <div className="exchange-dialog">
          <p className="exchange-filter-line">
            {rangeText(selection.start, selection.end)}
            {" · "}
            {selection.labels.length ? selection.labels.join(" · ") : NO_FILTER_TEXT}
          </p>
          <h3>{`将分享 ${count} 条业务`}</h3>
          <p className="muted">包含当前筛选下本机和已接收的数据。原始来源不变；不包含收件人姓名、电话或地址。</p>
          <details className="exchange-technical">
            <summary>更多选项</summary>
            <label className="exchange-check">
              <input
                type="checkbox"
                checked={localOnly}
                disabled={busy}
                onChange={(event) => onLocalOnly(event.target.checked)}
              />
              只分享本机原始产生的数据
            </label>
          </details>
          <div className="exchange-dialog-actions">
            <button type="button" onClick={close} disabled={busy}>
              取消
            </button>
            <button type="button" className="primary-button" onClick={onGenerate} disabled={busy || count === 0}>
              生成分享文件
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}

export interface DetailView {
  label: string;
  items: readonly TeamBusinessItem[];
  // Counts the openings: each opening starts its own table on the first page.
  opening: number;
}

function DetailTable({ detail }: { detail: DetailView }) {
  const [page, setPage] = useState(0);
  const pages = pageCount(detail.items.length);
  const shown = pageOf(detail.items, Math.min(page, pages - 1));
  return (
    <div className="exchange-dialog">
      <p className="muted">{`${detail.items.length} 条业务 · 原始来源不会因转发而改变`}</p>
      <div className="exchange-table-wrap">
        <table className="exchange-table exchange-detail-table">
          <thead>
            <tr>
              <th>产生时间</th>
              <th>原始电脑 / 员工</th>
              <th>客户</th>
              <th>商品 / 规格</th>
              <th>件数</th>
              <th>来源详情</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((item) => (
              <tr key={item.globalItemId}>
                <td>{formatDateTime(item.originCreatedAtMs)}</td>
                <td>
                  <div>{item.originWorkstationName}</div>
                  <div className="muted">
                    {item.originOperatorName}
                    {item.originOperatorEmployeeNo && `（${item.originOperatorEmployeeNo}）`}
                  </div>
                </td>
                <td>{customerText(item)}</td>
                <td>
                  <div>{item.productShortName}</div>
                  <div className="muted">{item.specName}</div>
                </td>
                <td>{item.quantity}</td>
                <td>
                  <details className="exchange-technical">
                    <summary>技术详情</summary>
                    <p>{`业务 ID：${item.globalItemId}`}</p>
                    <p>{`原始团队：${item.originTeamId}`}</p>
                    <p>{`电脑 ID：${item.originWorkstationId}`}</p>
                    <p>{`员工 ID：${item.originOperatorId}`}</p>
                    <p>{`原始导出：${item.originExportEventId}，第 ${item.originOrderIndex + 1} 行`}</p>
                  </details>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="exchange-pager">
        <button type="button" disabled={page <= 0} onClick={() => setPage(page - 1)}>
          上一页
        </button>
        <span>{`${Math.min(page, pages - 1) + 1} / ${pages}`}</span>
        <button type="button" disabled={page >= pages - 1} onClick={() => setPage(page + 1)}>
          下一页
        </button>
      </div>
    </div>
  );
}

export function DetailDialog({ detail, onClose }: { detail: DetailView | null; onClose: () => void }) {
  return (
    <Modal open={detail !== null} title={detail?.label || "业务明细"} wide onClose={onClose}>
      {detail && <DetailTable key={detail.opening} detail={detail} />}
    </Modal>
  );
}
