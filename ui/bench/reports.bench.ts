// @vitest-environment node
// The finance report screens over 100,000 business lines.
// View: the listing's JSON read, the choices of one column filter, that filter applied, one sort
// by quantity and the totals, as the statement screen does them. Its anchor is the same JSON read
// followed by a plain filter and a plain numeric sort of the same array.
// Workbook: the statement workbook of the 100,000 lines with the default columns. Its anchors are
// reading every cell's value through the column rules without writing anything, and a bare
// exceljs write of the same cell values, without styles, formats or summary rows.
// Run with `cd ui && npx vitest bench --run bench/reports.bench.ts`.
// Aims: the view under 1 s, the workbook under 10 s.
// Measured on 2026-12-19, 15 cores shared with other builds (load average 40-43): view 1.03-1.29 s
// (mean 1.13 s) beside its anchor at 0.93-2.11 s (mean 1.37 s), the JSON read being most of both;
// workbook 6.2-12.5 s (mean 8.6 s), cell values 0.5-0.8 s, bare exceljs 43.8 s (27.8 s in a run at
// load 29-40, where the library's styled workbook took 39.5 s and 3.5 GB of memory).
import ExcelJS from "exceljs";
import { loadavg } from "node:os";
import { afterAll, bench, describe } from "vitest";
import { reportExportColumns } from "../export/reportExportColumns";
import { reportColumns, type BusinessLine } from "../finance/reportLines";
import { applyColumnFilters, filterChoiceCounts, reportTotals, sortLines } from "../finance/reportModel";
import { buildReportWorkbook, lineRecord, workbookColumns } from "../finance/reportWorkbook";

const COUNT = 100_000;
const PROVINCES = ["浙江省", "江苏省", "上海市", "广东省", "四川省"];

function lines(count: number): BusinessLine[] {
  return Array.from({ length: count }, (_, i) => {
    const phone = `1380000${String(i % 10000).padStart(4, "0")}`;
    return {
      id: `ev-${i % 40}:${i}`,
      exportEventId: `ev-${i % 40}`,
      exportedAtMs: 1_790_000_000_000 + (i % 40) * 86_400_000,
      fileName: `导出批次${i % 40}.xlsx`,
      recordId: `r-${i}`,
      globalOrderId: `["team-1","ws-1","r-${i}"]`,
      customerId: `c${i % 12}`,
      customerCode: `K${i % 12}`,
      customerName: `客户${i % 12}`,
      senderId: `c${i % 12}`,
      senderCustomerAlias: "华东",
      senderName: "李四",
      senderPhone: "13900000000",
      senderProvince: "上海市",
      senderCity: "上海市",
      senderDistrict: "浦东新区",
      senderTownship: "",
      senderDetailAddress: "张江路 1 号",
      senderAddress: "上海市浦东新区张江路 1 号",
      recipientName: `王小明${i % 100}`,
      phone,
      province: PROVINCES[i % PROVINCES.length],
      city: "杭州市",
      district: "西湖区",
      township: "转塘街道",
      detailAddress: `象山路${i}号`,
      remark: i % 7 ? "" : "请周末送",
      originalAddress: `王小明 ${phone} 浙江省杭州市西湖区转塘街道象山路${i}号`,
      sourceText: `王小明 ${phone}\n浙江省杭州市西湖区转塘街道象山路${i}号 苹果 5 斤装 ×${1 + (i % 3)}`,
      confidence: "0.93",
      importedAtMs: 1_790_000_000_000,
      importedTimezoneOffsetMinutes: -480,
      skuCode: `A-${i % 30}`,
      productShortName: "苹果",
      specName: `${1 + (i % 30)}斤装`,
      quantity: 1 + (i % 12),
      costPriceCents: i % 9 ? 800 : null,
      agentPriceCents: i % 11 ? 1250 + (i % 5) * 10 : null,
      retailPriceCents: i % 13 ? 2000 : null,
      matchStatus: i % 17 ? "matched" : "unmatched",
    };
  });
}

const listed = lines(COUNT);
// The listing as the bridge hands it over.
const answer = JSON.stringify(listed);
const columns = reportColumns("statement");
const province = columns.find((column) => column.id === "province")!;
const quantity = columns.find((column) => column.id === "quantity")!;
const mode = "agent_minus_cost" as const;

const notes: string[] = [];
afterAll(() =>
  console.log(
    [
      ...notes,
      `load average ${loadavg()
        .map((n) => n.toFixed(1))
        .join(" ")}`,
    ].join("\n"),
  ),
);

describe(`statement view of ${COUNT} lines`, () => {
  bench(
    "anchor: JSON read, plain filter and numeric sort",
    () => {
      const loaded = JSON.parse(answer) as BusinessLine[];
      const kept = loaded.filter((line) => line.province === "浙江省");
      kept.sort((a, b) => b.quantity - a.quantity);
      if (kept.length === 0) throw new Error("nothing kept");
    },
    { iterations: 5, time: 0 },
  );
  bench(
    "load, column filter, sort and totals",
    () => {
      const loaded = JSON.parse(answer) as BusinessLine[];
      const choices = filterChoiceCounts(loaded, (line) => province.text(line, mode));
      const kept = applyColumnFilters(loaded, [
        { textOf: (line) => province.text(line, mode), chosen: [choices[0].value] },
      ]);
      const sorted = sortLines(kept, (line) => quantity.text(line, mode), "desc");
      const totals = reportTotals(sorted, "statement", mode);
      if (sorted.length === 0 || totals.quantity === 0) throw new Error("nothing kept");
    },
    { iterations: 5, time: 0 },
  );
});

const once = { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 };

describe(`statement workbook of ${COUNT} lines`, () => {
  bench(
    "anchor: cell values",
    () => {
      const sheetColumns = workbookColumns("statement", mode, reportExportColumns, []);
      let cells = 0;
      for (const line of listed) {
        const record = lineRecord(line);
        for (const column of sheetColumns) if (column.value(line, record) !== "") cells++;
      }
      if (cells === 0) throw new Error("no cells");
    },
    { iterations: 3, time: 0 },
  );
  bench(
    "anchor: bare exceljs write of the same cells",
    async () => {
      const sheetColumns = workbookColumns("statement", mode, reportExportColumns, []);
      const workbook = new ExcelJS.Workbook();
      const sheet = workbook.addWorksheet("代理对账");
      sheet.addRow(sheetColumns.map((column) => column.header));
      for (const line of listed) {
        const record = lineRecord(line);
        sheet.addRow(sheetColumns.map((column) => column.value(line, record)));
      }
      const bytes = await workbook.xlsx.writeBuffer();
      notes.push(`exceljs workbook: ${Math.round(bytes.byteLength / 1024)} KB`);
    },
    once,
  );
  bench(
    "statement workbook",
    async () => {
      const bytes = await buildReportWorkbook({
        lines: listed,
        view: "statement",
        mode,
        source: reportExportColumns,
        profileColumns: [],
      });
      notes.push(
        `statement workbook: ${Math.round(bytes.byteLength / 1024)} KB, max RSS ${Math.round(process.resourceUsage().maxRSS / 1024)} MB`,
      );
    },
    { ...once, iterations: 3 },
  );
});
