// What the order center's host hands in: the services of the parts above it and the slots it
// draws into the page (dialogs, panels, menus), with the controls each slot is given.

import type { ReactNode } from "react";
import type { GridColumn } from "../lib/grid";
import type {
  WaybillPageInputs as WaybillPageInputsOf,
  WaybillPageSlots as WaybillPageSlotsOf,
} from "../lib/waybillSlots";
import type { WaybillValueLabels } from "./columnValues";
import type { GroupDuplicates } from "./duplicateCompare";
import type { OrderCalibrator } from "./orderCalibration";
import type { OrderRow } from "./orderColumns";
import type { OrderAssessments, OrderChecks } from "./orderReview";
import type { OrderMatching } from "./quickMatch";
import type { OrderEditing } from "./useOrderGridEditing";
import type { IssuePopoverSlot, PopoverPlace, ReviewPanelSlot } from "./useOrderReview";

export interface OrderCenterPageProps {
  // The workbench's record columns for the shown orders; the page's own columns follow them.
  recordColumns: (inputs: RecordColumnInputs) => readonly GridColumn<OrderRow>[];
  // Editing in the grid; without it the grid only shows.
  editing?: OrderEditing<OrderRow>;
  // Quick matching of orders to warehouse SKUs.
  matching?: OrderMatching;
  // The editor of the matching rules ("匹配规则…"); the rules are read again when it closes.
  ruleEditor?: (dialog: RuleEditorSlot) => ReactNode;
  // The workbench's duplicate grouping, for the comparison of all orders under the filter.
  groupDuplicates?: GroupDuplicates<OrderRow>;
  // The AI calibration of orders and its menu ("AI 校准 ▾").
  calibrator?: OrderCalibrator<OrderRow>;
  calibrationMenu?: (menu: CalibrationMenuControl) => ReactNode;
  // The dialog "编辑" opens for one order; closing it after a save reloads the page.
  editDialog?: (order: OrderRow, dialog: EditDialogControl) => ReactNode;
  // The workbench's quality check and review rules for the shown rows; without them the issue
  // column shows the issues stored at each order's last save.
  checks?: OrderChecks<OrderRow>;
  // The review panel beside the grid and the issue popover of the issue column, drawn by the host.
  reviewPanel?: (panel: ReviewPanelSlot<OrderRow>) => ReactNode;
  issuePopover?: (popover: IssuePopoverSlot<OrderRow>) => ReactNode;
  // The waybill actions of the rows, the action bar and their dialogs: a hook of the waybill
  // work that the page calls on every render (the same one for the page's whole life).
  useWaybillActions?: (page: WaybillPageInputs) => WaybillPageSlots;
  // The signed-in account's phone; "" when nobody is signed in.
  phone?: string;
  onMessage?: (text: string) => void;
  // A change reloads everything.
  refreshKey?: number;
  // Other pages open a fulfilment view with a request whose token has not been seen.
  viewRequest?: { view: string; token: number } | null;
  // Told when an exclusive operation of the page starts and ends.
  onBusy?: (busy: boolean) => void;
  // How a SKU reads in the SKU filter; a disabled one is marked after it.
  skuText?: (sku: object) => string;
  // Courier names and waybill labels, known to the waybill work; without them the codes show.
  courierName?: (code: string) => string;
  waybillLabels?: WaybillValueLabels;
  // The export flow: opens the pre-export check for these orders; its state shows on the progress line.
  onExport?: (ids: readonly string[]) => Promise<void>;
  exportState?: ExportState;
  // The export profile's template: a preset replaces the profile, "custom" is set up in the settings.
  exportTemplate?: ExportTemplateChoice;
  // The records dialog "导入导出记录", drawn by the host.
  recordsDialog?: (props: RecordsDialogSlot) => ReactNode;
  // Hands orders to the workbench as a new working copy.
  onRestoreOrders?: (orders: readonly OrderRow[]) => void;
  // The team screens: the "收发记录" tab and the panel of the "团队设置" dialog.
  exchangePanel?: ReactNode;
  teamSettingsPanel?: ReactNode;
  // Raised each time the program asks for the team settings (0: no request); they open when the
  // page opens with a request or the number changes.
  teamSettingsRequest?: number;
  // The bulk change of customer: the enabled customers, and storing orders with one of them.
  customerChoices?: readonly { id: string; label: string }[];
  onChangeCustomer?: (orders: readonly OrderRow[], customerId: string) => Promise<void>;
  // The order's waybill events in the trace dialog, drawn by the waybill work.
  waybillEvents?: (order: OrderRow) => ReactNode;
}

export interface ExportState {
  busy: boolean;
  stage: string;
  notice: string;
  // The notice tells of a failed export: it shows in the error banner, not on the progress line.
  failed?: boolean;
  filePath: string;
}

export type ExportPreset = "compatible" | "standard" | "trace";

export interface ExportTemplateChoice {
  // The preset of the current export profile, or "custom".
  presetId: string;
  onPreset: (preset: ExportPreset) => void;
  onOpenSettings: () => void;
}

export interface RuleEditorSlot {
  open: boolean;
  onClose: () => void;
}

export interface RecordsDialogSlot {
  open: boolean;
  onClose: () => void;
  onViewBatch: (batchId: string) => void;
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
  // Runs the save as the page's exclusive operation: true when it went through; a failure also
  // shows in the page's banner and status line.
  save: (work: () => Promise<void>) => Promise<boolean>;
}

export interface RecordColumnInputs {
  skus: readonly object[];
  // The matching rules read when the page opened, for the warehouse match explanations.
  rules: readonly object[];
  orders: readonly OrderRow[];
  // The live quality check of the shown orders, when the page has one.
  assessments?: OrderAssessments;
  // The source cell opens the order's edit dialog; the issue badge its popover.
  openSource?: (id: string) => void;
  openIssue?: (id: string, place: PopoverPlace) => void;
  // Changes one shown order; given when the grid edits.
  edit?: (id: string, change: (order: OrderRow) => OrderRow) => void;
  // Turns the duplicate comparison on; given when the page compares duplicates.
  showDuplicates?: () => void;
}

export type WaybillPageInputs = WaybillPageInputsOf<OrderRow>;
export type WaybillPageSlots = WaybillPageSlotsOf<OrderRow>;

// Without a waybill work the rows and the action bar offer no waybill actions.
const NO_WAYBILL_SLOTS: WaybillPageSlots = {
  rowActions: () => null,
  bulkEntry: null,
  dialogs: null,
  openException: () => {},
  busy: false,
};
export const noWaybillActions = (): WaybillPageSlots => NO_WAYBILL_SLOTS;
