// The seven pages of the main window: the navigation list's entries with the component that shows
// each. The root shows the current one; the current page is never stored, so every start shows
// "parser".

import { type ComponentType, useCallback, useMemo, useRef, useState } from "react";
import { OperatorBar } from "../account/OperatorBar";
import { CustomersPage } from "../capture/CustomersPage";
import { useOptionalWindowAi } from "../capture/useAi";
import type { Customers } from "../capture/useCustomers";
import { useWindowState } from "../lib/windowState";
import type { GridColumn } from "../lib/grid";
import { OrderCenterPage } from "../orders/OrderCenterPage";
import type { ExportPreset, OrderCenterPageProps, RecordColumnInputs } from "../orders/orderCenterSlots";
import type { OrderRow } from "../orders/orderColumns";
import type { OrderEditing } from "../orders/useOrderGridEditing";
import type { GroupDuplicates } from "../orders/duplicateCompare";
import type { OrderCalibrator } from "../orders/orderCalibration";
import { CalibrationMenu } from "../capture/CalibrationMenu";
import type { AddressRecord } from "../records/address_record";
import { RecordsDialog } from "../export/RecordsDialog";
import { orderCenterExportState, useWindowExporter } from "../export/useExportController";
import { presetProfile } from "../export/exportColumns";
import { useWindowExportProfile } from "../export/useExportProfile";
import type { FormalOrderRecord } from "../records/formalOrder";
import { updateFormalOrders } from "../workspace/formalOrderUpdate";
import { attachCustomer } from "../capture/customers";
import { explanationCache, formalOrderColumns } from "../workspace/formalOrderColumns";
import { IssuePopover, issuePopoverPlace } from "../workspace/IssuePopover";
import { ReviewPanel } from "../workspace/ReviewPanel";
import type { RecordAssessment } from "../capture/quality_audit";
import type { MatchRule } from "../warehouse/matching";
import type { OrderChecks } from "../orders/orderReview";
import { FormalOrderEditDialog } from "../workspace/FormalOrderEditDialog";
import {
  formalOrderCalibrator,
  formalOrderChecks,
  formalOrderEditing,
  formalOrderMatching,
  groupFormalDuplicates,
} from "../workspace/orderCenterServices";
import { recordEditHandlers } from "../workspace/recordEdits";
import { ParserPage } from "../workspace/ParserPage";
import { type Workbench, useWindowWorkbench } from "../workspace/useWorkbench";
import { SettingsPage } from "./settings/SettingsPage";
import { WarehousePage } from "../warehouse/WarehousePage";
import { FinancePage } from "../finance/FinancePage";
import { ShippingPage } from "../shipping/ShippingPage";
import { reportExportColumns } from "../export/reportExportColumns";
import { CustomerPriceTab } from "../warehouse/CustomerPriceTab";
import { MatchRuleDialog } from "../warehouse/MatchRuleDialog";
import { loadSkuDisplayFields, skuDisplayText } from "../warehouse/skuDisplay";
import type { WarehouseSku } from "../warehouse/skuRecord";
import type { SectionRequest } from "./settings/sections";
import { TeamSettingsDialog } from "../team/TeamSettingsDialog";
import { TeamExchangeCenter } from "../team/TeamExchangeCenter";
import { useOrderWaybillActions } from "../shipping/useOrderWaybillActions";
import { WaybillHistory } from "../shipping/WaybillDialogs";
import { courierLabel, SHIPPING_EXCEPTIONS, WAYBILL_STATUS_LABELS } from "../shipping/waybillRecords";
import { navigation, type NavigationEntry, type PageId } from "./navigation";

export type { PageId } from "./navigation";

// What the root gives every page besides the window state.
export interface PageProps {
  title: string;
  sectionRequest: SectionRequest | null;
  customers: Customers;
  workbench: Workbench;
}

export interface PageEntry extends NavigationEntry {
  component: ComponentType<PageProps>;
}

function ParserHost({ customers, workbench }: PageProps) {
  const {
    message,
    setMessage,
    showPage,
    teamOrigin,
    setTeamOrigin,
    teamBusy,
    setTeamBusy,
    exportBusy,
    openTeamSettings,
  } = useWindowState();
  // Kept across renders: the results table redraws its rows when its handlers change.
  const openWarehouse = useCallback(() => showPage("warehouse"), [showPage]);
  return (
    <ParserPage
      operatorBar={
        <OperatorBar
          origin={teamOrigin}
          disabled={teamBusy || exportBusy}
          onOrigin={setTeamOrigin}
          setTeamBusy={setTeamBusy}
          onOpenTeamSettings={openTeamSettings}
        />
      }
      workbench={workbench}
      customers={customers.customers}
      message={message}
      setMessage={setMessage}
      onBatchSender={workbench.run.setBatchSenderId}
      onOpenWarehouse={openWarehouse}
    />
  );
}

function orderSkuText(sku: object): string {
  return skuDisplayText(sku as WarehouseSku, loadSkuDisplayFields());
}

const orderWaybillLabels = {
  waybillStatus: WAYBILL_STATUS_LABELS,
  shippingException: Object.fromEntries(Object.entries(SHIPPING_EXCEPTIONS).map(([kind, info]) => [kind, info.label])),
};
const orderWaybillEvents = (order: OrderRow) => <WaybillHistory recordId={order.id} />;

function OrderCenterHost({ customers }: PageProps) {
  const {
    account,
    setMessage,
    showPage,
    historyRefresh,
    orderCenterRequest,
    setTeamBusy,
    setTeamOrigin,
    teamSettingsRequest,
    openSettingsSection,
    applyPendingPreferences,
    openTeamSettings,
    teamPreferences,
    applyTeamPreferences,
  } = useWindowState();
  const { exportProfile, onExportProfile } = useWindowExportProfile();
  const exportTemplate = useMemo(
    () => ({
      presetId: exportProfile.presetId,
      onPreset: (preset: ExportPreset) => onExportProfile(presetProfile(preset)),
      onOpenSettings: () => openSettingsSection("export"),
    }),
    [exportProfile.presetId, onExportProfile, openSettingsSection],
  );
  const ai = useOptionalWindowAi();
  const exporter = useWindowExporter();
  const restore = useWindowWorkbench().restoreWorkingCopy;
  const restoreOrders = useCallback(
    (orders: readonly OrderRow[]) => restore(orders as unknown as FormalOrderRecord[]),
    [restore],
  );
  const list = customers.customers;
  const calibrator = useMemo(
    () =>
      formalOrderCalibrator<FormalOrderRecord>(ai?.settings, ai?.recordUsage) as unknown as OrderCalibrator<OrderRow>,
    [ai?.settings, ai?.recordUsage],
  );
  const customerChoices = useMemo(
    () =>
      list
        .filter((entry) => entry.enabled)
        .map((entry) => ({
          id: entry.id,
          label: [entry.customerCode, entry.customerAlias || entry.name].filter(Boolean).join(" · "),
        })),
    [list],
  );
  const changeCustomer = useCallback(
    async (orders: readonly OrderRow[], customerId: string) => {
      const entry = list.find((candidate) => candidate.id === customerId);
      if (!entry) throw new Error("所选客户已不存在，请重新选择。");
      await updateFormalOrders(orders.map((order) => attachCustomer(order as unknown as FormalOrderRecord, entry)));
    },
    [list],
  );
  const [explain] = useState(explanationCache);
  // The frame's page switch changes with every render; the columns should not.
  const pageShower = useRef(showPage);
  pageShower.current = showPage;
  const columnsFor = useCallback(
    ({ skus, rules, orders, assessments, edit, showDuplicates, openSource, openIssue }: RecordColumnInputs) =>
      formalOrderColumns(
        {
          customers: list,
          skus: skus as WarehouseSku[],
          orders: orders as FormalOrderRecord[],
          assessments: assessments as ReadonlyMap<string, RecordAssessment> | undefined,
          explanations: explain(orders as FormalOrderRecord[], skus as WarehouseSku[], rules as MatchRule[]),
        },
        edit &&
          recordEditHandlers(
            edit as unknown as (id: string, change: (record: AddressRecord) => AddressRecord) => void,
            {
              onOpenSource: (record) => openSource?.(record.id),
              onOpenIssue: (record, anchor) => openIssue?.(record.id, issuePopoverPlace(anchor)),
              onShowDuplicates: showDuplicates,
              onOpenWarehouse: () => pageShower.current("warehouse"),
            },
          ),
      ) as unknown as GridColumn<OrderRow>[],
    [list, explain],
  );
  return (
    <OrderCenterPage
      recordColumns={columnsFor}
      editing={formalOrderEditing as unknown as OrderEditing<OrderRow>}
      matching={formalOrderMatching}
      ruleEditor={({ open, onClose }) => <MatchRuleDialog open={open} onClose={onClose} />}
      groupDuplicates={groupFormalDuplicates as unknown as GroupDuplicates<OrderRow>}
      calibrator={calibrator}
      checks={formalOrderChecks as unknown as OrderChecks<OrderRow>}
      reviewPanel={(panel) => (
        <ReviewPanel
          record={panel.order as AddressRecord | undefined}
          assessment={panel.assessment}
          onPrevious={panel.onPrevious}
          onNext={panel.onNext}
          onIgnore={panel.onIgnore}
          onOpenDetail={panel.onOpenDetail}
          onCopySource={panel.onCopySource}
          onToggleReview={panel.onToggleReview}
          onCalibrate={panel.onCalibrate}
          calibrating={panel.calibrating}
        />
      )}
      issuePopover={(popover) => (
        <IssuePopover
          place={popover.place}
          issues={popover.assessment?.issues ?? []}
          blocking={popover.assessment?.blocking ?? false}
          onClose={popover.onClose}
          onShowDuplicates={popover.onShowDuplicates}
          onIgnore={popover.onIgnore}
          onOpenDetail={popover.onOpenDetail}
        />
      )}
      calibrationMenu={(menu) => (
        <CalibrationMenu
          disabled={menu.disabled}
          calibrating={menu.calibrating}
          hasRecords={menu.hasRecords}
          onCalibrateAll={menu.onCalibrateAll}
          onCalibrateProblems={menu.onCalibrateProblems}
        />
      )}
      editDialog={(order, { busy, close, save }) => (
        <FormalOrderEditDialog
          order={order as FormalOrderRecord}
          customers={list}
          busy={busy}
          runExclusive={save}
          onClose={() => close(false)}
          onSaved={() => close(true)}
        />
      )}
      onMessage={setMessage}
      useWaybillActions={useOrderWaybillActions as unknown as OrderCenterPageProps["useWaybillActions"]}
      phone={account.registered ? (account.phone ?? "") : ""}
      courierName={courierLabel}
      waybillLabels={orderWaybillLabels}
      waybillEvents={orderWaybillEvents}
      refreshKey={historyRefresh}
      viewRequest={orderCenterRequest}
      onBusy={setTeamBusy}
      skuText={orderSkuText}
      onExport={exporter?.reviewDataCenterExport}
      exportState={exporter === null ? undefined : orderCenterExportState(exporter)}
      exportTemplate={exportTemplate}
      recordsDialog={({ open, onClose, onViewBatch }) => (
        <RecordsDialog
          open={open}
          onClose={onClose}
          refreshKey={historyRefresh}
          onMessage={setMessage}
          onViewBatch={onViewBatch}
          onRestore={(records) => {
            onClose();
            restore(records);
          }}
          onReexport={(records) => {
            onClose();
            restore(records);
          }}
        />
      )}
      onRestoreOrders={restoreOrders}
      customerChoices={customerChoices}
      onChangeCustomer={changeCustomer}
      teamSettingsRequest={teamSettingsRequest}
      teamSettingsPanel={
        <TeamSettingsDialog
          preferences={teamPreferences}
          applyPreferences={applyTeamPreferences}
          onOrigin={setTeamOrigin}
          onBusy={setTeamBusy}
        />
      }
      exchangePanel={
        <TeamExchangeCenter
          applyPendingPreferences={applyPendingPreferences}
          preferences={teamPreferences}
          applyPreferences={applyTeamPreferences}
          onOrigin={setTeamOrigin}
          onBusy={setTeamBusy}
          onReceiveConfiguration={openTeamSettings}
        />
      }
    />
  );
}

function CustomersHost({ customers }: PageProps) {
  const { general, onGeneral } = useWindowState();
  return (
    <CustomersPage
      customers={customers}
      defaultSenderId={general.defaultSenderId}
      onMakeDefault={(id) => onGeneral({ ...general, defaultSenderId: id })}
    />
  );
}

function WarehouseHost() {
  const { setMessage } = useWindowState();
  return <WarehousePage onMessage={setMessage} />;
}

function FinanceHost() {
  const { setMessage, showPage, senders } = useWindowState();
  const openWarehouse = useCallback(() => showPage("warehouse"), [showPage]);
  return (
    <FinancePage
      customers={senders}
      onStatus={setMessage}
      onOpenWarehouse={openWarehouse}
      renderPrices={(onMessage) => <CustomerPriceTab customers={senders} onMessage={onMessage} />}
      exportColumns={reportExportColumns}
    />
  );
}

function ShippingHost() {
  const { setMessage, account, openOrderCenterView } = useWindowState();
  return (
    <ShippingPage
      phone={account.registered ? (account.phone ?? "") : ""}
      onStatus={setMessage}
      onOpenOrderCenterView={openOrderCenterView}
    />
  );
}

function SettingsHost({ sectionRequest }: PageProps) {
  const ai = useOptionalWindowAi();
  return (
    <SettingsPage
      sectionRequest={sectionRequest}
      ai={ai?.settings}
      onRefreshAiGateway={ai ? () => void ai.refreshGateway() : undefined}
    />
  );
}

const components: Record<PageId, ComponentType<PageProps>> = {
  parser: ParserHost,
  "data-center": OrderCenterHost,
  senders: CustomersHost,
  warehouse: WarehouseHost,
  finance: FinanceHost,
  shipping: ShippingHost,
  settings: SettingsHost,
};

export const pages: readonly PageEntry[] = navigation.map((entry) => ({ ...entry, component: components[entry.id] }));

// The page for an id; any other value shows the settings page.
export function pageFor(id: string): PageEntry {
  return pages.find((page) => page.id === id) ?? pages[pages.length - 1];
}
