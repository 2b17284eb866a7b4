import { readFileSync } from "node:fs";
import { join } from "node:path";
import ExcelJS from "exceljs";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { presetProfile, type ExportProfile } from "./exportColumns";
import { buildXlsxWorkbook, buildXmlSpreadsheet, columnLetter, escapeXml } from "./spreadsheetWriters";

const GOLDEN_XLS = join(__dirname, "testdata", "two-orders.xls");

const records: AddressRecord[] = [
  create_address_record({
    id: "r1",
    recipient_name: "王小明",
    phone: "13800000001",
    province: "浙江省",
    city: "杭州市",
    district: "西湖区",
    township: "转塘街道",
    detail_address: "象山路 1 号",
    spec_name: "礼盒 A & B",
    quantity: "3",
    remark: 'say "hi" it\'s <ok>',
    sender_name: "李四",
    sender_phone: "13900000000",
    sender_address: "上海市",
    confidence: "0.9",
    source_text: "王小明\u0007 13800000001\t象山路\r\n1 号\u001B",
  }),
  create_address_record({ id: "r2", recipient_name: "赵六", quantity: "", confidence: "1" }),
];

async function readBack(bytes: Uint8Array) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  return { workbook, sheet: workbook.getWorksheet("收件信息")! };
}

const allColumns = (): ExportProfile => {
  const profile = presetProfile("compatible");
  return { ...profile, fields: profile.fields.map((f) => ({ ...f, enabled: true })) };
};

describe("columnLetter and escapeXml", () => {
  it.each([
    [0, ""],
    [1, "A"],
    [26, "Z"],
    [27, "AA"],
    [52, "AZ"],
    [53, "BA"],
    [702, "ZZ"],
    [703, "AAA"],
  ])("column %i is %s", (n, letters) => expect(columnLetter(n)).toBe(letters));

  it("escapes the five special characters and removes the characters XML cannot hold", () => {
    expect(escapeXml(`a&b<c>"d'`)).toBe("a&amp;b&lt;c&gt;&quot;d&apos;");
    expect(escapeXml("&lt;")).toBe("&amp;lt;");
    expect(escapeXml(null)).toBe("");
    expect(escapeXml(undefined)).toBe("");
    expect(escapeXml(2)).toBe("2");
    expect(escapeXml("a\u0000b\u0008c\td\ne\rf\u000B\u001F\uFFFE")).toBe("abc\td\ne\rf");
  });
});

describe("the .xlsx workbook", () => {
  it("writes the sheet with its frozen, styled, filtered header and typed cells", async () => {
    const { workbook, sheet } = await readBack(await buildXlsxWorkbook(records, allColumns()));
    expect(workbook.creator).toBe("砚舟·寄单匣");
    expect(workbook.worksheets).toHaveLength(1);
    expect(sheet.views[0]).toMatchObject({ state: "frozen", ySplit: 1 });
    expect((sheet.views[0] as { xSplit?: number }).xSplit ?? 0).toBe(0);
    expect(sheet.autoFilter).toBe("A1:AA1");
    expect(sheet.columnCount).toBe(27);
    expect(sheet.getColumn(1).width).toBe(14);
    expect(sheet.getColumn(27).width).toBe(22);

    const header = sheet.getRow(1);
    expect(header.getCell(1).value).toBe("收件人");
    expect(header.height).toBe(26);
    expect(header.getCell(1).font).toMatchObject({ bold: true, color: { argb: "FF27313F" } });
    expect(header.getCell(1).fill).toMatchObject({ type: "pattern", pattern: "solid", fgColor: { argb: "FFEFF2F5" } });
    expect(header.getCell(27).border).toEqual({ bottom: { style: "hair", color: { argb: "FFDDE1E6" } } });

    const first = sheet.getRow(2);
    expect(first.height).toBe(30);
    expect(first.getCell(1).alignment).toEqual({ vertical: "top", wrapText: true });
    expect(first.getCell(6).value).toBe("转塘街道象山路 1 号");
    expect(first.getCell(8).value).toBe(3);
    expect(first.getCell(13).value).toBe("0.9");
    // An XML reader reads a line break written as CR LF back as LF.
    expect(first.getCell(14).value).toBe("王小明 13800000001\t象山路\n1 号");
    expect(first.getCell(1).border).toEqual({ bottom: { style: "hair", color: { argb: "FFDDE1E6" } } });
    expect(sheet.getRow(3).getCell(8).value).toBe(1);
    expect(sheet.rowCount).toBe(3);
  });

  it("uses the default profile without one and holds only the header without records", async () => {
    const { sheet } = await readBack(await buildXlsxWorkbook([]));
    expect(sheet.rowCount).toBe(1);
    expect(sheet.autoFilter).toBe("A1:N1");
    expect(sheet.getRow(1).getCell(14).value).toBe("源文本");
  });

  it("refuses a profile without an enabled column", async () => {
    const none = allColumns();
    none.fields.forEach((f) => (f.enabled = false));
    await expect(buildXlsxWorkbook(records, none)).rejects.toThrow("导出模板至少需要启用一个字段");
    expect(() => buildXmlSpreadsheet(records, none)).toThrow("导出模板至少需要启用一个字段");
  });
});

describe("the .xls document", () => {
  it("equals the golden file byte for byte", () => {
    const profile = presetProfile("compatible");
    profile.fields[0].header = "收件人 <A&B>";
    const bytes = buildXmlSpreadsheet([...records, create_address_record({ id: "r3", quantity: "两箱" })], profile);
    expect(Buffer.from(bytes).equals(readFileSync(GOLDEN_XLS))).toBe(true);
  });

  it("starts with the byte-order mark and the declaration, and holds only the header without records", () => {
    const text = new TextDecoder("utf-8", { ignoreBOM: true }).decode(buildXmlSpreadsheet([]));
    expect(text.startsWith('\uFEFF<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>\n<Workbook ')).toBe(
      true,
    );
    expect(text.match(/<Row>/g)).toHaveLength(1);
  });
});
