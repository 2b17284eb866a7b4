// Exporting the report lines on show as a workbook: the chosen batch's profile, the workbook, the
// save dialog and the message that tells how it went.
import { errorText } from "../lib/errors";
import type { ProfitMode } from "./financeLines";
import type { ReportView } from "./reportModel";
import type { BusinessLine } from "./reportLines";
import {
  buildReportWorkbook,
  snapshotColumns,
  workbookFileName,
  type ExportColumnSource,
  type WorkbookExportColumn,
} from "./reportWorkbook";

export const NOTHING_TO_EXPORT = "当前表格没有可导出的行，请调整筛选条件。";
export const EXPORT_CANCELLED = "已取消保存报表。";

export interface ReportExport {
  lines: readonly BusinessLine[];
  view: ReportView;
  mode: ProfitMode;
  // The chosen batch; "" for all batches.
  exportEventId: string;
  source: ExportColumnSource;
  readSnapshot: (eventId: string) => Promise<string>;
  // The saved path, or null when the user cancels.
  save: (fileName: string, bytes: Uint8Array) => Promise<string | null>;
  now: Date;
}

// The message of the export; nothing is asked or written without lines.
export async function exportReport(job: ReportExport): Promise<string> {
  if (job.lines.length === 0) return NOTHING_TO_EXPORT;
  try {
    let profileColumns: WorkbookExportColumn[] = [];
    if (job.exportEventId !== "") {
      // An unreadable snapshot leaves the default columns.
      const snapshot = await job.readSnapshot(job.exportEventId).catch(() => "");
      profileColumns = snapshotColumns(snapshot, job.source);
    }
    const bytes = await buildReportWorkbook({
      lines: job.lines,
      view: job.view,
      mode: job.mode,
      source: job.source,
      profileColumns,
    });
    const path = await job.save(workbookFileName(job.view, job.now), bytes);
    if (path === null) return EXPORT_CANCELLED;
    return `报表已保存当前表格显示的 ${job.lines.length} 条：${path}`;
  } catch (error) {
    return `报表导出失败：${errorText(error)}`;
  }
}
