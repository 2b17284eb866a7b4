// @vitest-environment node
// Writing export spreadsheets: 10,000 and 50,000 orders with all 27 columns enabled, as a .xlsx
// workbook (written by hand, zipped with fflate) and as a .xls XML spreadsheet. The anchor is
// reading every cell's value through the column rules without writing anything. Peak memory is the process's maximum
// resident size, printed after each case (it only grows, so run one case to see its own peak:
// `npx vitest bench --run bench/export.bench.ts -t "50000 .xlsx"`).
// Run with `cd ui && npx vitest bench --run bench/export.bench.ts`.
// Target: 50,000 rows under 5 s in each format.
// Measured on 2026-12-17, 8 cores shared with other builds (load average 17-49): 50,000 rows
// .xlsx 3.9-4.7 s (with exceljs before: 22-35 s in the same runs), .xls 2.8-7.5 s (3.4-7.8 s
// before), anchor 0.16 s; peak RSS 376 MB for the .xlsx (2.5 GB with exceljs), 368 MB for the .xls.
import { loadavg } from "node:os";
import { afterAll, bench, describe } from "vitest";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { enabledExportColumns, presetProfile, type ExportProfile } from "../export/exportColumns";
import { buildXlsxWorkbook, buildXmlSpreadsheet } from "../export/spreadsheetWriters";

const allColumns: ExportProfile = (() => {
  const profile = presetProfile("trace");
  return { ...profile, fields: profile.fields.map((f) => ({ ...f, enabled: true })) };
})();

function orders(count: number): AddressRecord[] {
  return Array.from({ length: count }, (_, i) =>
    create_address_record({
      id: `o-${i}`,
      global_order_id: `["team-1","ws-1","o-${i}"]`,
      courier_name: "顺丰",
      tracking_number: `SF${1_000_000 + i}`,
      printed_at_ms: 1_790_000_000_000 + i,
      original_address: `王小明 1380000${String(i % 10000).padStart(4, "0")} 浙江省杭州市西湖区转塘街道象山路${i}号`,
      recipient_name: `王小明${i % 100}`,
      phone: `1380000${String(i % 10000).padStart(4, "0")}`,
      province: "浙江省",
      city: "杭州市",
      district: "西湖区",
      township: "转塘街道",
      detail_address: `象山路${i}号`,
      spec_name: "苹果 5 斤装",
      quantity: String(1 + (i % 3)),
      remark: i % 7 ? "" : "请周末送",
      customer_id: "c1",
      customer_code: "A01",
      customer_name: "华东",
      sender_name: "李四",
      sender_phone: "13900000000",
      sender_province: "上海市",
      sender_city: "上海市",
      sender_district: "浦东新区",
      sender_detail_address: "张江路 1 号",
      sender_address: "上海市浦东新区张江路 1 号",
      imported_at: 1_790_000_000_000,
      imported_timezone_offset_minutes: -480,
      confidence: "0.93",
      source_text: `王小明 1380000${String(i % 10000).padStart(4, "0")}\n浙江省杭州市西湖区转塘街道象山路${i}号 苹果 5 斤装 ×${1 + (i % 3)}`,
    }),
  );
}

const sets = { 10000: orders(10_000), 50000: orders(50_000) };
const columns = enabledExportColumns(allColumns);
const peaks: string[] = [];
const notePeak = (name: string) =>
  peaks.push(`${name}: max RSS ${Math.round(process.resourceUsage().maxRSS / 1024)} MB`);
afterAll(() =>
  console.log(
    [
      ...peaks,
      `load average ${loadavg()
        .map((n) => n.toFixed(1))
        .join(" ")}`,
    ].join("\n"),
  ),
);

for (const count of [10000, 50000] as const) {
  describe(`${count} orders x 27 columns`, () => {
    const records = sets[count];
    bench(
      `${count} anchor: cell values`,
      () => {
        let cells = 0;
        for (const record of records) for (const c of columns) if (c.column.value(record) !== "") cells++;
        if (cells === 0) throw new Error("no cells");
      },
      { iterations: 3, time: 0, teardown: () => void notePeak(`${count} anchor`) },
    );
    bench(`${count} .xls`, () => void buildXmlSpreadsheet(records, allColumns), {
      iterations: 3,
      time: 0,
      teardown: () => void notePeak(`${count} .xls`),
    });
    bench(`${count} .xlsx`, async () => void (await buildXlsxWorkbook(records, allColumns)), {
      iterations: 2,
      time: 0,
      teardown: () => void notePeak(`${count} .xlsx`),
    });
  });
}
