// 订单中心: formal orders under the order filter, with the totals, the fulfilment views, the
// paged grid and deletion. Every order that comes back passes through the formal-order mapper the
// root hands in.

import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invokeCommand, revealInFileManager } from "../lib/bridge";
import { copyText } from "../lib/clipboard";
import type { FormalOrderPage } from "../lib/commands";
import { confirmDialog } from "../lib/dialogs";
import { describeError } from "../lib/errors";
import { DataGrid, type ColumnMenuItem, type ColumnMenuRequest, type GridColumn } from "../lib/grid";
import {
  comparisonLine,
  comparisonPagerText,
  comparisonRows,
  keepSelected,
  selectSurplus,
  type DuplicateFinding,
  type GroupDuplicates,
} from "./duplicateCompare";
import { latestLoader } from "./latestLoader";
import { calibrateOrders, type CalibrationRequest, type OrderCalibrator } from "./orderCalibration";
import { MATCHING, quickMatchFilter, quickMatchOrders, type OrderMatching } from "./quickMatch";
import { useOrderGridEditing, type OrderEditing } from "./useOrderGridEditing";
import {
  EXPORT_STATUS_LABELS,
  OLD_ORDER_COLUMNS_KEY,
  ORDER_COLUMNS_KEY,
  orderCenterColumns,
  upgradeStoredColumnLayout,
  type OrderRow,
} from "./orderColumns";
import {
  PAGE_SIZES,
  TIME_PRESETS,
  initialFilter,
  loadKey,
  pageCount,
  pageToMoveBackTo,
  readPageSize,
  recognitionChoice,
  requestFilter,
  storePageSize,
  withFilterValue,
  withRecognitionChoice,
  type CustomRange,
  type OrderFilter,
  type RecognitionChoice,
  type TimePreset,
} from "./orderFilter";
import "./orderCenter.css";

export interface OrderCenterPageProps {
  fromFormalOrder: (order: unknown) => Record<string, unknown>;
  // The workbench's record columns for the shown orders; the page's own columns follow them.
  recordColumns: (inputs: RecordColumnInputs) => readonly GridColumn<OrderRow>[];
  // Editing in the grid; without it the grid only shows.
  editing?: OrderEditing<OrderRow>;
  // Quick matching of orders to warehouse SKUs.
  matching?: OrderMatching;
  // The workbench's duplicate grouping, for the comparison of all orders under the filter.
  groupDuplicates?: GroupDuplicates<OrderRow>;
  // The AI calibration of orders and its menu ("AI 校准 ▾").
  calibrator?: OrderCalibrator<OrderRow>;
  calibrationMenu?: (menu: CalibrationMenuControl) => ReactNode;
  // The dialog "编辑" opens for one order; closing it after a save reloads the page.
  editDialog?: (order: OrderRow, dialog: EditDialogControl) => ReactNode;
  // Row actions that other parts of the program add (the waybill actions).
  rowActions?: (row: OrderRow) => ReactNode;
  onMessage?: (text: string) => void;
}

export interface CalibrationMenuControl {
  disabled: boolean;
  calibrating: boolean;
  hasRecords: boolean;
  onCalibrateAll: () => void;
  onCalibrateProblems: () => void;
}

export interface EditDialogControl {
  busy: boolean;
  close: (saved: boolean) => void;
}

export interface RecordColumnInputs {
  skus: readonly object[];
  orders: readonly OrderRow[];
  // Changes one shown order; given when the grid edits.
  edit?: (id: string, change: (order: OrderRow) => OrderRow) => void;
  // Turns the duplicate comparison on; given when the page compares duplicates.
  showDuplicates?: () => void;
}

interface Comparison {
  rows: OrderRow[];
  finding: DuplicateFinding<OrderRow> | null;
}

const NO_COMPARISON: Comparison = { rows: [], finding: null };

const savedAtOf = (row: OrderRow) => (typeof row.savedAtMs === "number" ? row.savedAtMs : 0);

const NOT_EDITING: OrderEditing<OrderRow> = {
  store: async () => {},
  sameRecord: (a, b) => a === b,
  writeCells: (order) => order,
};

interface ListResult extends Omit<FormalOrderPage, "items"> {
  items: OrderRow[];
}

const EMPTY_RESULT: ListResult = {
  items: [],
  total: 0,
  totalUnits: 0,
  exportedCount: 0,
  notExportedCount: 0,
  failedCount: 0,
  problemCount: 0,
  customerCount: 0,
  operatorCount: 0,
  hasMore: false,
  page: 1,
  pageSize: 100,
};

const QUALITY_CHOICES: ReadonlyArray<[string, string]> = [
  ["", "全部问题状态"],
  ["normal", "正常"],
  ["problem_unknown", "有问题/待检查"],
  ["problem", "有问题"],
  ["unknown", "旧订单待检查"],
];

const RECOGNITION_CHOICES: ReadonlyArray<[RecognitionChoice, string]> = [
  ["", "全部来源"],
  ["local", "本地识别"],
  ["ai", "AI识别"],
  ["calibrated", "已AI校准"],
];

const VIEWS: ReadonlyArray<[string, string]> = [
  ["", "全部订单"],
  ["pending_waybill", "待取号"],
  ["acquired_unprinted", "已取号待打印"],
  ["printing", "打印中"],
  ["printed", "已打印"],
  ["exceptions", "异常订单"],
  ["cancelled", "已作废"],
];

interface Card {
  label: string;
  count: (result: ListResult) => number;
  apply: Partial<OrderFilter>;
}

const CARDS: readonly Card[] = [
  { label: "总订单", count: (r) => r.total, apply: {} },
  { label: "总件数", count: (r) => r.totalUnits, apply: {} },
  { label: "未导出", count: (r) => r.notExportedCount, apply: { exportStatus: "not_exported" } },
  { label: "已导出", count: (r) => r.exportedCount, apply: { exportStatus: "exported" } },
  { label: "导出失败", count: (r) => r.failedCount, apply: { exportStatus: "failed" } },
  { label: "有问题/待检查", count: (r) => r.problemCount, apply: { qualityStatus: "problem_unknown" } },
];

function cardActive(card: Card, filter: OrderFilter): boolean {
  const entries = Object.entries(card.apply) as Array<[keyof OrderFilter, unknown]>;
  return entries.some(([key, value]) => filter[key] === value);
}

function firstFilter(): OrderFilter {
  upgradeStoredColumnLayout();
  return initialFilter(readPageSize());
}

export function OrderCenterPage({
  fromFormalOrder,
  recordColumns,
  editing,
  matching,
  groupDuplicates,
  calibrator,
  calibrationMenu,
  editDialog,
  rowActions,
  onMessage,
}: OrderCenterPageProps) {
  const [filter, setFilter] = useState<OrderFilter>(firstFilter);
  const [preset, setPreset] = useState<TimePreset>("all");
  const [custom, setCustom] = useState<CustomRange>({ from: "", to: "" });
  const [result, setResult] = useState<ListResult>(EMPTY_RESULT);
  const [counts, setCounts] = useState<Record<string, number> | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [refresh, setRefresh] = useState(0);
  const [skus, setSkus] = useState<readonly object[]>([]);
  const [editingOrder, setEditingOrder] = useState<OrderRow | null>(null);
  const [matchRunning, setMatchRunning] = useState(false);
  const [comparing, setComparing] = useState(false);
  const [comparison, setComparison] = useState<Comparison>(NO_COMPARISON);
  const [comparisonLoading, setComparisonLoading] = useState(false);
  const [calibrating, setCalibrating] = useState(false);
  const calibratingNow = useRef(false);
  // The matching rules as they were when the page opened.
  const [rules] = useState(() => matching?.loadRules() ?? []);
  const mapper = useRef(fromFormalOrder);
  mapper.current = fromFormalOrder;

  const loader = useMemo(
    () =>
      latestLoader(
        async (sent: OrderFilter) => {
          const [page, fulfilment] = await Promise.all([
            invokeCommand("data_center_list_records", { filter: sent }),
            invokeCommand("data_center_fulfillment_counts", { filter: sent }),
          ]);
          const items = page.items.map((order) => mapper.current(order) as OrderRow);
          return { list: { ...page, items }, fulfilment };
        },
        {
          onStart: () => setLoading(true),
          onResult: ({ list, fulfilment }) => {
            setLoading(false);
            setError("");
            const back = pageToMoveBackTo(list.total, list.pageSize, list.page);
            if (back !== null) {
              setSelected(new Set());
              setFilter((current) => ({ ...current, page: back }));
            }
            setResult(list);
            setCounts(fulfilment);
          },
          onError: (failure) => {
            setLoading(false);
            setError(describeError(failure));
          },
        },
      ),
    [],
  );
  useEffect(() => () => loader.cancel(), [loader]);

  const key = loadKey(filter, preset, custom, new Date());
  useEffect(() => {
    loader.request(requestFilter(filter, preset, custom, new Date()));
    // The key holds everything the request is built from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refresh, loader]);

  useEffect(() => {
    let current = true;
    invokeCommand("warehouse_list_skus")
      .then((list) => current && setSkus(list))
      .catch((failure) => current && setError(describeError(failure)));
    return () => {
      current = false;
    };
  }, [refresh]);

  const report = (message: string) => {
    setStatus(message);
    onMessage?.(message);
  };
  const columnHandlers = useRef({
    onBatch: (_batchId: string) => {},
    onRevealFile: (_path: string) => {},
    onCopyTracking: (_number: string) => {},
  });
  columnHandlers.current = {
    onBatch: (batchId) => change({ ...filter, dataCenterBatchId: batchId, page: 1 }),
    onRevealFile: (path) => {
      revealInFileManager(path).catch((failure) => setError(describeError(failure)));
    },
    onCopyTracking: (number) => {
      copyText(number).then(
        () => report(`已复制单号：${number}`),
        () => report("复制失败，请检查剪贴板权限。"),
      );
    },
  };
  const ownColumns = useMemo(
    () =>
      orderCenterColumns({
        onBatch: (batchId) => columnHandlers.current.onBatch(batchId),
        onRevealFile: (path) => columnHandlers.current.onRevealFile(path),
        onCopyTracking: (number) => columnHandlers.current.onCopyTracking(number),
      }),
    [],
  );
  const editRef = useRef<(id: string, change: (order: OrderRow) => OrderRow) => void>(() => {});
  const editable = editing !== undefined;
  const columns = useMemo(
    () => [
      ...recordColumns({
        skus,
        orders: result.items,
        edit: editable ? (id, change) => editRef.current(id, change) : undefined,
        showDuplicates: groupDuplicates && !comparing ? () => enterComparison.current() : undefined,
      }),
      ...ownColumns,
    ],
    [recordColumns, skus, result.items, ownColumns, editable, groupDuplicates, comparing],
  );
  const viewKey = `${key}\u0000${comparing ? "duplicates" : "list"}`;
  const grid = useOrderGridEditing<OrderRow>({
    loaded: comparing ? comparison.rows : result.items,
    viewKey,
    columns,
    editing: editing ?? NOT_EDITING,
    refresh: () => setRefresh((value) => value + 1),
    setStatus: report,
    onStoreError: (message) => {
      setError(message);
      report(message);
    },
  });
  editRef.current = grid.edit;
  const shown = useRef({ rows: grid.rows, viewKey });
  shown.current = { rows: grid.rows, viewKey };

  const enterComparison = useRef(() => {});
  enterComparison.current = () => {
    if (comparing) return;
    setSelected(new Set());
    setComparison(NO_COMPARISON);
    setComparing(true);
  };
  const leaveComparison = useCallback(() => {
    setComparing(false);
    setComparison(NO_COMPARISON);
    setSelected((current) => keepSelected(current, result.items));
  }, [result.items]);

  // While comparing: every order under the filter, grouped by the workbench's duplicate check.
  useEffect(() => {
    if (!comparing || !groupDuplicates) return undefined;
    let current = true;
    setComparisonLoading(true);
    invokeCommand("data_center_all_records", { filter: requestFilter(filter, preset, custom, new Date()) })
      .then((orders) => {
        if (!current) return;
        const finding = groupDuplicates(orders.map((order) => mapper.current(order) as OrderRow));
        const rows = comparisonRows(finding.groups, savedAtOf, filter.sortDirection === "asc" ? "asc" : "desc");
        setComparison({ rows, finding });
        setSelected((selection) => keepSelected(selection, rows));
      })
      .catch((failure) => {
        if (!current) return;
        const message = describeError(failure);
        setError(message);
        report(message);
      })
      .finally(() => current && setComparisonLoading(false));
    return () => {
      current = false;
    };
    // The key holds everything the filter is built from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [comparing, key, refresh, groupDuplicates]);

  useEffect(() => {
    if (!comparing) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      const focus = document.activeElement;
      if (
        focus instanceof HTMLInputElement ||
        focus instanceof HTMLTextAreaElement ||
        focus instanceof HTMLSelectElement
      )
        return;
      leaveComparison();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [comparing, leaveComparison]);

  const selectSurplusCopies = () => {
    if (comparisonLoading || !comparison.finding) return;
    const choice = selectSurplus(comparison.finding, grid.rows);
    setSelected(new Set(choice.ids));
    report(choice.message);
  };

  const calibrate = async (request: CalibrationRequest) => {
    if (!calibrator || !editing || calibratingNow.current || busy) return;
    calibratingNow.current = true;
    setCalibrating(true);
    try {
      await calibrateOrders(request, {
        calibrator,
        readAll: async (sent) =>
          (await invokeCommand("data_center_all_records", { filter: sent })).map(
            (order) => mapper.current(order) as OrderRow,
          ),
        filter: requestFilter(filter, preset, custom, new Date()),
        comparisonRows: comparing ? comparison.rows : null,
        shownRows: () => shown.current.rows,
        viewKey: () => shown.current.viewKey,
        editCount: grid.editCount,
        sameRecord: editing.sameRecord,
        updatedAt: (order) => order.updatedAtMs,
        drained: grid.queue.drained,
        enqueue: grid.queue.enqueue,
        applyRows: grid.apply,
        store: editing.store,
        refresh: () => setRefresh((value) => value + 1),
        setStatus: report,
        describeError,
      });
    } finally {
      calibratingNow.current = false;
      setCalibrating(false);
    }
  };

  const quickMatch = async (run: () => Promise<string>) => {
    if (matchRunning) return;
    setMatchRunning(true);
    setStatus(MATCHING);
    try {
      report(await run());
    } finally {
      setMatchRunning(false);
    }
  };
  const quickMatchRun = {
    matching: matching!,
    rules,
    enqueue: grid.queue.enqueue,
    refresh: () => setRefresh((v) => v + 1),
  };
  const matchOrders = (ids: readonly string[]) => {
    const wanted = new Set(ids);
    const orders = grid.rows.filter((order) => wanted.has(order.id));
    void quickMatch(() => quickMatchOrders(orders, { ...quickMatchRun, store: editing!.store }));
  };
  const contextMenuItems = (request: ColumnMenuRequest): ColumnMenuItem[] => {
    const items: ColumnMenuItem[] = [];
    if (calibrator && editing && request.rowId) {
      const ids = request.inSelection && request.selectedRowIds.length > 1 ? request.selectedRowIds : [request.rowId];
      items.push({
        label: ids.length > 1 ? `AI 校准所选 ${ids.length} 行` : "AI 校准当前行",
        onClick: () => void calibrate({ kind: "orders", ids }),
        disabled: calibrating,
      });
    }
    if (!matching || !editing) return items;
    if (request.column !== "" && request.column !== "spec_name" && request.column !== "warehouse_spec") return items;
    if (request.rowId) {
      const rowId = request.rowId;
      items.push({ label: "快速匹配 · 当前单元格", onClick: () => matchOrders([rowId]), disabled: matchRunning });
    }
    if (request.selectedRowIds.length > 0)
      items.push({
        label: `快速匹配 · 蓝色选区（${request.selectedRowIds.length}）`,
        onClick: () => matchOrders(request.selectedRowIds),
        disabled: matchRunning,
      });
    if (selected.size > 0)
      items.push({
        label: `快速匹配 · 勾选行（${selected.size}）`,
        onClick: () => matchOrders([...selected]),
        disabled: matchRunning,
      });
    items.push(
      {
        label: `快速匹配 · 当前页（${grid.rows.length}）`,
        onClick: () => matchOrders(grid.rows.map((order) => order.id)),
        disabled: matchRunning,
      },
      {
        label: "快速匹配 · 当前筛选全部",
        onClick: () =>
          void quickMatch(() => quickMatchFilter(requestFilter(filter, preset, custom, new Date()), quickMatchRun)),
        disabled: matchRunning,
      },
    );
    return items;
  };

  const change = (next: OrderFilter) => {
    setSelected(new Set());
    setFilter(next);
  };
  const set = <K extends keyof OrderFilter>(name: K, value: OrderFilter[K] | "") =>
    change(withFilterValue(filter, name, value));

  const deleteSelected = async () => {
    const ids = [...selected];
    if (ids.length === 0 || busy) return;
    const yes = await confirmDialog(`确定删除 ${ids.length} 条正式订单吗？已导出的历史快照和导出追溯不会删除。`);
    if (!yes) return;
    setBusy(true);
    try {
      await invokeCommand("data_center_delete_records", { ids });
      setSelected(new Set());
      setRefresh((value) => value + 1);
    } catch (failure) {
      const message = describeError(failure);
      setError(message);
      onMessage?.(message);
    } finally {
      setBusy(false);
    }
  };

  const pages = pageCount(result.total, filter.pageSize);
  const controlsOff = loading || busy;

  return (
    <div className="order-center">
      <header className="order-center-header">
        <h2>订单中心</h2>
        <p>统一管理正式订单、导出、电子面单与履约记录。</p>
      </header>
      <div className="order-center-tabs" role="tablist">
        <button type="button" role="tab" aria-selected="true" className="active">
          订单明细
        </button>
        <button type="button" onClick={() => setRefresh((value) => value + 1)} disabled={busy}>
          刷新
        </button>
      </div>
      {error && (
        <p className="order-center-error" role="alert">
          {error}
        </p>
      )}
      <div className="order-center-filters">
        <input
          type="search"
          aria-label="搜索"
          placeholder="搜索原文 / 姓名 / 手机号 / 地址 / 客户 / 规格"
          value={filter.query ?? ""}
          className={filter.query ? "active" : ""}
          onChange={(event) => set("query", event.target.value)}
        />
        <select
          aria-label="时间筛选"
          value={preset}
          className={preset !== "all" ? "active" : ""}
          onChange={(event) => {
            setSelected(new Set());
            setPreset(event.target.value as TimePreset);
            setFilter((current) => ({ ...current, page: 1 }));
          }}
        >
          {TIME_PRESETS.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
        {preset === "custom" && (
          <>
            <input
              type="datetime-local"
              step={1}
              aria-label="开始时间"
              value={custom.from}
              onChange={(event) => {
                setCustom({ ...custom, from: event.target.value });
                change({ ...filter, page: 1 });
              }}
            />
            <input
              type="datetime-local"
              step={1}
              aria-label="结束时间"
              value={custom.to}
              onChange={(event) => {
                setCustom({ ...custom, to: event.target.value });
                change({ ...filter, page: 1 });
              }}
            />
          </>
        )}
        <select
          aria-label="导出状态"
          value={filter.exportStatus ?? ""}
          className={filter.exportStatus ? "active" : ""}
          onChange={(event) => set("exportStatus", event.target.value)}
        >
          <option value="">全部导出状态</option>
          {Object.entries(EXPORT_STATUS_LABELS).map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select
          aria-label="问题状态"
          value={filter.qualityStatus ?? ""}
          className={filter.qualityStatus ? "active" : ""}
          onChange={(event) => set("qualityStatus", event.target.value)}
        >
          {QUALITY_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select
          aria-label="识别来源"
          value={recognitionChoice(filter)}
          className={recognitionChoice(filter) ? "active" : ""}
          onChange={(event) => change(withRecognitionChoice(filter, event.target.value as RecognitionChoice))}
        >
          {RECOGNITION_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <input
          aria-label="保存批次"
          placeholder="保存批次（可粘贴完整批次号）"
          value={filter.dataCenterBatchId ?? ""}
          className={filter.dataCenterBatchId ? "active" : ""}
          onChange={(event) => set("dataCenterBatchId", event.target.value.trim())}
        />
      </div>
      <div className="order-center-views" role="group" aria-label="订单履约视图">
        {VIEWS.map(([view, label]) => (
          <button
            key={view}
            type="button"
            className={(filter.fulfillmentView ?? "") === view ? "active" : ""}
            onClick={() => {
              if (comparing) leaveComparison();
              change(withFilterValue(withFilterValue(filter, "fulfillmentView", view), "exceptionKind", ""));
            }}
          >
            {label} {counts ? (counts[view || "all"] ?? 0) : "—"}
          </button>
        ))}
      </div>
      <div className="order-center-cards">
        {CARDS.map((card) => (
          <button
            key={card.label}
            type="button"
            className={cardActive(card, filter) ? "active" : ""}
            onClick={() => change({ ...filter, ...card.apply, page: 1 })}
          >
            <span>{card.label}</span>
            <strong>{loading ? "…" : card.count(result)}</strong>
          </button>
        ))}
      </div>
      {comparing && (
        <div className="order-center-compare" role="region" aria-label="重复数据对比">
          <strong>重复数据对比</strong>
          <span>{comparisonLine(comparison.rows.length)}</span>
          <button type="button" onClick={leaveComparison}>
            退出对比
          </button>
        </div>
      )}
      <div className="order-center-actions">
        {calibrator &&
          editing &&
          calibrationMenu?.({
            disabled: calibrating || busy,
            calibrating,
            hasRecords: grid.rows.length > 0,
            onCalibrateAll: () => void calibrate({ kind: "all" }),
            onCalibrateProblems: () => void calibrate({ kind: "problems" }),
          })}
        {comparing && (
          <button
            type="button"
            disabled={comparisonLoading || comparison.rows.length === 0}
            onClick={selectSurplusCopies}
          >
            一键选择重复
          </button>
        )}
        {selected.size > 0 && (
          <>
            <button type="button" className="danger" disabled={busy} onClick={() => void deleteSelected()}>
              删除所选（{selected.size}项）
            </button>
            <button type="button" onClick={() => setSelected(new Set())}>
              取消选择
            </button>
          </>
        )}
      </div>
      {status && <p className="order-center-status">{status}</p>}
      <div className="order-center-grid">
        <DataGrid<OrderRow>
          rows={grid.rows}
          columns={columns}
          layoutKey={ORDER_COLUMNS_KEY}
          layoutMigrateFrom={OLD_ORDER_COLUMNS_KEY}
          rowNumber
          checkbox
          checked={(row) => selected.has(row.id)}
          onCheck={(row, on) =>
            setSelected((current) => {
              const next = new Set(current);
              if (on) next.add(row.id);
              else next.delete(row.id);
              return next;
            })
          }
          onCheckAll={(on) => setSelected(on ? new Set(result.items.map((row) => row.id)) : new Set())}
          sortBy={filter.sortBy}
          sortDirection={filter.sortDirection}
          onSort={(columnId, direction) => {
            // The comparison keeps its groups together: only the save time orders them.
            if (comparing && columnId !== "saved_at") return;
            change({ ...filter, sortBy: columnId, sortDirection: direction, page: 1 });
          }}
          actions={(row) => (
            <span className="order-row-actions">
              {editDialog && (
                <button type="button" onClick={() => setEditingOrder(row)}>
                  编辑
                </button>
              )}
              {rowActions?.(row)}
            </span>
          )}
          empty={loading ? "正在读取…" : "当前筛选没有正式订单"}
          {...(editing && {
            onFill: grid.onFill,
            fillPreviewLabel: grid.fillPreviewLabel,
            onPaste: grid.onPaste,
            onUndo: grid.undo,
            onRedo: grid.redo,
            canUndo: grid.canUndo,
            canRedo: grid.canRedo,
            contextMenuItems,
          })}
        />
      </div>
      {editingOrder &&
        editDialog?.(editingOrder, {
          busy,
          close: (saved) => {
            setEditingOrder(null);
            if (saved) setRefresh((value) => value + 1);
          },
        })}
      <nav className="order-center-pager" aria-label="订单明细分页">
        <span>
          {comparing
            ? comparisonPagerText(comparison.rows.length)
            : `共 ${result.total} 条 · 第 ${filter.page} / ${pages} 页`}
        </span>
        <label>
          每页
          <select
            aria-label="每页条数"
            value={filter.pageSize}
            disabled={controlsOff}
            onChange={(event) => {
              setSelected(new Set());
              setFilter({ ...filter, pageSize: storePageSize(Number(event.target.value)) });
            }}
          >
            {PAGE_SIZES.map((size) => (
              <option key={size} value={size}>
                {size} 条
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          disabled={controlsOff || filter.page <= 1}
          onClick={() => {
            setSelected(new Set());
            setFilter({ ...filter, page: filter.page - 1 });
          }}
        >
          上一页
        </button>
        <button
          type="button"
          disabled={controlsOff || filter.page >= pages}
          onClick={() => {
            setSelected(new Set());
            setFilter({ ...filter, page: filter.page + 1 });
          }}
        >
          下一页
        </button>
      </nav>
    </div>
  );
}
