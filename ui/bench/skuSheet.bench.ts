// Reading damaged and oversized SKU workbooks, each beside its anchor in the same run:
// - a sheet of 40,000 cells never closed (the SKU import once took 16 s on it, with the window
//   frozen) beside the same cells closed, a sheet of the same size that reads whole;
// - a workbook of a million rows (once read whole for 45 s before its refusal) beside one of the
//   2,000 rows the import takes.
// Aims: the damaged sheet refused in under 0.5 s, the million rows refused in under 1 s.
// Run with `cd ui && npx vitest bench --run bench/skuSheet.bench.ts`.
// Measured on 2026-12-18 in jsdom, 8 cores shared with other builds (load average 24), means:
// 40,000 unclosed cells refused in 22 ms (1.9-89 ms) beside 15 ms for the closed ones; a million
// rows refused in 57 ms (8.8-184 ms) beside 18 ms for reading 2,000 rows.
import { strToU8, zipSync } from "fflate";
import { bench, describe } from "vitest";
import { readSkuSpreadsheet } from "../warehouse/spreadsheetReader";

const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

function workbook(sheetData: string): File {
  const bytes = zipSync({
    "xl/workbook.xml": strToU8(
      `<?xml version="1.0"?><workbook xmlns="${MAIN}" xmlns:r="${RELS}"><sheets><sheet name="货品" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ),
    "xl/_rels/workbook.xml.rels": strToU8(
      `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${RELS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
    ),
    "xl/worksheets/sheet1.xml": strToU8(
      `<?xml version="1.0"?><worksheet xmlns="${MAIN}"><sheetData>${sheetData}</sheetData></worksheet>`,
    ),
  });
  return new File([bytes], "货品.xlsx");
}

const rows = (count: number) => {
  const parts = ['<row r="1"><c r="A1" t="inlineStr"><is><t>SKU</t></is></c></row>'];
  for (let i = 2; i <= count + 1; i += 1)
    parts.push(`<row r="${i}"><c r="A${i}" t="inlineStr"><is><t>A-${i}</t></is></c></row>`);
  return parts.join("");
};

const unclosed = workbook(`<row r="2">${"<c>".repeat(40_000)}`);
const closed = workbook(`<row r="2">${"<c></c>".repeat(40_000)}</row>`);
const million = workbook(rows(1_000_000));
const allowed = workbook(rows(2000));
const shrink = async () => "";
const refused = (file: File) =>
  readSkuSpreadsheet(file, shrink).then(
    () => {
      throw new Error("read a workbook it should refuse");
    },
    () => undefined,
  );

describe("damaged sheet", () => {
  bench("40,000 cells never closed", () => refused(unclosed));
  bench("anchor: the same cells closed", () => refused(closed));
});

describe("oversized sheet", () => {
  bench("a million rows", () => refused(million));
  bench("anchor: 2,000 rows", async () => {
    await readSkuSpreadsheet(allowed, shrink);
  });
});
