// The export history (tab "导出记录" of the records dialog): the exports of this computer under a
// filter, page by page, each with its file and its records as they were exported; an exported set
// can go back into the workbench as a new working copy.

import { useEffect, useMemo, useRef, useState } from "react";
import { FileSpreadsheet } from "lucide-react";
import type { AddressRecord } from "../records/address_record";
import { isDesktopShell } from "../lib/desktopShell";
import { describeError } from "../lib/errors";
import { formatDateTime } from "../lib/format";
import { Modal } from "../lib/Modal";
import type { ExportSummary } from "../lib/commands";
import { ExportPager } from "./ExportPager";
import { revealExportedFile } from "./exportFiles";
import {
  DATE_PRESETS,
  OUTCOME_CHOICES,
  dateBounds,
  historyFilter,
  ignoredLabels,
  outcomeLabel,
  ownerLabel,
  senderLines,
  snapshotTemplateName,
  structuredAddress,
  type DatePreset,
} from "./exportHistoryView";
import { EXPORT_PAGE_SIZE, getExport, listExports } from "./exportTrace";
import "./export.css";

type Detail = NonNullable<Awaited<ReturnType<typeof getExport>>>;

export interface ExportHistoryPageProps {
  refreshKey: number;
  onMessage: (message: string) => void;
  onReexport: (records: AddressRecord[]) => void;
}

function unitsBound(text: string): number | null {
  return text.trim() === "" ? null : Number(text);
}

function OutcomeChip({ outcome }: { outcome: string }) {
  const { label, style } = outcomeLabel(outcome);
  return <span className={`export-status export-status-${style}`}>{label}</span>;
}

function SnapshotTable({ records }: { records: AddressRecord[] }) {
  return (
    <div className="export-snapshot-scroll">
      <table className="export-snapshot">
        <thead>
          <tr>
            {[
              "#",
              "原地址",
              "收件人",
              "手机号",
              "结构化地址",
              "规格",
              "数量",
              "备注",
              "所属客户",
              "寄件人",
              "人工忽略",
            ].map((heading) => (
              <th key={heading}>{heading}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {records.map((r, index) => {
            const [sender, senderPlace] = senderLines(r);
            return (
              <tr key={`${r.id}-${index}`}>
                <td>{index + 1}</td>
                <td>{r.original_address || "旧历史未记录"}</td>
                <td>{r.recipient_name}</td>
                <td>{r.phone}</td>
                <td>{structuredAddress(r)}</td>
                <td>{r.spec_name}</td>
                <td>{r.quantity}</td>
                <td>{r.remark}</td>
                <td>{ownerLabel(r)}</td>
                <td>
                  {sender}
                  <br />
                  <small>{senderPlace}</small>
                </td>
                <td>{ignoredLabels(r)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function DetailDialog({
  detail,
  onClose,
  onReexport,
}: {
  detail: Detail | null;
  onClose: () => void;
  onReexport: () => void;
}) {
  if (!detail) return null;
  const facts: Array<[string, React.ReactNode]> = [
    ["请求时间", formatDateTime(detail.requestedAtMs)],
    ["文件保存", formatDateTime(detail.savedAtMs)],
    ["完成时间", formatDateTime(detail.finishedAtMs)],
    ["文件名", detail.fileName || "未生成文件"],
    ["导出模板", snapshotTemplateName(detail.exportProfileSnapshotJson)],
    ["结果", outcomeLabel(detail.outcome).label],
    ["eventId", <code key="id">{detail.eventId}</code>],
  ];
  return (
    <Modal open wide title="导出内容追溯" onClose={onClose}>
      <section className="export-detail">
        <h3>导出信息</h3>
        <dl className="export-detail-facts">
          {facts.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        {!detail.legacySummaryOnly && detail.items.length > 0 && (
          <button type="button" className="primary-button" onClick={onReexport}>
            使用当时模板再次导出
          </button>
        )}
        {detail.legacySummaryOnly ? (
          <div className="export-warning">
            <strong>旧版本记录，仅有导出摘要，无地址明细</strong>
            <p>旧版当时没有保存逐条快照，因此无法还原该文件里的地址内容。</p>
          </div>
        ) : (
          <>
            <h3>当时实际导出的 {detail.items.length} 条</h3>
            <SnapshotTable records={detail.items} />
          </>
        )}
      </section>
    </Modal>
  );
}

export function ExportHistoryPage({ refreshKey, onMessage, onReexport }: ExportHistoryPageProps) {
  const [query, setQuery] = useState("");
  const [preset, setPreset] = useState<DatePreset>("all");
  const [customFrom, setCustomFrom] = useState("");
  const [customTo, setCustomTo] = useState("");
  const [outcome, setOutcome] = useState("");
  const [minUnits, setMinUnits] = useState("");
  const [maxUnits, setMaxUnits] = useState("");
  const [page, setPage] = useState(1);
  const [entries, setEntries] = useState<ExportSummary[]>([]);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(false);
  const [detail, setDetail] = useState<Detail | null>(null);
  const latest = useRef({ onMessage });
  latest.current = { onMessage };

  // The bounds are taken again on every filter change, so "now" is that of the latest change.
  const bounds = useMemo(
    () => dateBounds(preset, customFrom, customTo, new Date()),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the unit bounds move "now" too
    [preset, customFrom, customTo, query, outcome, minUnits, maxUnits],
  );
  const boundsKey = `${bounds.dateFromMs ?? ""}:${bounds.dateToMs ?? ""}`;
  const firstFilter = useRef(true);
  useEffect(() => {
    if (firstFilter.current) {
      firstFilter.current = false;
      return;
    }
    setPage(1);
  }, [query, outcome, boundsKey]);

  const filter = useMemo(
    () => historyFilter(query, outcome, unitsBound(minUnits), unitsBound(maxUnits), bounds),
    [query, outcome, minUnits, maxUnits, bounds],
  );

  useEffect(() => {
    let current = true;
    setLoading(true);
    listExports(filter, page, EXPORT_PAGE_SIZE).then(
      (result) => {
        if (!current) return;
        setEntries(result.items);
        setHasMore(result.hasMore);
        setLoading(false);
      },
      (error: unknown) => {
        if (!current) return;
        latest.current.onMessage(`读取本地导出历史失败：${describeError(error)}`);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [filter, page, refreshKey]);

  const open = async (eventId: string) => {
    try {
      const found = await getExport(eventId);
      if (found) setDetail(found);
    } catch (error) {
      onMessage(`读取导出详情失败：${describeError(error)}`);
    }
  };
  const reveal = (path: string) => {
    if (!isDesktopShell()) return;
    revealExportedFile(path).catch(() => onMessage("文件已被移动或删除，无法定位。"));
  };

  return (
    <section className="export-history">
      <header>
        <h3>导出历史</h3>
        <p>Excel 导出记录、逐条快照和文件位置只保存在本机，列表按页读取。</p>
      </header>
      <div className="export-history-filters">
        <input
          aria-label="搜索导出记录"
          placeholder="姓名 / 手机号 / 文件名 / ID"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <select aria-label="导出日期" value={preset} onChange={(event) => setPreset(event.target.value as DatePreset)}>
          {DATE_PRESETS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        {preset === "custom" && (
          <>
            <input
              type="date"
              aria-label="开始日期"
              value={customFrom}
              onChange={(event) => setCustomFrom(event.target.value)}
            />
            <input
              type="date"
              aria-label="结束日期"
              value={customTo}
              onChange={(event) => setCustomTo(event.target.value)}
            />
          </>
        )}
        <select aria-label="导出状态" value={outcome} onChange={(event) => setOutcome(event.target.value)}>
          {OUTCOME_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <input
          type="number"
          min={0}
          aria-label="最少条数"
          placeholder="最少条数"
          value={minUnits}
          onChange={(event) => setMinUnits(event.target.value)}
        />
        <input
          type="number"
          min={0}
          aria-label="最多条数"
          placeholder="最多条数"
          value={maxUnits}
          onChange={(event) => setMaxUnits(event.target.value)}
        />
      </div>
      <div className="export-history-list">
        {loading ? (
          <p className="export-history-empty">正在读取本地导出历史…</p>
        ) : entries.length === 0 ? (
          <div className="export-history-empty">
            <strong>没有符合条件的导出记录</strong>
            <p>在订单中心正式导出后，会在这里保留当时的逐条快照。</p>
          </div>
        ) : (
          entries.map((entry) => (
            <article key={entry.eventId} className="export-history-card">
              <FileSpreadsheet size={22} aria-hidden="true" />
              <div className="export-history-card-main">
                <strong>{entry.fileName || "未生成文件"}</strong>
                <span>
                  {formatDateTime(entry.requestedAtMs)} · {entry.units} 条 · {entry.format.toUpperCase()}
                </span>
                <code>{entry.eventId}</code>
              </div>
              <OutcomeChip outcome={entry.outcome} />
              <div className="export-history-card-actions">
                <button type="button" className="secondary-button" onClick={() => void open(entry.eventId)}>
                  查看内容
                </button>
                {entry.filePath !== "" && (
                  <button type="button" className="secondary-button" onClick={() => reveal(entry.filePath)}>
                    定位文件
                  </button>
                )}
              </div>
            </article>
          ))
        )}
      </div>
      <ExportPager page={page} hasMore={hasMore} loading={loading} onPage={setPage} />
      <DetailDialog
        detail={detail}
        onClose={() => setDetail(null)}
        onReexport={() => {
          const records = detail?.items ?? [];
          setDetail(null);
          onReexport(records);
        }}
      />
    </section>
  );
}
