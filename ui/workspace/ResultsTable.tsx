// The results table of the parser page: the header with counts, search and the problem filter,
// the toolbar, duplicate compare, bulk actions, the data grid with the record columns (copy,
// paste, fill, context menu, quick match), the issue popover and, in a narrow window, cards.
// Every change goes through the workbench's operations, so undo, autosave and the audit follow.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import type { AddressRecord } from "../records/address_record";
import { missingLevels } from "../capture/region_assist";
import type { CustomerEntry } from "../capture/customers";
import { assessments_by_id, type ProblemFilter } from "../capture/quality_audit";
import {
  copySelection,
  DataGrid,
  type ColumnMenuItem,
  type ColumnMenuRequest,
  type CopyPayload,
  type GridColumn,
} from "../lib/grid";
import { useFillAndPaste } from "../lib/grid/useFillAndPaste";
import { useLatest } from "../lib/grid/useLatest";
import { match_sku, type MatchExplanation } from "../warehouse/matching";
import { MatchRuleDialog } from "../warehouse/MatchRuleDialog";
import { listWarehouseSkus } from "../warehouse/skuList";
import type { WarehouseSku } from "../warehouse/skuRecord";
import { useMatchRules } from "../warehouse/useMatchRules";
import { explanationCache } from "./formalOrderColumns";
import { IssuePopover, issuePopoverPlace } from "./IssuePopover";
import { RecordCards } from "./RecordCards";
import { resultsContextMenu } from "./resultsContextMenu";
import { ResultsHeader } from "./ResultsHeader";
import { ResultsBulkActions } from "./ResultsBulkActions";
import {
  aiFieldBadge,
  regionCellClass,
  recordColumns,
  recordRowInputs,
  RESULTS_COLUMNS_FORMER_KEY,
  RESULTS_COLUMNS_KEY,
} from "./recordColumns";
import { DEFAULT_SORT, searchHits, sourceGroupMarks, visibleRecords, type ResultsViewState } from "./resultsView";
import type { Workbench } from "./useWorkbench";

const NARROW_WIDTH = 680;

const isRecordSelected = (record: AddressRecord) => record.selected;

function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth <= NARROW_WIDTH);
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth <= NARROW_WIDTH);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return narrow;
}

export interface ResultsTableProps {
  workbench: Workbench;
  customers: readonly CustomerEntry[];
  setMessage: (message: string) => void;
  onOpenDetail: (id: string) => void;
  onOpenWarehouse?: () => void;
  // Reports the visible rows for the review panel's previous and next.
  onVisibleIds?: (ids: string[]) => void;
  searchRef?: React.RefObject<HTMLInputElement | null>;
}

interface OpenPopover {
  recordId: string;
  top: number;
  left: number;
}

export function ResultsTable({
  workbench,
  customers,
  setMessage,
  onOpenDetail,
  onOpenWarehouse,
  onVisibleIds,
  searchRef,
}: ResultsTableProps) {
  const { records, report } = workbench.records;
  const { problemFilter, setProblemFilter, search, setSearch, reviewIds, captureView } = workbench.view;
  const { calibrating } = workbench.run.calibration;
  const narrow = useNarrowWindow();
  const [sort, setSort] = useState(DEFAULT_SORT);
  const [columnFilters, setColumnFilters] = useState<Record<string, string[]>>({});
  const [compareReturn, setCompareReturn] = useState<ProblemFilter | null>(null);
  const [skus, setSkus] = useState<WarehouseSku[] | null>(null);
  const [matching, setMatching] = useState(false);
  const [status, setStatus] = useState("");
  const [hitIndex, setHitIndex] = useState(0);
  const [popover, setPopover] = useState<OpenPopover | null>(null);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [resetWidths, setResetWidths] = useState(0);
  const rules = useMatchRules();

  const assessments = assessments_by_id(report);
  const skuById = useMemo(() => new Map((skus ?? []).map((sku) => [sku.id, sku])), [skus]);
  // Match explanations are kept per record object: after an edit only the records it replaced are
  // explained again.
  const [explain] = useState(explanationCache);

  useEffect(() => {
    listWarehouseSkus().then(setSkus, () => setStatus("仓库读取失败，请右键快速匹配重试。"));
  }, []);

  // Automatic matching: records never matched get the SKU the matcher picks, in one step. A
  // record whose SKU the user cleared ("") stays unbound.
  useEffect(() => {
    if (!skus) return;
    const unmatched = records.filter(
      (record) => record.warehouse_sku_id === undefined && record.spec_name.trim() !== "",
    );
    if (unmatched.length === 0) return;
    const explanations = explain(unmatched, skus, rules);
    const bound = new Map<string, string>();
    for (const record of unmatched) {
      const sku = explanations.get(record.id)?.matchedSku;
      if (sku) bound.set(record.id, sku.id);
    }
    if (bound.size === 0) return;
    workbench.records.history.transaction(() =>
      workbench.records.setRecords((list) =>
        list.map((record) =>
          bound.has(record.id) && record.warehouse_sku_id === undefined
            ? { ...record, warehouse_sku_id: bound.get(record.id) }
            : record,
        ),
      ),
    );
  }, [records, skus, rules, workbench, explain]);

  const view: ResultsViewState = useMemo(
    () => ({
      sortBy: sort.sortBy,
      direction: sort.direction,
      search,
      problemFilter,
      columnFilters,
      reviewIds: captureView?.ids ?? reviewIds,
    }),
    [sort, search, problemFilter, columnFilters, captureView, reviewIds],
  );

  // One set of handlers for the table's life, calling what the latest render holds: every row
  // shows them, so a new identity would redraw every row.
  const latestCallers = useLatest({ workbench, onOpenDetail, onOpenWarehouse, enterCompare });
  const canOpenWarehouse = onOpenWarehouse !== undefined;
  const handlers = useMemo(
    () => ({
      onField: (id: string, field: keyof AddressRecord, value: string) =>
        latestCallers.current.workbench.edits.updateRecord(id, field, value),
      onRegion: (id: string, edit: Partial<AddressRecord>) =>
        latestCallers.current.workbench.edits.updateRegion(id, edit),
      onSender: (id: string, sender: CustomerEntry) => latestCallers.current.workbench.edits.assignSender(id, sender),
      onCustomSender: (id: string, name: string) => latestCallers.current.workbench.edits.assignCustomSender(id, name),
      onCustomer: (id: string, customer: CustomerEntry | null) =>
        latestCallers.current.workbench.edits.assignCustomer(id, customer),
      onOpenSource: (record: AddressRecord) => latestCallers.current.onOpenDetail(record.id),
      onOpenIssue: (record: AddressRecord, anchor: HTMLElement) =>
        setPopover((current) =>
          current?.recordId === record.id ? null : { recordId: record.id, ...issuePopoverPlace(anchor) },
        ),
      onShowDuplicates: () => latestCallers.current.enterCompare(),
      onBindSku: (id: string, skuId: string) =>
        latestCallers.current.workbench.edits.patchRecord(id, { warehouse_sku_id: skuId }),
      onOpenWarehouse: canOpenWarehouse ? () => latestCallers.current.onOpenWarehouse?.() : undefined,
    }),
    [latestCallers, canOpenWarehouse],
  );

  const columnsWith = useCallback(
    (explanations: ReadonlyMap<string, MatchExplanation<WarehouseSku>>) =>
      recordColumns({ customers, assessments, skuById, explanations }, handlers),
    [customers, assessments, skuById, handlers],
  );
  // The shown values do not depend on the match explanations, only the drawn SKU pickers do.
  const baseColumns = useMemo(() => columnsWith(new Map()), [columnsWith]);
  const rows = useMemo(
    () => visibleRecords(records, assessments, baseColumns, view),
    [records, assessments, baseColumns, view],
  );
  const explanations = useMemo(() => explain(rows, skus ?? [], rules), [explain, rows, skus, rules]);
  const gridColumns = useMemo(() => columnsWith(explanations), [columnsWith, explanations]);
  const marks = useMemo(() => sourceGroupMarks(rows, view), [rows, view]);
  const hits = useMemo(() => searchHits(rows, gridColumns, search), [rows, gridColumns, search]);

  useEffect(() => setHitIndex(0), [search, problemFilter, columnFilters]);
  const visibleIds = useMemo(() => rows.map((row) => row.id), [rows]);
  useEffect(() => onVisibleIds?.(visibleIds), [visibleIds, onVisibleIds]);

  function enterCompare() {
    setCompareReturn(problemFilter === "duplicate" ? "all" : problemFilter);
    setProblemFilter("duplicate");
  }
  const leaveCompare = useCallback(() => {
    if (compareReturn === null) return;
    setProblemFilter(compareReturn);
    setCompareReturn(null);
  }, [compareReturn, setProblemFilter]);
  useEffect(() => {
    if (compareReturn === null) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      const target = document.activeElement;
      if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
      leaveCompare();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [compareReturn, leaveCompare]);

  const selected = records.filter((record) => record.selected);
  const problemCount = report.issueRecords;

  const quickMatch = useCallback(
    async (ids: readonly string[]) => {
      if (matching) return;
      setMatching(true);
      setStatus("正在匹配…");
      const specs = new Map(
        workbench.records.records.filter((r) => ids.includes(r.id)).map((r) => [r.id, r.spec_name]),
      );
      try {
        let loaded: WarehouseSku[];
        try {
          loaded = await listWarehouseSkus();
        } catch {
          setStatus("仓库读取失败，原有匹配未更改，请重试。");
          return;
        }
        setSkus(loaded);
        const enabled = loaded.filter((sku) => sku.enabled);
        let bound = 0;
        for (const [id, spec] of specs) {
          const sku = match_sku(spec, enabled, rules);
          if (!sku) continue;
          bound++;
          workbench.records.setRecords((list) =>
            list.map((record) =>
              record.id === id && record.spec_name === spec ? { ...record, warehouse_sku_id: sku.id } : record,
            ),
          );
        }
        setStatus(`快速匹配 ${specs.size} 条，匹配成功 ${bound} 条；其余留空，原文规格不变。`);
      } finally {
        setMatching(false);
      }
    },
    [matching, rules, workbench],
  );

  const onCopy = useCallback((payload: CopyPayload) => copySelection(payload, setStatus), []);

  // A fill or paste is one step of the workbench's history.
  const writeCells = useCallback(
    (cells: ReadonlyArray<{ rowId: string; columnId: string; value: string }>) => {
      workbench.records.history.transaction(() => {
        for (const cell of cells) {
          if (cell.columnId === "detail_address")
            workbench.edits.updateRegion(cell.rowId, { township: "", township_code: "", detail_address: cell.value });
          else workbench.edits.updateRecord(cell.rowId, cell.columnId as keyof AddressRecord, cell.value);
        }
      });
      return cells.length;
    },
    [workbench],
  );
  const { onFill, fillPreviewLabel, onPaste } = useFillAndPaste<AddressRecord>({
    rows,
    columns: gridColumns,
    writeCells,
    setStatus,
    fillNote: "，原始历史快照不变",
  });

  const contextMenuItems = useCallback(
    (request: ColumnMenuRequest): ColumnMenuItem[] =>
      resultsContextMenu(request, {
        calibrating,
        calibrate: (ids) => void workbench.run.calibration.calibrateRecordIds(ids),
        deleteRows: (ids) => {
          workbench.edits.deleteRecords(ids);
          setMessage(`已删除 ${ids.length} 条工作台记录，历史记录未删除。`);
        },
        matching,
        openRules: () => setRulesOpen(true),
        quickMatch: (ids) => void quickMatch(ids),
        checkedIds: workbench.records.records.filter((record) => record.selected).map((record) => record.id),
        shownIds: rows.map((row) => row.id),
      }),
    [calibrating, matching, quickMatch, rows, setMessage, workbench],
  );

  // Search navigation: the current hit's cell comes into view.
  const currentHit = hits.length > 0 ? hits[Math.min(hitIndex, hits.length - 1)] : null;

  // The grid draws a row again only when one of its inputs changes: these keep their identity
  // across renders, so one edit does not redraw every row for a new function alone.
  const { select: selectRecords, toggleAiField } = workbench.edits;
  const { inspectedId } = workbench.view;
  const checkRecord = useCallback(
    (row: AddressRecord, checked: boolean) => selectRecords([row.id], checked),
    [selectRecords],
  );
  const rowClassName = useCallback(
    (row: AddressRecord) => {
      const classes = [];
      if (row.id === inspectedId) classes.push("inspected");
      // Its issue cell shows a button, which makes the row taller.
      if (assessments.get(row.id)?.issues.length) classes.push("has-issues", "issue-button-row");
      const mark = marks.get(row.id);
      if (mark) classes.push(`group-${mark}`);
      return classes.join(" ");
    },
    [inspectedId, assessments, marks],
  );
  const hitRecordId = currentHit?.recordId;
  const hitColumnId = currentHit?.columnId;
  const cellClassName = useCallback(
    (row: AddressRecord, column: GridColumn<AddressRecord>) =>
      [hitRecordId === row.id && hitColumnId === column.id ? "search-hit" : "", regionCellClass(row, column.id)]
        .filter(Boolean)
        .join(" "),
    [hitRecordId, hitColumnId],
  );
  const cellOverlay = useCallback(
    (row: AddressRecord, column: GridColumn<AddressRecord>) => aiFieldBadge(row, column.id, toggleAiField),
    [toggleAiField],
  );
  // An edit rebuilds the columns (the audit changed), but a row is drawn again only when what it
  // shows changed: its record, its findings, its match, its marks.
  const rowInputs = useCallback(
    (row: AddressRecord) => [
      ...recordRowInputs(row, { customers, assessments, skuById, explanations }, handlers),
      row.id === inspectedId,
      marks.get(row.id),
      row.id === hitRecordId ? hitColumnId : null,
      toggleAiField,
    ],
    [
      customers,
      assessments,
      skuById,
      explanations,
      handlers,
      inspectedId,
      marks,
      hitRecordId,
      hitColumnId,
      toggleAiField,
    ],
  );
  useEffect(() => {
    if (!currentHit) return;
    const cell = document.querySelector(
      `td[data-grid-row="${CSS.escape(currentHit.recordId)}"][data-grid-column="${CSS.escape(currentHit.columnId)}"]`,
    );
    cell?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [currentHit]);

  const popoverRecord = popover ? records.find((record) => record.id === popover.recordId) : undefined;
  const popoverAssessment = popoverRecord ? assessments.get(popoverRecord.id) : undefined;
  const activeFilterCount = Object.keys(columnFilters).length;
  const busy = workbench.run.parsing || workbench.persistence.orderCenter.saving;
  const regionAssistReady = workbench.run.aiAssist && !busy && !calibrating && records.some(missingLevels);

  const empty: ReactNode =
    records.length === 0 ? (
      <div className="results-empty">
        <strong>识别结果会显示在这里</strong>
        <span>在上方粘贴聊天中的地址，然后点击“开始识别”。</span>
      </div>
    ) : (
      <div className="results-empty">
        <strong>没有符合筛选条件的数据</strong>
        <span>调整搜索或问题筛选</span>
      </div>
    );

  return (
    <section className="results-table" aria-label="识别结果">
      <ResultsHeader
        recordCount={records.length}
        selectedCount={selected.length}
        problemCount={problemCount}
        regionAssistReady={regionAssistReady}
        onAssistRegions={() => void workbench.run.assistCurrentRegions()}
        calibrating={calibrating}
        busy={busy}
        onCalibrate={(scope) => void workbench.run.calibration.calibrateRecords(scope)}
        searchRef={searchRef}
        search={search}
        onSearch={setSearch}
        rowCount={rows.length}
        hitCount={hits.length}
        hitIndex={hitIndex}
        onHitIndex={setHitIndex}
        problemFilter={problemFilter}
        onProblemFilter={(filter) => {
          setCompareReturn(null);
          setProblemFilter(filter);
        }}
        onNewTask={workbench.persistence.newTask}
        saving={workbench.persistence.orderCenter.saving}
        onSave={() => void workbench.persistence.orderCenter.save()}
        onClear={() => void workbench.persistence.clearWorkspace()}
        onResetWidths={() => setResetWidths((n) => n + 1)}
      />
      {compareReturn !== null && (
        <div className="compare-banner" role="region" aria-label="重复数据对比">
          <strong>重复数据对比</strong>
          <span>{`${rows.length} 条 · 当前工作台疑似重复记录 · 按 Esc 退出`}</span>
          <button type="button" onClick={leaveCompare}>
            退出对比
          </button>
        </div>
      )}
      <ResultsBulkActions
        selected={selected}
        assessments={assessments}
        customers={customers}
        calibrating={calibrating}
        activeFilterCount={activeFilterCount}
        onDelete={workbench.edits.deleteRecords}
        onCalibrate={() => void workbench.run.calibration.calibrateRecords("selected")}
        onUnselect={(ids) => workbench.edits.select(ids, false)}
        onBulkCustomer={workbench.edits.assignBulkCustomer}
        onIgnoreDuplicates={workbench.edits.ignoreSelectedDuplicates}
        onClearFilters={() => setColumnFilters({})}
        setMessage={setMessage}
      />
      {narrow ? (
        <RecordCards
          rows={rows}
          empty={empty}
          inspectedId={workbench.view.inspectedId}
          onInspect={workbench.view.setInspectedId}
          onSelect={(id, checked) => workbench.edits.select([id], checked)}
          skuById={skuById}
          matching={matching}
          onQuickMatch={(id) => void quickMatch([id])}
          firstColumn={gridColumns[0]}
          onOpenDetail={onOpenDetail}
        />
      ) : (
        <DataGrid
          rows={rows}
          columns={gridColumns}
          layoutKey={RESULTS_COLUMNS_KEY}
          layoutMigrateFrom={RESULTS_COLUMNS_FORMER_KEY}
          resetWidthsToken={resetWidths}
          rowNumber
          checkbox
          checked={isRecordSelected}
          onCheck={checkRecord}
          onCheckAll={(checked) => workbench.edits.select(visibleIds, checked)}
          sortBy={sort.sortBy}
          sortDirection={sort.direction}
          onSort={(sortBy, direction) => setSort({ sortBy, direction })}
          rowClassName={rowClassName}
          cellClassName={cellClassName}
          cellOverlay={cellOverlay}
          rowInputs={rowInputs}
          onCellClick={(row) => workbench.view.setInspectedId(row.id)}
          empty={empty}
          onCopy={onCopy}
          onPaste={onPaste}
          onFill={onFill}
          fillPreviewLabel={fillPreviewLabel}
          onUndo={workbench.records.history.undo}
          onRedo={workbench.records.history.redo}
          canUndo={workbench.records.history.canUndo}
          canRedo={workbench.records.history.canRedo}
          statusMessage={status}
          contextMenuItems={contextMenuItems}
          filterValues={(columnId) => {
            const column = gridColumns.find((c) => c.id === columnId);
            return column ? records.map((record) => column.value(record)) : [];
          }}
          activeFilter={(columnId) => columnFilters[columnId]}
          onApplyFilter={(columnId, values) => setColumnFilters((current) => ({ ...current, [columnId]: values }))}
          onClearFilter={(columnId) =>
            setColumnFilters((current) =>
              Object.fromEntries(Object.entries(current).filter(([key]) => key !== columnId)),
            )
          }
        />
      )}
      {popover && popoverRecord && (
        <IssuePopover
          place={popover}
          issues={popoverAssessment?.issues ?? []}
          blocking={popoverAssessment?.blocking ?? false}
          onClose={() => setPopover(null)}
          onShowDuplicates={enterCompare}
          onIgnore={(code) => workbench.edits.ignoreIssue(popoverRecord.id, code)}
          onOpenDetail={() => onOpenDetail(popoverRecord.id)}
        />
      )}
      <MatchRuleDialog open={rulesOpen} onClose={() => setRulesOpen(false)} />
    </section>
  );
}
