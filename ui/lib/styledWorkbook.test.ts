import ExcelJS from "exceljs";
import { buildStyledWorkbook, columnLetters } from "./styledWorkbook";

async function readBack(bytes: Uint8Array) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  return workbook.worksheets[0];
}

describe("styled workbook", () => {
  it("keeps texts with XML's special characters and drops the characters XML cannot hold", async () => {
    const sheet = await readBack(
      await buildStyledWorkbook({
        name: "报表 & <一>",
        creator: "砚舟·寄单匣",
        headers: ["甲", "乙", "丙"],
        widths: [10, 10, 10],
        headerHeight: 26,
        rows: [
          { values: ['<a href="x">&\'', " 两端空格 ", "行一\n行二\u0001\uFFFE"], styles: ["body", "body", "body"] },
          { values: [Number.NaN, 0, null], styles: ["integer", "money", "label"] },
        ],
      }),
    );
    expect(sheet.name).toBe("报表 & <一>");
    expect((sheet.getRow(2).values as unknown[]).slice(1)).toEqual(['<a href="x">&\'', " 两端空格 ", "行一\n行二"]);
    expect([1, 2, 3].map((n) => sheet.getRow(3).getCell(n).value)).toEqual([null, 0, null]);
    expect(sheet.getRow(3).getCell(2).numFmt).toBe("#,##0.00");
    expect(sheet.getRow(3).getCell(3).font?.bold).toBe(true);
  });

  it.each([
    [1, "A"],
    [26, "Z"],
    [27, "AA"],
    [52, "AZ"],
    [703, "AAA"],
  ])("names column %i %s", (n, letters) => {
    expect(columnLetters(n)).toBe(letters);
  });
});
