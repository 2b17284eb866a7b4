// The blank workbook sellers fill in for the SKU import: the sheet "货品导入" with the thirteen
// standard headers (required ones in red) and a sheet of instructions.

import { invokeCommand } from "../lib/bridge";
import { COURIERS } from "./skuRecord";
import { IMPORT_FIELDS, REQUIRED_FIELDS } from "./importFields";

export const IMPORT_TEMPLATE_NAME = "货品批量导入模板.xlsx";

const REQUIRED_NOTE = "必填字段：每个货品必须填写，导入预览可匹配列、补填或修正。";
const OPTIONAL_NOTE = "选填字段：可以删除、移动；也可增加任意自定义列，自定义值保存在货品中。";

const INSTRUCTIONS: ReadonlyArray<[string, string]> = [
  ["必填", "SKU 编码（唯一）、货品简称、规格名称；第一张表从第 2 行填写，缺少字段可在导入预览补填。"],
  ["可选列", "其他列可以删除或移动；缺省重量/库存为 0，价格为未设置，启用为是，快递为空。"],
  [
    "自定义列",
    "可增加、删除任意自定义列，例如产地、供应商；列名须唯一，不要与标准字段及别名重复。自定义值按文本保存，不参与价格、库存和匹配。",
  ],
  [
    "重量",
    "可填 5斤、4.5斤、2500克；纯数字使用重量单位列，未填单位时按克。区间重量可在预览人工选择上限/下限或直接修改。",
  ],
  ["金额", "单位元，非负数，最多两位小数；不填则未设置。库存与低库存阈值为非负整数。"],
  ["图片", "支持嵌入式图片和文件内 WPS DISPIMG 单元格图片；不读取网络链接。图片异常可在预览替换或明确选择不导入图片。"],
  ["启用", "可填启用/停用、是/否、1/0；留空默认启用。"],
  ["默认快递", COURIERS.join("、")],
  ["限制", "最多 2000 行、100 列，文件 20MB；可在预览修改错误或取消问题行，所有勾选行通过后统一写入；不覆盖原有货品。"],
];

/** The bytes of a fresh template workbook. */
export async function buildImportTemplate(): Promise<Uint8Array> {
  const { default: ExcelJS } = await import("exceljs");
  const workbook = new ExcelJS.Workbook();
  workbook.creator = "砚舟·寄单匣";

  const sheet = workbook.addWorksheet("货品导入", { views: [{ state: "frozen", ySplit: 1 }] });
  sheet.columns = IMPORT_FIELDS.map((field, index) => ({
    header: field.title,
    key: field.id,
    width: index < 3 ? 22 : 16,
  }));
  const header = sheet.getRow(1);
  header.height = 30;
  IMPORT_FIELDS.forEach((field, index) => {
    const required = REQUIRED_FIELDS.includes(field.id);
    const cell = header.getCell(index + 1);
    cell.font = { bold: true, color: { argb: required ? "FFB42318" : "FF214F49" } };
    cell.fill = { type: "pattern", pattern: "solid", fgColor: { argb: required ? "FFFFE7E5" : "FFE7F2EF" } };
    cell.note = required ? REQUIRED_NOTE : OPTIONAL_NOTE;
  });

  const guide = workbook.addWorksheet("填写说明");
  guide.columns = [
    { header: "项目", key: "item", width: 25 },
    { header: "说明", key: "text", width: 100 },
  ];
  for (const [item, text] of INSTRUCTIONS) guide.addRow({ item, text });
  guide.eachRow((row) => {
    row.height = 40;
    row.alignment = { wrapText: true, vertical: "middle" };
  });

  return new Uint8Array(await workbook.xlsx.writeBuffer());
}

// Saves the blank template where the user chooses; the path, or null when the user cancelled.
export async function saveImportTemplate(): Promise<string | null> {
  const bytes = await buildImportTemplate();
  return invokeCommand("save_export_file", {
    defaultPath: IMPORT_TEMPLATE_NAME,
    format: "xlsx",
    bytes: Array.from(bytes),
  });
}
