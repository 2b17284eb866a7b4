// The agent statement (代理对账) and the profit analysis (利润分析): two views of the business lines
// that saved exports froze, read-only, with the filter bar, the grid's column filters, sorting and
// copying, the totals of the lines on show and their workbook. Switching between the two views
// keeps the filter, the lines and the column choices; only columns, totals and layout key change.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { copyText } from "../lib/clipboard";
import { errorText } from "../lib/errors";
import { customerLabel, type SenderSummary } from "../lib/generalSettings";
import { DataGrid } from "../lib/grid";
import type { CopyPayload, GridColumn, SortDirection } from "../lib/grid";
import { formatMoneyDisplay } from "../lib/money";
import type { ProfitMode } from "./financeLines";
import { exportProfileSnapshot, listBusinessBatches, listBusinessLines, saveReportWorkbook } from "./financeCommands";
import { exportReport } from "./reportExport";
import {
  PROFIT_COLUMNS_KEY,
  PROFIT_MODES,
  STATEMENT_COLUMNS_KEY,
  batchChoiceLabel,
  reportColumns,
  type BusinessBatch,
  type BusinessLine,
} from "./reportLines";
import {
  applyColumnFilters,
  dayBound,
  filterChoiceCounts,
  keptBatch,
  reportTotals,
  sortLines,
  type ReportTotals,
  type ReportView,
} from "./reportModel";
import type { ExportColumnSource } from "./reportWorkbook";
import "./reportScreen.css";

export const LOADING_TEXT = "正在读取本地商业快照…";

export function loadedText(count: number): string {
  return `已读取 ${count} 条历史导出明细；表格只读，历史价格不会被后天的修改影响。`;
}

export interface ReportScreenProps {
  view: ReportView;
  customers: readonly SenderSummary[];
  onMessage: (text: string) => void;
  exportColumns: ExportColumnSource;
}

function totalsTexts(totals: ReportTotals, view: ReportView): string[] {
  const quantity = `总数量：${totals.quantity} 箱`;
  if (view === "statement")
    return [
      quantity,
      `可计算总金额：${formatMoneyDisplay(totals.statementCents)}`,
      `未设置代理价：${totals.missingAgent} 条`,
    ];
  return [
    quantity,
    `可计算总成本：${formatMoneyDisplay(totals.costCents)}`,
    `可计算总销售额：${formatMoneyDisplay(totals.salesCents)}`,
    `可计算总利润：${formatMoneyDisplay(totals.profitCents)}`,
    `成本价未设置：${totals.missingCost} 条`,
    `代理价未设置：${totals.missingAgent} 条`,
    `零售价未设置：${totals.missingRetail} 条`,
    `未匹配规格：${totals.unmatched} 条`,
  ];
}

export function ReportScreen({ view, customers, onMessage, exportColumns }: ReportScreenProps) {
  const [fromDay, setFromDay] = useState("");
  const [toDay, setToDay] = useState("");
  const [customerId, setCustomerId] = useState("");
  const [batchId, setBatchId] = useState("");
  const [mode, setMode] = useState<ProfitMode>("agent_minus_cost");
  const [lines, setLines] = useState<BusinessLine[]>([]);
  const [batches, setBatches] = useState<BusinessBatch[]>([]);
  const [filters, setFilters] = useState<Record<string, string[]>>({});
  const [sort, setSort] = useState<{ column: string; direction: SortDirection } | null>(null);
  const [status, setStatus] = useState(LOADING_TEXT);
  const [exporting, setExporting] = useState(false);
  const messageRef = useRef(onMessage);
  messageRef.current = onMessage;

  const dateFromMs = dayBound(fromDay, "from");
  const dateToMs = dayBound(toDay, "to");

  // A reply that lands after the filter changed again is dropped by its effect's cleanup.
  useEffect(() => {
    let current = true;
    setLines([]);
    setFilters({});
    setStatus(LOADING_TEXT);
    listBusinessLines({ dateFromMs, dateToMs, customerId, exportEventId: batchId }).then(
      (listed) => {
        if (!current) return;
        setLines(listed);
        setStatus(loadedText(listed.length));
      },
      (error: unknown) => {
        if (current) messageRef.current(errorText(error));
      },
    );
    return () => {
      current = false;
    };
  }, [dateFromMs, dateToMs, customerId, batchId]);

  useEffect(() => {
    let current = true;
    listBusinessBatches({ dateFromMs, dateToMs, customerId, exportEventId: "" }).then(
      (listed) => {
        if (!current) return;
        setBatches(listed);
        setBatchId((chosen) => keptBatch(chosen, listed));
      },
      // The batch list stays as it was.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [dateFromMs, dateToMs, customerId]);

  const columns = reportColumns(view);
  const shown = useMemo(() => {
    const active = columns
      .filter((column) => (filters[column.id]?.length ?? 0) > 0)
      .map((column) => ({ textOf: (line: BusinessLine) => column.text(line, mode), chosen: filters[column.id] }));
    const kept = applyColumnFilters(lines, active);
    const sorted = sort && columns.find((column) => column.id === sort.column);
    return sorted ? sortLines(kept, (line) => sorted.text(line, mode), sort.direction) : kept;
  }, [columns, lines, filters, sort, mode]);
  const totals = useMemo(() => reportTotals(shown, view, mode), [shown, view, mode]);

  const gridColumns = useMemo<GridColumn<BusinessLine>[]>(
    () =>
      columns.map((column) => {
        const cents = column.cents;
        return {
          id: column.id,
          label: column.header,
          width: column.width,
          sortable: true,
          value: (line) => column.text(line, mode),
          render: cents ? (line) => formatMoneyDisplay(cents(line, mode)) : (line) => column.text(line, mode) || "—",
        };
      }),
    [columns, mode],
  );
  const statusColumns = useMemo(() => new Set(columns.filter((c) => c.status).map((c) => c.id)), [columns]);

  const onCopy = useCallback(async (payload: CopyPayload) => {
    if (payload.rowIds.length === 0) return false;
    try {
      await copyText(payload.text);
      messageRef.current(`已复制选区（${payload.rowIds.length} 行），可直接粘贴到 Excel。`);
      return true;
    } catch {
      messageRef.current("复制失败，请检查剪贴板权限。");
      return false;
    }
  }, []);

  const runExport = async () => {
    setExporting(true);
    try {
      const message = await exportReport({
        lines: shown,
        view,
        mode,
        exportEventId: batchId,
        source: exportColumns,
        readSnapshot: exportProfileSnapshot,
        save: saveReportWorkbook,
        now: new Date(),
      });
      messageRef.current(message);
    } finally {
      setExporting(false);
    }
  };

  const exportLabel = exporting
    ? "正在生成…"
    : `${view === "statement" ? "导出代理对账" : "导出利润"} XLSX（${shown.length}）`;

  return (
    <section className="report-screen" aria-label={view === "statement" ? "代理对账" : "利润分析"}>
      <div className="report-filter">
        <label>
          开始日期
          <input type="date" aria-label="开始日期" value={fromDay} onChange={(e) => setFromDay(e.target.value)} />
        </label>
        <label>
          结束日期
          <input type="date" aria-label="结束日期" value={toDay} onChange={(e) => setToDay(e.target.value)} />
        </label>
        <label>
          客户
          <select aria-label="客户" value={customerId} onChange={(e) => setCustomerId(e.target.value)}>
            <option value="">全部客户</option>
            {customers.map((customer) => (
              <option key={customer.id} value={customer.id}>
                {customerLabel(customer)}
              </option>
            ))}
          </select>
        </label>
        <label>
          导出批次
          <select aria-label="导出批次" value={batchId} onChange={(e) => setBatchId(e.target.value)}>
            <option value="">全部批次</option>
            {batches.map((batch) => (
              <option key={batch.exportEventId} value={batch.exportEventId}>
                {batchChoiceLabel(batch)}
              </option>
            ))}
          </select>
        </label>
        {view === "profit" && (
          <label>
            利润方式
            <select aria-label="利润方式" value={mode} onChange={(e) => setMode(e.target.value as ProfitMode)}>
              {PROFIT_MODES.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <button
          type="button"
          className="primary-button report-export"
          disabled={shown.length === 0 || exporting}
          onClick={() => void runExport()}
        >
          {exportLabel}
        </button>
      </div>
      <div className="report-grid">
        <DataGrid<BusinessLine>
          key={view}
          rows={shown}
          columns={gridColumns}
          layoutKey={view === "statement" ? STATEMENT_COLUMNS_KEY : PROFIT_COLUMNS_KEY}
          rowNumber
          rowInputs={() => [mode]}
          sortBy={sort?.column}
          sortDirection={sort?.direction}
          onSort={(column, direction) => setSort({ column, direction })}
          filterValues={(columnId) => {
            const column = columns.find((entry) => entry.id === columnId);
            return column ? filterChoiceCounts(lines, (line) => column.text(line, mode)) : [];
          }}
          activeFilter={(columnId) => filters[columnId]}
          onApplyFilter={(columnId, values) => setFilters((current) => ({ ...current, [columnId]: values }))}
          onClearFilter={(columnId) =>
            setFilters((current) => Object.fromEntries(Object.entries(current).filter(([key]) => key !== columnId)))
          }
          cellClassName={(_, column, text) => (statusColumns.has(column.id) && text !== "正常" ? "report-warning" : "")}
          onCopy={onCopy}
          statusMessage={status}
          empty={
            <div className="report-empty">
              <strong>没有符合筛选条件的商业快照</strong>
              <span>完成一次快递导出后，本地价格快照会显示在这里；表格只读，历史价格不会被后天修改影响</span>
            </div>
          }
        />
      </div>
      <div className="report-totals" aria-label="合计">
        {totalsTexts(totals, view).map((text) => (
          <span key={text}>{text}</span>
        ))}
      </div>
    </section>
  );
}
