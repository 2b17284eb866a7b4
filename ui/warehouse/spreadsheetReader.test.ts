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
