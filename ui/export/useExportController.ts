// The export flow of the main window: the pre-export check of the chosen formal orders, then the
// export itself (check again, stock, operator, freeze, build, write, record the outcome), one at a
// time, with the stage, the last notice and the last written file. The root creates it once.

import { createContext, useCallback, useContext, useRef, useState } from "react";
import { assess_records, type QualityReport } from "../capture/quality_audit";
import type { AddressRecord } from "../records/address_record";
import { toRecordSnapshot } from "../records/recordSnapshot";
import { useBusyKey } from "../lib/busyKeys";
import { describeError } from "../lib/errors";
import type { GeneralSettings } from "../lib/generalSettings";
import { newId } from "../lib/ids";
import type { TeamOrigin } from "../lib/commands";
import type { ExportProfile } from "./exportColumns";
import { exportFileName } from "./exportFileName";
import { revealExportedFile, saveExportFile, writeExportFile, type ExportFormat } from "./exportFiles";
import {
  exportFailureNotice,
  exportProfileSnapshotJson,
  orderProfileByResultColumns,
  sameOrders,
  savedFileName,
  skuBindingSummary,
  type SkuBindingSummary,
  type SkuState,
} from "./exportFlow";
import {
  checkExportStock,
  createExport,
  currentOrigin,
  finishExport,
  selectedOrders,
} from "./exportTrace";
import { buildXlsxWorkbook, buildXmlSpreadsheet } from "./spreadsheetWriters";
import { listWarehouseSkus } from "../warehouse/skuList";
import type { ExportState } from "../orders/orderCenterSlots";

export const EXPORT_BUSY_KEY = "导出文件写入";

export interface ExportReview {
  scope: string;
  rows: AddressRecord[];
  report: QualityReport;
  sku: SkuBindingSummary;
}

export interface ExportControllerInput {
  setMessage: (message: string) => void;
  general: GeneralSettings;
  exportProfile: ExportProfile;
  // Whether the order center is the current page; exports start only there.
  onOrderCenter: boolean;
  showOrderCenter: () => void;
  teamBusy: boolean;
  refreshHistory: () => void;
  setOrigin?: (origin: TeamOrigin) => void;
  openTeamSettings?: () => void;
}

export interface ExportController {
  review: ExportReview | null;
  closeReview: () => void;
  exportFormat: ExportFormat;
  setExportFormat: (format: ExportFormat) => void;
  exportBusy: boolean;
  exportStage: string;
  exportNotice: string;
  // Whether the notice tells of a failed export rather than its result.
  exportFailed: boolean;
  exportFilePath: string;
  reviewDataCenterExport: (ids: readonly string[]) => Promise<void>;
  performExport: (scope: string, orders: readonly AddressRecord[]) => Promise<void>;
  showProblems: () => void;
}

async function reviewOf(scope: string, rows: AddressRecord[]): Promise<ExportReview> {
  const skus: SkuState[] = await listWarehouseSkus();
  return { scope, rows, report: assess_records(rows), sku: skuBindingSummary(rows, skus) };
}

// A failure already worded for the notice, as opposed to one that gets the stage put in front.
class StopExport {
  constructor(readonly notice: string) {}
}

// The window's export flow, for the pages that start exports; null outside the main window.
export const ExportControllerContext = createContext<ExportController | null>(null);

export function useWindowExporter(): ExportController | null {
  return useContext(ExportControllerContext);
}

export function useExportController(input: ExportControllerInput): ExportController {
  const latest = useRef(input);
  latest.current = input;
  const [review, setReview] = useState<ExportReview | null>(null);
  const [exportFormat, setExportFormat] = useState<ExportFormat>("xlsx");
  const [exportBusy, setExportBusy] = useState(false);
  const [exportStage, setExportStage] = useState("");
  const [exportNotice, setNoticeText] = useState("");
  const [exportFailed, setExportFailed] = useState(false);
  const setExportNotice = useCallback((notice: string, failed = false) => {
    setNoticeText(notice);
    setExportFailed(failed);
  }, []);
  const [exportFilePath, setExportFilePath] = useState("");
  const busyRef = useRef(false);
  useBusyKey(EXPORT_BUSY_KEY, exportBusy);

  // A failed read is the caller's to show: the order center puts it in its banner.
  const reviewDataCenterExport = useCallback(
    async (ids: readonly string[]) => {
      const { setMessage } = latest.current;
      const rows = await selectedOrders(ids);
      if (rows.length === 0) {
        setExportNotice("请先选择要导出的记录。");
        setMessage("请先选择要导出的记录。");
        return;
      }
      setReview(await reviewOf("selected", rows));
    },
    [setExportNotice],
  );

  const updateLocalOutcome = useCallback(
    async (eventId: string, outcome: string, fileName = "", filePath = "", savedAtMs?: number) => {
      await finishExport({
        eventId,
        outcome,
        fileName,
        filePath,
        ...(savedAtMs === undefined ? {} : { savedAtMs }),
        finishedAtMs: Date.now(),
      });
      latest.current.refreshHistory();
    },
    [],
  );

  const performExport = useCallback(
    async (scope: string, reviewed: readonly AddressRecord[]) => {
      const { general, exportProfile, setMessage } = latest.current;
      if (busyRef.current) return setExportNotice("上一次导出还没有结束，请等它完成后再试。");
      if (latest.current.teamBusy) return setExportNotice("正在与汇总中心同步，请稍后再导出。");
      if (!latest.current.onOrderCenter) {
        return setExportNotice("正式导出只能从订单中心发起，请先把识别结果保存到订单中心。");
      }
      busyRef.current = true;
      setExportBusy(true);
      setExportNotice("");
      setExportFilePath("");
      let stage = "正在准备导出…";
      const enter = (next: string) => {
        stage = next;
        setExportStage(next);
      };
      enter(stage);
      let keepReview = false;
      let eventId = "";
      try {
        enter("正在核对最新订单…");
        const orders = await selectedOrders(reviewed.map((order) => order.id));
        if (orders.length === 0) throw new StopExport("选中的记录已经不存在，请重新选择要导出的订单。");
        if (!sameOrders(orders, reviewed)) {
          setReview(await reviewOf(scope, orders));
          keepReview = true;
          throw new StopExport("订单已发生变化，请重新核对最新内容后确认。");
        }
        enter("正在检查库存…");
        await checkExportStock(orders.map((order) => order.id));
        enter("正在确认打单身份…");
        const origin = await currentOrigin();
        latest.current.setOrigin?.(origin);
        if (typeof origin.operatorId !== "string" || origin.operatorId === "") {
          latest.current.openTeamSettings?.();
          latest.current.showOrderCenter();
          throw new StopExport("请先选择当前员工，再正式打单。");
        }

        const format = exportFormat;
        const profile = orderProfileByResultColumns(exportProfile);
        const fileName = exportFileName(format, general.filenamePattern, orders, profile.templateName);
        const planned = Date.now();
        const newEventId = newId();
        try {
          await createExport({
            eventId: newEventId,
            requestedAtMs: planned,
            units: orders.length,
            fileName,
            format,
            scope,
            exportProfileSnapshotJson: exportProfileSnapshotJson(format, scope, general.filenamePattern, profile),
            items: orders.map((order) => toRecordSnapshot(order)),
          });
        } catch (error) {
          throw new Error(`本地导出追溯记录创建失败，已停止导出：${describeError(error)}`, { cause: error });
        }
        eventId = newEventId;

        enter("正在生成文件…");
        const bytes =
          format === "xls" ? buildXmlSpreadsheet(orders, profile) : await buildXlsxWorkbook(orders, profile);
        const directory = general.defaultExportDirectory.trim();
        let path: string | null;
        if (directory !== "") {
          enter("正在写入默认导出目录…");
          path = await writeExportFile(directory, fileName, bytes);
        } else {
          enter("等待选择保存位置…");
          path = await saveExportFile(fileName, format, bytes);
        }
        if (path === null) {
          const cancelled = eventId;
          eventId = "";
          await updateLocalOutcome(cancelled, "cancelled");
          throw new StopExport("已取消保存，本次未生成导出文件；本地快照仍保留。");
        }
        const succeeded = eventId;
        eventId = "";
        await updateLocalOutcome(succeeded, "success", savedFileName(path, fileName), path, Date.now());
        if (latest.current.general.revealAfterExport) await revealExportedFile(path).catch(() => undefined);
        setExportFilePath(path);
        setExportNotice(`已成功导出 ${orders.length} 条。文件位置：${path}`);
        setMessage(`已成功导出 ${orders.length} 条：${path}`);
      } catch (error) {
        if (error instanceof StopExport) {
          setExportNotice(error.notice);
        } else {
          // A failure after the freeze and before a file was written is recorded as such.
          if (eventId !== "") await updateLocalOutcome(eventId, "failed").catch(() => undefined);
          const text = describeError(error);
          setExportNotice(exportFailureNotice(stage, text), true);
          setMessage(`导出失败：${text}`);
        }
      } finally {
        busyRef.current = false;
        setExportBusy(false);
        setExportStage("");
        if (!keepReview) setReview(null);
      }
    },
    [exportFormat, updateLocalOutcome, setExportNotice],
  );

  const showProblems = useCallback(() => {
    setReview(null);
    latest.current.showOrderCenter();
    latest.current.setMessage("请在订单中心使用问题筛选并修改正式订单。");
  }, []);

  return {
    review,
    closeReview: () => {
      if (!busyRef.current) setReview(null);
    },
    exportFormat,
    setExportFormat,
    exportBusy,
    exportStage,
    exportNotice,
    exportFailed,
    exportFilePath,
    reviewDataCenterExport,
    performExport,
    showProblems,
  };
}

// What the order center's export progress line and error banner show of the flow.
export function orderCenterExportState(controller: ExportController): ExportState {
  return {
    busy: controller.exportBusy,
    stage: controller.exportStage,
    notice: controller.exportNotice,
    failed: controller.exportFailed,
    filePath: controller.exportFilePath,
  };
}
