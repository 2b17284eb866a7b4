import { describe, expect, it } from "vitest";
import {
  buildPreviewRows,
  checkColumnMapping,
  type ColumnTarget,
  fillBlankCodes,
  type ImportField,
  normalizeImportText,
  normalizeRows,
  parseWeightRange,
  type PreviewRow,
  settleWeightRanges,
  targetForHeader,
  validateRows,
} from "./importFields";

let ids = 0;
const nextId = () => `id-${++ids}`;

function previewRow(values: Partial<Record<ImportField, string>>, members: Partial<PreviewRow> = {}): PreviewRow {
  const columns = Object.keys(values).map((field) => ({ title: field, target: field as ColumnTarget }));
  const [row] = buildPreviewRows({ rows: [{ row: 2, values: Object.values(values) as string[] }] }, columns, nextId);
  return { ...row, ...members };
}

const base = { skuCode: "A-1", productShortName: "苹果", specName: "5斤装" };
const issuesOf = (
  values: Partial<Record<ImportField, string>>,
  members: Partial<PreviewRow> = {},
  existing: string[] = [],
) =>
  validateRows([previewRow({ ...base, ...values }, members)], new Set(existing), 5)[0].issues.map((issue) => [
    issue.field,
    issue.message,
  ]);

describe("column mapping", () => {
  it.each([
    ["SKU", "skuCode"],
    ["重量(克)", "weight"],
    ["重量（克）", "weight"],
    ["商品规格", "specName"],
    [" 当前 库存 ", "stock"],
    ["ＳＫＵ 编码", "skuCode"],
    ["产地", "custom"],
    ["__proto__", "custom"],
  ])("maps the header %j to %s", (title, target) => {
    expect(targetForHeader(title)).toBe(target);
  });

  it("refuses repeated fields and custom columns without a usable title, and lets ignored ones pass", () => {
    const messages = checkColumnMapping([
      { title: "备注", target: "custom" },
      { title: " 备注", target: "custom" },
      { title: "", target: "custom" },
      { title: "x".repeat(61), target: "custom" },
      { title: "", target: "ignore" },
      { title: "", target: "weight" },
      { title: "重量2", target: "weight" },
    ]);
    expect(messages).toEqual([
      "字段重复：备注，请选择不同字段或不导入",
      "自定义列名须为 1～60 字，请补充或改为不导入",
      "自定义列名须为 1～60 字，请补充或改为不导入",
      "字段重复：重量2，请选择不同字段或不导入",
    ]);
    expect(
      checkColumnMapping([
        { title: "备注", target: "custom" },
        { title: "备注", target: "ignore" },
      ]),
    ).toEqual([]);
  });

  it("keeps a column titled __proto__ as an ordinary custom field", () => {
    const [row] = buildPreviewRows(
      { rows: [{ row: 2, values: ["A-1", "x", "y"] }] },
      [
        { title: "SKU", target: "skuCode" },
        { title: "__proto__", target: "custom" },
        { title: "产地", target: "custom" },
      ],
      nextId,
    );
    expect(Object.keys(row.customFields)).toEqual(["__proto__", "产地"]);
    expect(row.customFields["__proto__"]).toBe("x");
    expect(JSON.parse(JSON.stringify(row.customFields))).toEqual(JSON.parse('{"__proto__":"x","产地":"y"}'));
  });
});

describe("validation", () => {
  it("imports a plain row into its SKU object", () => {
    const [result] = validateRows(
      [
        previewRow({
          ...base,
          weight: "5斤",
          weightUnit: "克",
          cost: "12.5",
          stock: "",
          enabled: "停用",
          courier: " 顺丰",
        }),
      ],
      new Set(),
      7,
    );
    expect(result.issues).toEqual([]);
    expect(result.sku).toMatchObject({
      skuCode: "A-1",
      weightGrams: 2500,
      weightUnit: "斤",
      costPriceCents: 1250,
      stockQuantity: 0,
      enabled: false,
      defaultCourier: "顺丰",
      createdAtMs: 7,
    });
    expect(result.sku).not.toHaveProperty("retailPriceCents");
  });

  it.each([
    [{ weight: "2500", weightUnit: "千克" }, 2_500_000, "千克"],
    [{ weight: "" }, 0, "克"],
    [{ weight: "1.5 KG" }, 1500, "千克"],
  ])("reads the weight of %j", (values, grams, unit) => {
    const [result] = validateRows([previewRow({ ...base, ...values })], new Set(), 0);
    expect(result.issues).toEqual([]);
    expect(result.sku).toMatchObject({ weightGrams: grams, weightUnit: unit });
  });

  it.each([
    [{ skuCode: " " }, [["skuCode", "必填，请填写"]]],
    [{ weight: "4-5斤" }, [["weight", "重量为区间，请选择上限/下限或填写确定值"]]],
    [{ weight: "5-4斤" }, [["weight", "重量应为数字，可带克、斤、千克或吨"]]],
    [{ weight: "2", weightUnit: "箱" }, [["weight", "重量应为数字，可带克、斤、千克或吨"]]],
    [{ weight: "0.1" }, [["weight", "重量最小精度为 1 克，且不能超出数值范围"]]],
    [{ cost: "12.345" }, [["cost", "金额最多保留两位小数"]]],
    [{ retail: "¥1,234.50" }, [["retail", "金额最多保留两位小数"]]],
    [{ agent: "90071992547409.92" }, [["agent", "金额超出安全数值范围"]]],
    [
      { stock: "1.0", threshold: "-1" },
      [
        ["stock", "须为非负整数"],
        ["threshold", "须为非负整数"],
      ],
    ],
    [{ courier: "京东" }, [["courier", "请转换或选择支持的快递，也可留空"]]],
    [{ enabled: "TRUE" }, [["enabled", "请转换为是/否、启用/停用或 1/0"]]],
    [
      { image: "https://example.com/a.png" },
      [["image", "图片无法读取：请选择本机图片或勾选不导入图片；不会访问网络链接或路径"]],
    ],
  ])("flags %j", (values, issues) => {
    expect(issuesOf(values)).toEqual(issues);
  });

  it("flags a code already in the warehouse, and a picture error unless the picture is left out", () => {
    expect(issuesOf({}, {}, ["A-1"])).toEqual([["skuCode", "仓库已有此 SKU，请改码或取消本行，不会覆盖旧货品"]]);
    expect(issuesOf({}, {}, ["a-1"])).toEqual([]);
    expect(issuesOf({}, { imageError: "坏图" })).toEqual([["image", "坏图"]]);
    const [left] = validateRows(
      [previewRow(base, { imageError: "坏图", imageData: "data:x", omitImage: true })],
      new Set(),
      0,
    );
    expect(left.issues).toEqual([]);
    expect(left.sku).not.toHaveProperty("imageData");
  });

  it("flags long custom fields once per row", () => {
    const row = previewRow(base, { customFields: { 产地: "x".repeat(1501), ["y".repeat(61)]: "" } });
    expect(validateRows([row], new Set(), 0)[0].issues).toEqual([
      { field: "custom", message: "自定义列名最多 60 字，单格最多 1500 字，请修改" },
    ]);
  });

  it("counts repeated codes among chosen rows only, blank codes alike", () => {
    const rows = [
      previewRow({ ...base, skuCode: "" }),
      previewRow({ ...base, skuCode: "" }),
      previewRow({ ...base, skuCode: "B" }),
      previewRow({ ...base, skuCode: "B" }, { included: false }),
    ];
    const issues = validateRows(rows, new Set(), 0).map((result) => result.issues.map((issue) => issue.message));
    expect(issues[0]).toEqual(["必填，请填写", "本次导入 SKU 重复，请改码或取消重复行"]);
    expect(issues[2]).toEqual([]);
    const filled = fillBlankCodes(rows, new Set(["SKU-0001"]));
    expect(filled.map((row) => row.values.skuCode)).toEqual(["SKU-0002", "SKU-0003", "B", "B"]);
  });
});

describe("weights and common formats", () => {
  it.each([
    ["4-5斤", "", [2000, "斤"], [2500, "斤"]],
    ["4斤～5千克", "", [2000, "斤"], [5000, "千克"]],
    ["500 至 2", "千克", [500_000, "千克"], null],
    ["500 到 2000", "", [500, "克"], [2000, "克"]],
    ["5-4斤", "", null, null],
  ] as const)("reads the range %j with unit column %j", (text, unit, lower, upper) => {
    const range = parseWeightRange(text, unit);
    if (!lower || !upper) {
      expect(range).toBeNull();
      return;
    }
    expect([range!.lower.weightGrams, range!.lower.weightUnit]).toEqual(lower);
    expect([range!.upper.weightGrams, range!.upper.weightUnit]).toEqual(upper);
  });

  it("settles a range on its lower end in that end's unit", () => {
    const [row] = settleWeightRanges([previewRow({ ...base, weight: "4-5斤", weightUnit: "" })], "lower");
    expect([row.values.weight, row.values.weightUnit]).toEqual(["4", "斤"]);
    expect(validateRows([row], new Set(), 0)[0].sku).toMatchObject({ weightGrams: 2000, weightUnit: "斤" });
  });

  it.each([
    ["retail", "¥1,234.50", "1234.5"],
    ["cost", "￥12.000元", "12"],
    ["cost", "12.345", "12.345"],
    ["cost", "1,23", "1,23"],
    ["stock", "３.00", "3"],
    ["weightUnit", "KG", "千克"],
    ["weightUnit", "公斤", "千克"],
    ["enabled", "TRUE", "是"],
    ["enabled", "no", "否"],
    ["courier", "顺丰速运", "顺丰"],
    ["courier", "中通快递", "中通"],
    ["courier", "京东快递", "京东快递"],
    ["specName", "　５斤 ", "5斤"],
  ] as const)("converts %s %j to %j", (field, text, want) => {
    expect(normalizeImportText(field, text)).toBe(want);
  });

  it("converts chosen rows only", () => {
    const rows = normalizeRows([
      previewRow({ ...base, enabled: "TRUE" }),
      previewRow({ ...base, enabled: "TRUE" }, { included: false }),
    ]);
    expect(rows.map((row) => row.values.enabled)).toEqual(["是", "TRUE"]);
    expect(rows[0].original.enabled).toBe("TRUE");
  });
});
