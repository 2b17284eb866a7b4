// The export columns and profile rules as the finance page's report workbooks read them.
import type { ExportColumnSource } from "../finance/reportWorkbook";
import { enabledExportColumns, exportColumns } from "./exportColumns";

const byKey = new Map(exportColumns.map((column) => [column.key, column]));

export const reportExportColumns: ExportColumnSource = {
  byKey: (key) => {
    const column = byKey.get(key);
    return column && { key, header: column.label, width: column.width, value: column.value };
  },
  enabledColumns: (profile) =>
    enabledExportColumns(profile).map(({ key, header, column }) => ({
      key,
      header,
      width: column.width,
      value: column.value,
    })),
};
