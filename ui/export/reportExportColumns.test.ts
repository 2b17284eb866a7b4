// The finance report workbooks built with the real export columns, read back.
import ExcelJS from "exceljs";
import { businessLine } from "../finance/testdata/businessLines";
import type { BusinessLine } from "../finance/reportLines";
import type { ProfitMode } from "../finance/financeLines";
import type { ReportView } from "../finance/reportModel";
import { buildReportWorkbook, snapshotColumns } from "../finance/reportWorkbook";
import { presetProfile } from "./exportColumns";
import { reportExportColumns } from "./reportExportColumns";

async function readBack(
  lines: readonly BusinessLine[],
  view: ReportView,
  { mode = "agent_minus_cost" as ProfitMode, snapshot = "" } = {},
) {
  const bytes = await buildReportWorkbook({
    lines,
    view,
    mode,
    source: reportExportColumns,
    profileColumns: snapshotColumns(snapshot, reportExportColumns),
  });
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  expect(workbook.worksheets).toHaveLength(1);
  return { workbook, sheet: workbook.worksheets[0] };
}

const rowValues = (sheet: ExcelJS.Worksheet, n: number) => (sheet.getRow(n).values as unknown[]).slice(1);
const headers = (sheet: ExcelJS.Worksheet) => rowValues(sheet, 1);

const lines = [
  businessLine({ quantity: 2 }),
  businessLine({ quantity: 3, agentPriceCents: null, matchStatus: "unmatched", remark: "加急" }),
  businessLine({ quantity: 1, costPriceCents: null, retailPriceCents: null, matchStatus: "ambiguous" }),
];

describe("statement workbook", () => {
  it("has the default columns with their widths, money as yuan and the summary rows", async () => {
    const { workbook, sheet } = await readBack(lines, "statement");
    expect(workbook.creator).toBe("砚舟·寄单匣");
    expect(sheet.name).toBe("代理对账");
    expect(headers(sheet)).toEqual([
      "导出时间",
      "导出批次",
      "所属客户",
      "收件人",
      "手机号",
      "省",
      "市",
      "区/县",
      "详细地址",
      "规格",
      "数量",
      "备注",
      "货品简称",
      "SKU",
      "代理单价",
      "金额小计",
      "价格状态",
      "匹配状态",
      "寄件人",
      "寄件电话",
      "寄件地址",
      "原地址",
      "源文本",
    ]);
    expect(sheet.columns.map((column) => column.width)).toEqual([
      20, 30, 24, 14, 16, 14, 14, 14, 36, 18, 10, 22, 22, 16, 14, 16, 16, 18, 14, 16, 32, 42, 42,
    ]);
    expect(rowValues(sheet, 2)).toEqual([
      "2026-05-20 09:30:00",
      "五月导出.xlsx",
      "K01 · 华东客户",
      "赵六",
      "13800000001",
      "江苏省",
      "南京市",
      "玄武区",
      "孝陵卫街道中山门大街 2 号",
      "5斤装",
      2,
      undefined,
      "苹果",
      "A-1",
      12.5,
      25,
      "正常",
      "已匹配",
      "李四",
      "13900000000",
      "浙江省杭州市西湖区文三路 1 号",
      "江苏省南京市玄武区孝陵卫街道中山门大街 2 号",
      "赵六 13800000001 江苏省南京市玄武区孝陵卫街道中山门大街 2 号",
    ]);
    const second = sheet.getRow(3);
    expect([second.getCell(12).value, second.getCell(15).value, second.getCell(16).value]).toEqual([
      "加急",
      null,
      null,
    ]);
    expect([second.getCell(17).value, second.getCell(18).value]).toEqual(["代理价未设置", "未匹配货品"]);
    expect(second.getCell(15).numFmt).toBe("#,##0.00");
    // One empty row, then the summary.
    expect(rowValues(sheet, 5).filter((value) => value !== null && value !== undefined)).toEqual([]);
    expect([6, 7, 8].map((n) => rowValues(sheet, n).slice(0, 2))).toEqual([
      ["合计数量", 6],
      ["可计算总金额", 25 + 12.5],
      ["未设置代理价", "1 条 / 3 箱"],
    ]);
    expect(sheet.getRow(6).getCell(2).numFmt).toBe("0");
    expect(sheet.getRow(7).getCell(2).numFmt).toBe("#,##0.00");
    expect(sheet.getRow(8).getCell(1).font?.bold).toBe(true);
    expect(sheet.rowCount).toBe(8);
  });

  it("styles, freezes and filters the header row, and borders every cell", async () => {
    const { sheet } = await readBack(lines, "statement");
    const header = sheet.getRow(1);
    expect(header.height).toBe(26);
    const first = header.getCell(1);
    expect(first.font).toMatchObject({ bold: true, color: { argb: "FF27313F" } });
    expect(first.fill).toMatchObject({ type: "pattern", pattern: "solid", fgColor: { argb: "FFEFF2F5" } });
    expect(sheet.views[0]).toMatchObject({ state: "frozen", ySplit: 1 });
    expect(sheet.autoFilter).toBe("A1:W1");
    for (let row = 1; row <= sheet.rowCount; row++)
      for (let column = 1; column <= 23; column++)
        expect(sheet.getRow(row).getCell(column).border?.bottom, `${row}:${column}`).toEqual({
          style: "hair",
          color: { argb: "FFDDE1E6" },
        });
  });

  it("writes the header alone without lines and gives the summary's counts as 无 when nothing is missing", async () => {
    const empty = await readBack([], "statement");
    expect(empty.sheet.rowCount).toBe(1);
    const priced = await readBack([businessLine({ quantity: 4 })], "statement");
    expect(rowValues(priced.sheet, 6).slice(0, 2)).toEqual(["未设置代理价", "无"]);
  });
});

describe("profit workbook", () => {
  it.each([
    ["agent_minus_cost", [2 * 4.5, null, null], [2 * 8 + 3 * 8, 2 * 12.5 + 12.5, 2 * 4.5]],
    ["retail_minus_cost", [2 * 12, 3 * 12, null], [2 * 8 + 3 * 8, 2 * 20 + 3 * 20, 2 * 12 + 3 * 12]],
  ] as const)("in mode %s gives the line profits and the money summary", async (mode, subtotals, money) => {
    const { sheet } = await readBack(lines, "profit", { mode });
    expect(sheet.name).toBe("利润分析");
    const names = headers(sheet);
    expect(names.slice(12, 22)).toEqual([
      "货品简称",
      "SKU",
      "成本单价",
      "代理价",
      "零售价",
      "本次销售单价",
      "利润单价",
      "利润小计",
      "状态",
      "匹配状态",
    ]);
    expect(sheet.columns.slice(12, 22).map((column) => column.width)).toEqual([22, 16, 14, 14, 14, 16, 14, 16, 18, 18]);
    expect([2, 3, 4].map((n) => sheet.getRow(n).getCell(20).value)).toEqual(subtotals);
    expect([7, 8, 9].map((n) => sheet.getRow(n).getCell(2).value)).toEqual(money);
    expect([10, 11, 12, 13].map((n) => rowValues(sheet, n).slice(0, 2))).toEqual([
      ["成本价未设置", "1 条 / 1 箱"],
      ["代理价未设置", "1 条 / 3 箱"],
      ["零售价未设置", "1 条 / 1 箱"],
      ["未匹配规格", "2 条 / 4 箱"],
    ]);
  });
});

describe("workbook of a batch's export profile", () => {
  const profileSnapshot = (profile: unknown) => JSON.stringify({ profile });

  it("puts the profile's columns under its headers between the batch and the prices, without a second 原地址", async () => {
    const profile = {
      presetId: "custom",
      fields: [
        { key: "original_address", enabled: true, header: "原地址" },
        { key: "recipient_name", enabled: true, header: "姓名" },
        { key: "quantity", enabled: true, header: "数量" },
        { key: "phone", enabled: false, header: "手机号" },
      ],
    };
    const { sheet } = await readBack(lines, "statement", { snapshot: profileSnapshot(profile) });
    expect(headers(sheet)).toEqual([
      "导出时间",
      "导出批次",
      "原地址",
      "姓名",
      "数量",
      "货品简称",
      "SKU",
      "代理单价",
      "金额小计",
      "价格状态",
      "匹配状态",
      "源文本",
    ]);
    expect(sheet.getRow(2).getCell(5).value).toBe(2);
  });

  it("filters past column Z when the profile has many columns", async () => {
    const { sheet } = await readBack(lines, "profit", { snapshot: profileSnapshot(presetProfile("trace")) });
    const count = headers(sheet).length;
    expect(count).toBeGreaterThan(26);
    expect(headers(sheet).filter((name) => name === "原地址")).toHaveLength(1);
    expect(sheet.autoFilter).toBe(`A1:${sheet.getColumn(count).letter}1`);
    expect(sheet.getColumn(count).letter).toMatch(/^A[A-Z]$/);
  });

  it.each([
    ["not JSON", "{"],
    ["no profile", '{"columns":["recipientName"]}'],
    ["a profile enabling nothing", profileSnapshot({ fields: [{ key: "phone", enabled: false }] })],
    ["empty", ""],
  ])("falls back to the default columns for a snapshot with %s", async (_, snapshot) => {
    expect(snapshotColumns(snapshot, reportExportColumns)).toEqual([]);
    const { sheet } = await readBack(lines, "statement", { snapshot });
    expect(headers(sheet).slice(0, 4)).toEqual(["导出时间", "导出批次", "所属客户", "收件人"]);
  });
});
