// 订单中心: formal orders under the order filter, with the totals, the fulfilment views, the
// paged grid and deletion. Every order that comes back passes through the formal-order mapper of
// the record model.

import { useEffect, useRef, useState } from "react";
import { describeError } from "../lib/errors";
import { copySelection, type CopyPayload } from "../lib/grid";
import { fromFormalOrder } from "../records/formalOrder";
import { selectSurplus } from "./duplicateCompare";
import * as commands from "./orderCenterCommands";
import { OrderCenterTabs } from "./OrderCenterTabs";
import { OrderActionBar } from "./OrderActionBar";
import { OrderPager } from "./OrderPager";
import { OrderGrid } from "./OrderGrid";
import { OrderStatsTab } from "./OrderStatsTab";
import { OrderViewBar } from "./OrderViewBar";
import { OrderCenterDialogs } from "./OrderCenterDialogs";
import { NO_WAYBILL_LABELS } from "./columnValues";
import { OrderFilterRow } from "./OrderFilterRow";
import type { OrderRow } from "./orderColumns";
import type { OrderFilter } from "./orderFilter";
import { withView, type Tab } from "./orderCenterStore";
import { noWaybillActions, type OrderCenterPageProps } from "./orderCenterSlots";
import { useOrderCenterData } from "./useOrderCenterData";
import { useOrderCenterView } from "./useOrderCenterView";
import { useExclusiveWork } from "./useExclusiveWork";
import { orderActions } from "./orderActions";
import { useOrderGrid } from "./useOrderGrid";
import { useOrderComparison } from "./useOrderComparison";
import { useOrderGridTools } from "./useOrderGridTools";
import "./orderCenter.css";

const sameText = (code: string) => code;
// Every order that comes back from the back end is read as a formal-order record.
const mapOrder: (order: unknown) => OrderRow = fromFormalOrder;

export function OrderCenterPage({
  recordColumns,
  editing,
  matching,
  ruleEditor,
  groupDuplicates,
  calibrator,
  calibrationMenu,
  editDialog,
  checks,
  reviewPanel,
  issuePopover,
  useWaybillActions = noWaybillActions,
  phone = "",
  onMessage,
  refreshKey = 0,
  viewRequest = null,
  onBusy,
  skuText = () => "",
  courierName = sameText,
  waybillLabels = NO_WAYBILL_LABELS,
  onExport,
  exportState,
  exportTemplate,
  recordsDialog,
  onRestoreOrders,
  exchangePanel,
  teamSettingsPanel,
  teamSettingsRequest = 0,
  waybillEvents,
  customerChoices = [],
  onChangeCustomer,
}: OrderCenterPageProps) {
  const [recordsOpen, setRecordsOpen] = useState(false);
  const [teamOpen, setTeamOpen] = useState(false);
  const [traced, setTraced] = useState<OrderRow | null>(null);
  const [widthsToken, setWidthsToken] = useState(0);
  const { view, dispatch, reload } = useOrderCenterView(viewRequest);
  const { tab, filter, preset, custom, selected, comparing, comparison } = view;
  const [status, setStatus] = useState("");
  const [editingOrder, setEditingOrder] = useState<OrderRow | null>(null);
  const [calibrating, setCalibrating] = useState(false);
  // The matching rules as they were when the page opened or the rule editor last closed.
  const [rules, setRules] = useState(() => matching?.loadRules() ?? []);
  const [rulesOpen, setRulesOpen] = useState(false);
  const data = useOrderCenterData({ view, dispatch, reload, refreshKey, mapOrder, skuText, waybillLabels });

  useEffect(() => {
    if (teamSettingsRequest) setTeamOpen(true);
  }, [teamSettingsRequest]);

  const showTab = (next: Tab) => dispatch({ type: "showTab", tab: next });

  // A failed operation shows in the banner and on the status line.
  const fail = (message: string) => {
    data.showError(message);
    report(message);
  };
  const work = useExclusiveWork(onBusy, fail);
  const { busy, exclusive } = work;

  const report = (message: string) => {
    setStatus(message);
    onMessage?.(message);
  };
  const { grid, review, columns, rowClassName, rowInputs, shown } = useOrderGrid({
    recordColumns,
    editing,
    checks,
    groupDuplicates,
    editDialog,
    view,
    dispatch,
    listed: data.result.items,
    loadKey: data.key,
    skus: data.skus,
    rules,
    calibrating,
    columnActions: {
      onBatch: (batchId) => change({ ...filter, dataCenterBatchId: batchId, page: 1 }),
      onRevealFile: (path) => revealFile(path),
      onCopyTracking: (number) => copyTracking(number),
      onException: (row) => waybill.openException(row),
      waybillLabels: () => waybillLabels,
    },
    onCalibrate: (id) => void calibrateRef.current({ kind: "orders", ids: [id] }),
    onOpenEditor: setEditingOrder,
    report,
    onStoreError: fail,
    reload,
  });

  // The list leaves out each order's first-saved record; the trace dialog reads it when it opens.
  const traceOrder = (row: OrderRow) => {
    commands.wholeOrders([row.id]).then(
      ([whole]) => setTraced({ ...row, originalSavedRecord: (whole as OrderRow).originalSavedRecord }),
      (failure) => data.showError(describeError(failure)),
    );
  };
  const waybill = useWaybillActions({
    phone,
    filter,
    selectedIds: [...selected],
    pageBusy: busy,
    report,
    refresh: reload,
    announceBusy: (on) => onBusy?.(on),
    openTrace: traceOrder,
  });
  const { comparisonLoading, leaveComparison } = useOrderComparison({
    view,
    loadKey: data.key,
    groupDuplicates,
    mapOrder,
    dispatch,
    listed: data.result.items,
    onFailure: fail,
  });

  const selectSurplusCopies = () => {
    if (comparisonLoading || !comparison.finding) return;
    const choice = selectSurplus(comparison.finding, grid.rows);
    dispatch({ type: "select", ids: choice.ids });
    report(choice.message);
  };

  const copyCells = (payload: CopyPayload) => copySelection(payload, report);

  const change = (next: OrderFilter) => dispatch({ type: "changeFilter", filter: next });

  const exportBusy = exportState?.busy ?? false;
  const viewTotal = comparing ? comparison.rows.length : data.result.total;
  const {
    deleteOrders,
    exportView,
    exportSelected,
    changeCustomer,
    copySelectedTracking,
    copyTracking,
    viewBatch,
    restoreBatch,
    revealFile,
  } = orderActions({
    view,
    grid,
    work,
    mapOrder,
    change,
    clearSelection: () => dispatch({ type: "clearSelection" }),
    closeTrace: () => setTraced(null),
    closeRecords: () => setRecordsOpen(false),
    report,
    showError: data.showError,
    reload,
    onExport,
    onChangeCustomer,
    onRestoreOrders,
  });

  const { calibrate, contextMenuItems } = useOrderGridTools({
    calibrator,
    editing,
    matching,
    checks,
    ruleEditor,
    view,
    grid,
    assessments: review.assessments,
    shown,
    rules,
    busy,
    calibrating,
    setCalibrating,
    mapOrder,
    deleteOrders: (ids) => void deleteOrders(ids),
    openRules: () => setRulesOpen(true),
    setStatus,
    report,
    reload,
  });
  const calibrateRef = useRef(calibrate);
  calibrateRef.current = calibrate;

  // A failed export stays in the banner until the next export starts; the page's own errors come first.
  const banner = data.error || (exportState?.failed && !exportState.stage ? exportState.notice : "");
  const controlsOff = data.loading || busy || waybill.busy;

  return (
    <div className="order-center">
      <OrderCenterTabs
        tab={tab}
        busy={busy}
        onTab={showTab}
        onTeamSettings={() => setTeamOpen(true)}
        onRecords={() => setRecordsOpen(true)}
        onRefresh={reload}
        onResetWidths={() => {
          setWidthsToken((token) => token + 1);
          report("已恢复所有字段默认宽度；字段顺序与隐藏状态保持不变。");
        }}
      />
      {banner && (
        <p className="order-center-error" role="alert">
          {banner}
        </p>
      )}
      {tab === "exchange" ? (
        <div className="order-center-exchange">{exchangePanel}</div>
      ) : (
        <>
          <OrderFilterRow
            filter={filter}
            preset={preset}
            custom={custom}
            options={data.options}
            skus={data.skuChoices}
            courierCodes={data.courierCodes}
            courierName={courierName}
            waybillLabels={waybillLabels}
            onFilter={change}
            onTime={(nextPreset, nextCustom) => {
              dispatch({ type: "setTime", preset: nextPreset, custom: nextCustom });
            }}
          />
          <OrderViewBar
            filter={filter}
            counts={data.counts}
            totals={tab === "stats" && data.stats ? data.stats : data.result}
            loading={data.loading}
            waybillLabels={waybillLabels}
            comparing={comparing}
            comparedCount={comparison.rows.length}
            onFilter={change}
            onOpenView={(view) => {
              if (comparing) leaveComparison();
              change(withView(filter, view));
            }}
            onLeaveComparison={leaveComparison}
          />
          {tab === "stats" ? (
            <OrderStatsTab
              stats={data.stats}
              counts={data.counts}
              today={data.today}
              onView={(view) => {
                showTab("orders");
                change(withView(filter, view));
              }}
            />
          ) : (
            <>
              <OrderActionBar
                exportTemplate={exportTemplate}
                exportState={exportState}
                viewTotal={viewTotal}
                exportDisabled={
                  viewTotal === 0 || busy || data.loading || exportBusy || comparisonLoading || calibrating || !onExport
                }
                onExportView={() => void exportView()}
                calibrationMenu={
                  calibrator &&
                  editing &&
                  calibrationMenu?.({
                    disabled: calibrating || busy,
                    calibrating,
                    hasRecords: grid.rows.length > 0,
                    onCalibrateAll: () => void calibrate({ kind: "all" }),
                    onCalibrateProblems: () => void calibrate({ kind: "problems" }),
                  })
                }
                comparing={comparing}
                canSelectSurplus={!(comparisonLoading || comparison.rows.length === 0)}
                onSelectSurplus={selectSurplusCopies}
                selectedCount={selected.size}
                busy={busy || waybill.busy}
                exportBusy={exportBusy}
                canExport={!!onExport}
                onExportSelected={exportSelected}
                waybillEntry={waybill.bulkEntry}
                onCopyTracking={copySelectedTracking}
                customerChoices={onChangeCustomer && customerChoices}
                onChangeCustomer={changeCustomer}
                onDeleteSelected={() => void deleteOrders([...selected])}
                onClearSelection={() => dispatch({ type: "clearSelection" })}
                status={status}
                onRevealFile={revealFile}
              />
              <OrderGrid
                grid={grid}
                columns={columns}
                editable={editing !== undefined}
                widthsToken={widthsToken}
                selected={selected}
                dispatch={dispatch}
                rowClassName={rowClassName}
                rowInputs={rowInputs}
                onCellClick={review.inspect}
                filter={filter}
                comparing={comparing}
                onFilter={change}
                columnValues={data.columnValues}
                waybillLabels={waybillLabels}
                onEditRow={editDialog && setEditingOrder}
                onTraceRow={traceOrder}
                rowActions={waybill.rowActions}
                loading={data.loading}
                comparisonLoading={comparisonLoading}
                contextMenuItems={contextMenuItems}
                onCopy={copyCells}
                reviewPanel={reviewPanel && checks && editing && reviewPanel(review.panel())}
              />
              {issuePopover &&
                (() => {
                  const popover = review.issuePopover();
                  return popover && issuePopover(popover);
                })()}
              {editingOrder &&
                editDialog?.(editingOrder, {
                  busy,
                  save: exclusive,
                  close: (saved) => {
                    setEditingOrder(null);
                    if (saved) reload();
                  },
                })}
              <OrderPager
                filter={filter}
                total={data.result.total}
                comparing={comparing}
                comparedCount={comparison.rows.length}
                controlsOff={controlsOff}
                dispatch={dispatch}
              />
            </>
          )}
        </>
      )}
      <OrderCenterDialogs
        ruleEditor={ruleEditor}
        recordsDialog={recordsDialog}
        waybillEvents={waybillEvents}
        busy={busy}
        rulesOpen={rulesOpen}
        onRulesClosed={() => {
          setRulesOpen(false);
          if (matching) setRules(matching.loadRules());
        }}
        recordsOpen={recordsOpen}
        onRecordsClosed={() => setRecordsOpen(false)}
        traced={traced}
        onTraceClosed={() => setTraced(null)}
        onViewBatch={viewBatch}
        onRestoreBatch={restoreBatch}
        onRevealFile={revealFile}
        teamOpen={teamOpen}
        onTeamClosed={() => setTeamOpen(false)}
        teamSettingsPanel={teamSettingsPanel}
      />
      {waybill.dialogs}
    </div>
  );
}
