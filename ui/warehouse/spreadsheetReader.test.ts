import ExcelJS from "exceljs";
import { strToU8, unzipSync, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import {
  BROKEN_INDEX,
  MISSING_PICTURE,
  PICTURE_OVER_LIMIT,
  readCellPictures,
  UNSUPPORTED_PICTURE,
} from "./cellPictures";
import { buildImportTemplate } from "./importTemplate";
import {
  BAD_FLOATING_PICTURE,
  HEADER_PICTURE,
  NO_DISPIMG_PICTURE,
  NO_ROWS,
  NO_WORKSHEET,
  NOT_AN_XLSX,
  readSkuSpreadsheet,
  SEVERAL_PICTURES,
  TOO_MANY_COLUMNS,
  TOO_MANY_ROWS,
  UNREADABLE_WORKBOOK,
} from "./spreadsheetReader";

// A one-pixel PNG; the fake shrinking routine only names what it got.
const PNG = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAWB0Q2QAAAABJRU5ErkJggg=="),
  (c) => c.charCodeAt(0),
);
const shrink = async (file: File) => `data:${file.type};name=${file.name};bytes=${file.size}`;

type Fill = (workbook: ExcelJS.Workbook, sheet: ExcelJS.Worksheet) => void;

async function workbookBytes(rows: unknown[][], fill: Fill = () => undefined): Promise<Uint8Array> {
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet("货品");
  for (const row of rows) sheet.addRow(row);
  fill(workbook, sheet);
  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

const fileOf = (bytes: Uint8Array, name = "货品.xlsx") => new File([new Uint8Array(bytes)], name);

const read = async (rows: unknown[][], fill?: Fill) =>
  readSkuSpreadsheet(fileOf(await workbookBytes(rows, fill)), shrink);

function picture(workbook: ExcelJS.Workbook, sheet: ExcelJS.Worksheet, row: number) {
  const id = workbook.addImage({ buffer: PNG as unknown as ExcelJS.Buffer, extension: "png" });
  sheet.addImage(id, { tl: { col: 0, row: row - 1 }, ext: { width: 4, height: 4 } });
}

describe("readSkuSpreadsheet", () => {
  it("reads cells as texts and maps the headers", async () => {
    const source = await read([
      ["SKU", "货品", "规格", "重量(克)", "售价", "启用", "产地"],
      [
        "A-1",
        { richText: [{ text: "苹" }, { text: "果" }] },
        "5斤装",
        2500,
        { formula: "1+1", result: 2 },
        true,
        { text: "链接", hyperlink: "https://x" },
      ],
      [],
      ["A-2", "梨", "大果", 0.1, null, false, ""],
    ]);
    expect(source.sheet).toBe("货品");
    expect(source.columns.map((column) => column.target)).toEqual([
      "skuCode",
      "productShortName",
      "specName",
      "weight",
      "retail",
      "enabled",
      "custom",
    ]);
    expect(source.rows.map((row) => [row.row, row.values])).toEqual([
      [2, ["A-1", "苹果", "5斤装", "2500", "2", "true", "链接"]],
      [4, ["A-2", "梨", "大果", "0.1", "", "false", ""]],
    ]);
    expect(source.warnings).toEqual([]);
  });

  it.each([
    ["a name that is not .xlsx", async () => fileOf(await workbookBytes([["SKU"], ["A"]]), "货品.xls"), NOT_AN_XLSX],
    ["a file over 20 MiB", async () => new File([new Uint8Array(20 * 1024 * 1024 + 1)], "a.XLSX"), NOT_AN_XLSX],
    ["bytes that are no workbook", async () => fileOf(strToU8("not a zip")), UNREADABLE_WORKBOOK],
    [
      "a workbook without sheets",
      async () => fileOf(new Uint8Array(await new ExcelJS.Workbook().xlsx.writeBuffer())),
      NO_WORKSHEET,
    ],
    [
      "a header alone",
      async () =>
        fileOf(
          await workbookBytes([
            ["SKU", "货品"],
            [" ", ""],
          ]),
        ),
      NO_ROWS,
    ],
    [
      "101 columns",
      async () => fileOf(await workbookBytes([Array.from({ length: 101 }, (_, i) => `c${i}`), ["A"]])),
      TOO_MANY_COLUMNS,
    ],
    [
      "a value in column 101",
      async () => fileOf(await workbookBytes([["SKU"], [...Array(100).fill(""), "x"]])),
      TOO_MANY_COLUMNS,
    ],
    [
      "2001 rows",
      async () => fileOf(await workbookBytes([["SKU"], ...Array.from({ length: 2001 }, (_, i) => [`A-${i}`])])),
      TOO_MANY_ROWS,
    ],
  ])("refuses %s", async (_, file, message) => {
    await expect(readSkuSpreadsheet(await file(), shrink)).rejects.toThrow(message);
  });

  it("takes floating pictures by their anchor row, skipping the header and flagging a second one", async () => {
    const source = await read([["SKU", "图片"], ["A-1"], ["A-2"]], (workbook, sheet) => {
      picture(workbook, sheet, 1);
      picture(workbook, sheet, 2);
      picture(workbook, sheet, 3);
      picture(workbook, sheet, 3);
      picture(workbook, sheet, 6);
    });
    expect(source.warnings).toEqual([HEADER_PICTURE]);
    expect(source.rows.map((row) => [row.row, row.imageData, row.imageError])).toEqual([
      [2, `data:image/png;name=image.png;bytes=${PNG.length}`, undefined],
      [3, expect.stringContaining("data:image/png"), SEVERAL_PICTURES],
      [6, expect.stringContaining("data:image/png"), undefined],
    ]);
  });

  it("turns a failing shrink into the row's picture error", async () => {
    const bytes = await workbookBytes([["SKU"], ["A-1"]], (workbook, sheet) => picture(workbook, sheet, 2));
    const source = await readSkuSpreadsheet(fileOf(bytes), () =>
      Promise.reject(new Error("压缩后图片仍然过大，请选择更小图片")),
    );
    expect(source.rows[0].imageError).toBe("压缩后图片仍然过大，请选择更小图片");
    expect(BAD_FLOATING_PICTURE).toBe("图片无法读取或超过 10MB");
  });
});

// A WPS-style package: the workbook plus a cell-picture index, its relationships and media.
async function wpsWorkbook(
  cells: Array<[string, string]>,
  relations: string,
  media: Record<string, Uint8Array>,
  index = wpsIndex(["ID_A", "rId1"], ["ID_B", "rId2"], ["ID_C", "rId3"]),
): Promise<Uint8Array> {
  const base = await workbookBytes([
    ["SKU", "图片"],
    ...cells.map(([code, name]) => [code, { formula: `_xlfn.DISPIMG("${name}",1)`, result: `=DISPIMG("${name}",1)` }]),
  ]);
  const entries = unzipSync(base);
  entries["xl/cellimages.xml"] = strToU8(index);
  entries["xl/_rels/cellimages.xml.rels"] = strToU8(
    `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${relations}</Relationships>`,
  );
  for (const [name, body] of Object.entries(media)) entries[name] = new Uint8Array(body);
  return zipSync(entries);
}

function wpsIndex(...pictures: Array<[string, string]>): string {
  const pics = pictures
    .map(
      ([name, rel]) =>
        `<etc:cellImage><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="1" name="${name}"/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="${rel}"/></xdr:blipFill></xdr:pic></etc:cellImage>`,
    )
    .join("");
  return `<?xml version="1.0"?><etc:cellImages xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:etc="http://www.wps.cn/officeDocument/2017/etCustomData">${pics}</etc:cellImages>`;
}

const relation = (id: string, target: string, external = false) =>
  `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="${target}"${external ? ' TargetMode="External"' : ""}/>`;

describe("WPS cell pictures", () => {
  it("resolves DISPIMG names to pictures inside the package", async () => {
    const bytes = await wpsWorkbook(
      [
        ["A-1", "ID_A"],
        ["A-2", "ID_B"],
        ["A-3", "ID_Z"],
      ],
      relation("rId1", "media/image1.png") + relation("rId2", "/xl/media/photo_2.JPG"),
      { "xl/media/image1.png": PNG, "xl/media/photo_2.JPG": PNG },
    );
    const source = await readSkuSpreadsheet(fileOf(bytes), shrink);
    expect(source.rows[0].values[1]).toBe('_xlfn.DISPIMG("ID_A",1)');
    expect(source.rows.map((row) => [row.imageData, row.imageError])).toEqual([
      [`data:image/png;name=image.png;bytes=${PNG.length}`, undefined],
      [`data:image/jpeg;name=image.jpeg;bytes=${PNG.length}`, undefined],
      [undefined, NO_DISPIMG_PICTURE],
    ]);
  });

  it.each([
    ["a path out of the media folder", relation("rId1", "../../secret.png"), {}, UNSUPPORTED_PICTURE],
    ["a nested path", relation("rId1", "media/sub/a.png"), {}, UNSUPPORTED_PICTURE],
    ["an external target", relation("rId1", "https://example.com/a.png", true), {}, UNSUPPORTED_PICTURE],
    [
      "an external media-looking target",
      relation("rId1", "media/a.png", true),
      { "xl/media/a.png": PNG },
      UNSUPPORTED_PICTURE,
    ],
    ["a type that is not a picture", relation("rId1", "media/a.svg"), { "xl/media/a.svg": PNG }, UNSUPPORTED_PICTURE],
    ["a missing entry", relation("rId1", "media/gone.png"), {}, MISSING_PICTURE],
    [
      "an entry that inflates past 10 MiB",
      relation("rId1", "media/bomb.png"),
      { "xl/media/bomb.png": new Uint8Array(10 * 1024 * 1024 + 1) },
      PICTURE_OVER_LIMIT,
    ],
  ])("refuses %s", async (_, relations, media, message) => {
    const bytes = await wpsWorkbook([["A-1", "ID_A"]], relations, media);
    const pictures = await readCellPictures(bytes, shrink);
    expect(pictures.get("ID_A")).toEqual({ error: message });
    const source = await readSkuSpreadsheet(fileOf(bytes), shrink);
    expect(source.rows[0].imageError).toBe(message);
  });

  it("never hands the shrinking routine anything but package bytes", async () => {
    const seen: number[] = [];
    const bytes = await wpsWorkbook(
      [["A-1", "ID_A"]],
      relation("rId1", "file:///etc/passwd") + relation("rId2", "media/ok.png"),
      {
        "xl/media/ok.png": PNG,
      },
    );
    await readCellPictures(bytes, async (file) => {
      seen.push(file.size);
      return "data:";
    });
    expect(seen).toEqual([PNG.length]);
  });

  it("goes on without cell pictures when their index is broken", async () => {
    const bytes = await wpsWorkbook(
      [["A-1", "ID_A"]],
      relation("rId1", "media/a.png"),
      { "xl/media/a.png": PNG },
      "<broken",
    );
    await expect(readCellPictures(bytes, shrink)).rejects.toThrow(BROKEN_INDEX);
    const source = await readSkuSpreadsheet(fileOf(bytes), shrink);
    expect(source.warnings).toEqual([`单元格图片读取失败：${BROKEN_INDEX}；可在预览中更换图片或明确选择不导入图片。`]);
    expect(source.rows[0].imageError).toBe(NO_DISPIMG_PICTURE);
  });
});

describe("buildImportTemplate", () => {
  it("writes the two sheets with the required headers marked", async () => {
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load((await buildImportTemplate()) as unknown as ArrayBuffer);
    expect(workbook.creator).toBe("砚舟·寄单匣");
    const [sheet, guide] = workbook.worksheets;
    expect(sheet.name).toBe("货品导入");
    const header = sheet.getRow(1);
    expect((header.values as unknown[]).slice(1)).toEqual([
      "SKU 编码",
      "货品简称",
      "规格名称",
      "重量",
      "重量单位",
      "成本价",
      "默认代理价",
      "零售价",
      "当前库存",
      "低库存阈值",
      "启用",
      "默认快递",
      "图片",
    ]);
    expect(header.getCell(1).font?.color?.argb).toBe("FFB42318");
    expect(header.getCell(4).font?.color?.argb).toBe("FF214F49");
    expect(header.getCell(3).note).toBe("必填字段：每个货品必须填写，导入预览可匹配列、补填或修正。");
    expect(sheet.getColumn(1).width).toBe(22);
    expect(sheet.getColumn(4).width).toBe(16);
    expect(sheet.views[0]).toMatchObject({ state: "frozen", ySplit: 1 });
    expect(guide.name).toBe("填写说明");
    expect(guide.rowCount).toBe(10);
    expect(guide.getRow(9).getCell(2).value).toBe("顺丰、中通、圆通、申通、极兔、韵达、邮政");
    // The template reads back as an empty import.
    await expect(readSkuSpreadsheet(fileOf(await buildImportTemplate()), shrink)).rejects.toThrow(NO_ROWS);
  });
});

// A package written by hand, as other programs write them: the parts the reader looks at and
// nothing else.
const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const relationships = (...items: string[]) =>
  `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items.join("")}</Relationships>`;
const rel = (id: string, type: string, target: string, external = false) =>
  `<Relationship Id="${id}" Type="${RELS}/${type}" Target="${target}"${external ? ' TargetMode="External"' : ""}/>`;

interface HandPackage {
  sheet: string;
  strings?: string[];
  formats?: string;
  cellFormats?: number[];
  workbookProperties?: string;
  sheetName?: string;
  parts?: Record<string, string | Uint8Array>;
}

function handWorkbook(p: HandPackage): Uint8Array {
  const entries: Record<string, Uint8Array> = {
    "xl/workbook.xml": strToU8(
      `<?xml version="1.0"?><workbook xmlns="${MAIN}" xmlns:r="${RELS}">${p.workbookProperties ?? ""}<sheets><sheet name="${p.sheetName ?? "货品"}" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ),
    "xl/_rels/workbook.xml.rels": strToU8(
      relationships(
        rel("rId1", "worksheet", "worksheets/sheet1.xml"),
        rel("rId2", "sharedStrings", "/xl/sharedStrings.xml"),
        rel("rId3", "styles", "styles.xml"),
      ),
    ),
    "xl/sharedStrings.xml": strToU8(`<?xml version="1.0"?><sst xmlns="${MAIN}">${(p.strings ?? []).join("")}</sst>`),
    "xl/styles.xml": strToU8(
      `<?xml version="1.0"?><styleSheet xmlns="${MAIN}">${p.formats ?? ""}<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs><cellXfs>${(
        p.cellFormats ?? [0]
      )
        .map((id) => `<xf numFmtId="${id}"/>`)
        .join("")}</cellXfs></styleSheet>`,
    ),
    "xl/worksheets/sheet1.xml": strToU8(p.sheet),
  };
  for (const [name, body] of Object.entries(p.parts ?? {}))
    entries[name] = typeof body === "string" ? strToU8(body) : body;
  return zipSync(entries);
}

const sheetOf = (rows: string, after = "") =>
  `<?xml version="1.0"?><worksheet xmlns="${MAIN}" xmlns:r="${RELS}"><sheetData>${rows}</sheetData>${after}</worksheet>`;
const HEADER_ROW =
  '<row r="1"><c r="A1" t="inlineStr"><is><t>SKU</t></is></c><c r="B1" t="inlineStr"><is><t>值</t></is></c></row>';
// Row 2 holds the case's cell in column B.
const valueOf = async (cell: string, p: Partial<HandPackage> = {}) => {
  const sheet = sheetOf(`${HEADER_ROW}<row r="2"><c r="A2" t="inlineStr"><is><t>A-1</t></is></c>${cell}</row>`);
  const source = await readSkuSpreadsheet(fileOf(handWorkbook({ sheet, ...p })), shrink);
  return source.rows[0].values[1];
};

describe("cells as other programs write them", () => {
  it.each<[string, string, Partial<HandPackage>, string]>([
    [
      "a shared string",
      '<c r="B2" t="s"><v>1</v></c>',
      { strings: ["<si><t>x</t></si>", "<si><t>苹果</t></si>"] },
      "苹果",
    ],
    [
      "rich-text runs without the phonetic guide",
      '<c r="B2" t="s"><v>0</v></c>',
      {
        strings: [
          '<si><r><t>東</t></r><r><rPr><b/></rPr><t xml:space="preserve">京 </t></r><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si>',
        ],
      },
      "東京 ",
    ],
    [
      "entities, character references and a CR LF line break",
      '<c r="B2" t="inlineStr"><is><t>a&amp;b&lt;&#x41;&#66;&quot;\r\nc</t></is></c>',
      {},
      'a&b<AB"\nc',
    ],
    ["an empty shared string item", '<c r="B2" t="s"><v>0</v></c>', { strings: ["<si><t/></si>"] }, ""],
    ["a number as JavaScript prints it", '<c r="B2"><v>1.5E2</v></c>', {}, "150"],
    ["a boolean", '<c r="B2" t="b"><v>0</v></c>', {}, "false"],
    ["an error", '<c r="B2" t="e"><v>#N/A</v></c>', {}, "#N/A"],
    ["a formula's text result", '<c r="B2" t="str"><f>A2&amp;"x"</f><v>A-1x</v></c>', {}, "A-1x"],
    ["a built-in date format", '<c r="B2" s="1"><v>45658</v></c>', { cellFormats: [0, 14] }, "2025-01-01"],
    [
      "a custom date and time format",
      '<c r="B2" s="1"><v>45658.5</v></c>',
      { formats: '<numFmts><numFmt numFmtId="164" formatCode="yyyy/m/d h:mm"/></numFmts>', cellFormats: [0, 164] },
      "2025-01-01 12:00:00",
    ],
    [
      "a number format whose quoted text looks like a date",
      '<c r="B2" s="1"><v>2.5</v></c>',
      {
        formats: '<numFmts><numFmt numFmtId="164" formatCode="0.0&quot;斤 day&quot;"/></numFmts>',
        cellFormats: [0, 164],
      },
      "2.5",
    ],
    [
      "a date in a 1904-based workbook",
      '<c r="B2" s="1"><v>0</v></c>',
      { cellFormats: [0, 14], workbookProperties: '<workbookPr date1904="1"/>' },
      "1904-01-01",
    ],
  ])("reads %s", async (_, cell, p, want) => {
    expect(await valueOf(cell, p)).toBe(want);
  });

  it("reads prefixed elements, rows and cells without references, shared formulas and merged ranges", async () => {
    const x = (body: string) => body.replace(/<(\/?)(?!\?)/g, "<$1x:");
    const sheet = `<?xml version="1.0"?>${x(
      `<worksheet xmlns:x="${MAIN}"><sheetData>` +
        '<row><c t="inlineStr"><is><t>SKU</t></is></c><c t="inlineStr"><is><t>规格</t></is></c><c t="inlineStr"><is><t>数</t></is></c></row>' +
        '<row><c t="inlineStr"><is><t>A-1</t></is></c><c t="inlineStr"><is><t>礼盒</t></is></c><c><f t="shared" ref="C2:C3" si="0">1+1</f><v>2</v></c></row>' +
        '<row><c t="inlineStr"><is><t>A-2</t></is></c><c r="C3"><f t="shared" si="0"/><v>3</v></c></row>' +
        "</sheetData>" +
        '<mergeCells count="1"><mergeCell ref="B2:B3"/></mergeCells></worksheet>',
    )}`;
    const source = await readSkuSpreadsheet(fileOf(handWorkbook({ sheet, sheetName: "货&amp;品" })), shrink);
    expect(source.sheet).toBe("货&品");
    expect(source.columns.map((column) => column.title)).toEqual(["SKU", "规格", "数"]);
    expect(source.rows.map((row) => [row.row, row.values])).toEqual([
      [2, ["A-1", "礼盒", "2"]],
      [3, ["A-2", "礼盒", "3"]],
    ]);
  });
});

describe("floating pictures in a hand-written package", () => {
  const anchor = (row: number, id: string) =>
    `<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:row>${row}</xdr:row></xdr:from><xdr:to><xdr:col>2</xdr:col><xdr:row>${row + 1}</xdr:row></xdr:to><xdr:pic><xdr:blipFill><a:blip r:embed="${id}"/></xdr:blipFill></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>`;
  const rows = [2, 3, 4, 5, 6]
    .map((n) => `<row r="${n}"><c r="A${n}" t="inlineStr"><is><t>A-${n}</t></is></c></row>`)
    .join("");

  it("reads pictures from the media folder only, and checks their size before inflating", async () => {
    const seen: number[] = [];
    const bytes = handWorkbook({
      sheet: sheetOf(HEADER_ROW + rows, '<drawing r:id="rId9"/>'),
      parts: {
        "xl/worksheets/_rels/sheet1.xml.rels": relationships(rel("rId9", "drawing", "../drawings/drawing1.xml")),
        "xl/drawings/drawing1.xml": `<?xml version="1.0"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="${RELS}">${[
          anchor(1, "rId1"),
          anchor(2, "rId2"),
          anchor(3, "rId3"),
          anchor(4, "rId4"),
          anchor(5, "rId5"),
        ].join("")}</xdr:wsDr>`,
        "xl/drawings/_rels/drawing1.xml.rels": relationships(
          rel("rId1", "image", "../media/good.png"),
          rel("rId2", "image", "../../secret.png"),
          rel("rId3", "image", "../media/good.png", true),
          rel("rId4", "image", "../media/bomb.png"),
          rel("rId5", "image", "../worksheets/sheet1.xml"),
        ),
        "xl/media/good.png": PNG,
        "secret.png": PNG,
        "xl/media/bomb.png": new Uint8Array(10 * 1024 * 1024 + 1),
      },
    });
    const source = await readSkuSpreadsheet(fileOf(bytes), async (file) => {
      seen.push(file.size);
      return "data:image/jpeg;base64,";
    });
    expect(seen).toEqual([PNG.length]);
    expect(source.rows.map((row) => [row.row, row.imageData, row.imageError])).toEqual([
      [2, "data:image/jpeg;base64,", undefined],
      [3, undefined, BAD_FLOATING_PICTURE],
      [4, undefined, BAD_FLOATING_PICTURE],
      [5, undefined, BAD_FLOATING_PICTURE],
      [6, undefined, BAD_FLOATING_PICTURE],
    ]);
  });
});
