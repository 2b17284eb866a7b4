// The dialog "导入导出记录": the formal batches that saves to the order center made (导入记录),
// each shown in the order grid or restored into the workbench as a new working copy, and the
// export history (导出记录).

import { useEffect, useRef, useState } from "react";
import type { AddressRecord } from "../records/address_record";
import type { FormalBatchSummary } from "../lib/commands";
import { describeError } from "../lib/errors";
import { formatDateTime } from "../lib/format";
import { Modal } from "../lib/Modal";
import { ExportHistoryPage } from "./ExportHistoryPage";
import { ExportPager } from "./ExportPager";
import { getBatch, listBatches } from "./exportTrace";
import "./export.css";

export interface RecordsDialogProps {
  open: boolean;
  onClose: () => void;
  refreshKey: number;
  onMessage: (message: string) => void;
  onViewBatch: (batchId: string) => void;
  onRestore: (records: AddressRecord[]) => void;
  onReexport: (records: AddressRecord[]) => void;
}

interface ImportTabProps {
  refreshKey: number;
  onMessage: (message: string) => void;
  onViewBatch: (batchId: string) => void;
  onRestore: (records: AddressRecord[]) => void;
}

function ImportTab({ refreshKey, onMessage, onViewBatch, onRestore }: ImportTabProps) {
  const [page, setPage] = useState(1);
  const [items, setItems] = useState<FormalBatchSummary[]>([]);
  const [total, setTotal] = useState(0);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(false);
  const [restoring, setRestoring] = useState("");
  const restoringRef = useRef(false);
  const latest = useRef({ onMessage, onRestore });
  latest.current = { onMessage, onRestore };

  useEffect(() => {
    let current = true;
    setLoading(true);
    listBatches(page).then(
      (result) => {
        if (!current) return;
        setItems(result.items);
        setTotal(result.total);
        setHasMore(result.hasMore);
        setLoading(false);
      },
      (error: unknown) => {
        if (!current) return;
        latest.current.onMessage(`读取导入记录失败：${describeError(error)}`);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [page, refreshKey]);

  const restore = async (batchId: string) => {
    if (restoringRef.current) return;
    restoringRef.current = true;
    setRestoring(batchId);
    try {
      latest.current.onRestore(await getBatch(batchId));
    } catch (error) {
      latest.current.onMessage(`恢复批次到地址处理失败：${describeError(error)}`);
    } finally {
      restoringRef.current = false;
      setRestoring("");
    }
  };

  if (loading && items.length === 0) return <p className="export-history-empty">正在读取导入记录…</p>;
  if (items.length === 0) {
    return (
      <div className="export-history-empty">
        <strong>还没有导入记录</strong>
        <p>在地址处理点击“保存到订单中心”后，正式批次会保留在这里。</p>
      </div>
    );
  }
  return (
    <section className="records-import">
      <p>共 {total} 个正式批次；列表按保存时间倒序分页读取，统计在当前筛选范围之外独立计算。</p>
      <div className="export-snapshot-scroll">
        <table className="export-snapshot">
          <thead>
            <tr>
              {[
                "保存时间",
                "批次",
                "订单记录",
                "总件数",
                "员工",
                "所属客户",
                "正常",
                "有问题待检查",
                "未导出",
                "已导出",
                "导出失败",
                "操作",
              ].map((heading) => (
                <th key={heading}>{heading}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {items.map((batch) => (
              <tr key={batch.id}>
                <td>{formatDateTime(batch.savedAtMs)}</td>
                <td>
                  <code title={batch.id}>{batch.id}</code>
                  <br />
                  <small>{batch.id.slice(-6)}</small>
                </td>
                <td>{batch.recordCount}</td>
                <td>{batch.totalUnits}</td>
                <td>{batch.operatorName || "历史未记录"}</td>
                <td>{batch.customerName || "—"}</td>
                <td>{batch.normalCount}</td>
                <td className={batch.problemCount !== 0 ? "records-problem" : undefined}>{batch.problemCount}</td>
                <td>{batch.notExportedCount}</td>
                <td>{batch.exportedCount}</td>
                <td>{batch.failedCount}</td>
                <td className="records-actions">
                  <button type="button" className="secondary-button" onClick={() => onViewBatch(batch.id)}>
                    查看批次
                  </button>
                  <button
                    type="button"
                    className="secondary-button"
                    disabled={restoring === batch.id}
                    onClick={() => void restore(batch.id)}
                  >
                    {restoring === batch.id ? "正在恢复…" : "恢复到地址处理"}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <ExportPager page={page} hasMore={hasMore} loading={loading} onPage={setPage} />
    </section>
  );
}

const TABS = [
  ["import", "导入记录"],
  ["export", "导出记录"],
] as const;

export function RecordsDialog(props: RecordsDialogProps) {
  const [tab, setTab] = useState<"import" | "export">("import");
  if (!props.open) return null;
  return (
    <Modal open wide title="导入导出记录" onClose={props.onClose}>
      <div className="records-tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={tab === id ? "records-tab active" : "records-tab"}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "import" ? (
        <ImportTab
          refreshKey={props.refreshKey}
          onMessage={props.onMessage}
          onViewBatch={props.onViewBatch}
          onRestore={props.onRestore}
        />
      ) : (
        <ExportHistoryPage
          refreshKey={props.refreshKey}
          onMessage={props.onMessage}
          onReexport={props.onReexport}
        />
      )}
    </Modal>
  );
}
