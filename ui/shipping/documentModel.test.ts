import { describe, expect, it } from "vitest";
import {
  CODE_FIELDS,
  DATA_FIELDS,
  elementContent,
  FIELD_GROUPS,
  fieldLabel,
  localTimeText,
  newElement,
  realFieldValue,
  type TemplateElement,
} from "./documentModel";

// A formal order as the order center's conversion gives it: camelCase members and record keys.
const order = {
  id: "rec-1",
  global_order_id: "",
  recipient_name: " 赵六 ",
  phone: "13700000000",
  province: "浙江省",
  city: "杭州市",
  district: "",
  township: "西湖街道",
  detail_address: "文三路 9 号",
  sender_address: "",
  sender_province: "江苏省",
  sender_city: "南京市",
  sender_detail_address: "中山路 1 号",
  customer_name: "钱七",
  spec_name: "蓝色 / M",
  warehouse_spec_snapshot: { productShortName: "", skuCode: "SKU-9", specName: "蓝-M" },
  quantity: "3",
  courier_name: "",
  waybill_cp_code: "ZTO",
  tracking_number: "",
  remark: "",
  printed_at_ms: 0,
  savedAtMs: new Date(2026, 0, 2, 3, 4, 5).getTime(),
  origin: { operatorName: "小王" },
};

describe("the field catalogue", () => {
  it("holds 27 fields in five groups, in group order, and seven code fields from it", () => {
    expect(DATA_FIELDS).toHaveLength(27);
    const groups = DATA_FIELDS.map((field) => field.group).filter((group, index, all) => all.indexOf(group) === index);
    expect(groups).toEqual([...FIELD_GROUPS]);
    const keys = new Set(DATA_FIELDS.map((field) => field.key));
    expect(CODE_FIELDS.every((key) => keys.has(key))).toBe(true);
  });

  it.each([
    ["recipient", "赵六"],
    ["fullAddress", "浙江省杭州市西湖街道文三路 9 号"],
    ["detailAddress", "西湖街道文三路 9 号"],
    ["senderAddress", "江苏省南京市中山路 1 号"],
    ["productName", "蓝色 / M"], // no short name in the snapshot
    ["sku", "SKU-9"],
    ["matchedSpec", "蓝-M"],
    ["orderNo", "rec-1"], // no global id
    ["courier", "ZTO"], // no courier name
    ["buyerRemark", ""],
    ["sellerRemark", ""],
    ["operator", "小王"],
    ["printedAt", ""],
    ["savedAt", "2026-01-02 03:04:05"],
    ["unknown", ""],
  ])("reads %s from a real order as %j", (key, value) => {
    expect(realFieldValue(key, order)).toBe(value);
  });

  it.each([
    ["", "未绑定字段"],
    ["remark", "备注"],
    ["mystery", "mystery"],
  ])("labels %j as %s", (key, label) => {
    expect(fieldLabel(key)).toBe(label);
  });

  it.each([
    [0, ""],
    [-5, ""],
    ["1700000000000", ""],
    [Number.NaN, ""],
  ])("formats %s as %j", (value, text) => {
    expect(localTimeText(value)).toBe(text);
  });
});

describe("new elements", () => {
  it.each([
    ["field", "fullAddress", { width: 80, height: 16, wrap: true, dataField: "fullAddress" }],
    ["field", "remark", { width: 70, height: 16, wrap: false }],
    ["field", "quantity", { width: 20, height: 8, wrap: false }],
    ["text", "", { width: 50, height: 8, config: { text: "静态文字" } }],
    ["line", "", { width: 80, height: 0.5, config: { lineWidth: 0.3 } }],
    ["rect", "", { width: 60, height: 30, config: { borderWidth: 0.3, radius: 0 } }],
    ["qrcode", "", { width: 22, height: 22, config: { text: "", source: "custom", ecLevel: "M", marginModules: 2 } }],
    ["barcode", "", { width: 50, height: 12, config: { text: "", source: "custom", format: "code128", showText: false } }],
    ["table", "", { width: 90, height: 30, fontSize: 8, config: { columns: ["productName", "sku", "matchedSpec", "quantity"] } }],
    ["logo", "", { width: 25, height: 25, config: { text: "" } }],
  ] as const)("a %s %s starts with its kind's values", (kind, key, expected) => {
    const element = newElement(kind, { x: 5.04, y: -2 }, key);
    expect(element).toMatchObject({ ...expected, x: 5, y: 0, fontSize: "fontSize" in expected ? expected.fontSize : 9, zIndex: 0 });
    expect(element.id).toMatch(/^citem-[0-9a-z]+$/);
  });
});

describe("what an element shows", () => {
  const element = (kind: Parameters<typeof newElement>[0], patch: Partial<TemplateElement> = {}) => ({ ...newElement(kind, { x: 0, y: 0 }), ...patch });

  it.each([
    ["a field with samples", element("field", { dataField: "phone" }), null, "13800138000"],
    ["an unbound field", element("field"), null, "[未绑定字段]"],
    ["an unknown field", element("field", { dataField: "zzz" }), null, "[zzz]"],
    ["an empty field of a real order", element("field", { dataField: "remark" }), order, "—"],
    ["the buyer's remark of a real order", element("field", { dataField: "buyerRemark" }), order, "—"],
    ["static text", element("text", { config: { text: " 你好 " } }), order, " 你好 "],
    ["a bound barcode without a field, samples", element("barcode", { config: { source: "field" } }), null, "79035257614163"],
    ["a bound barcode without a field, real order", element("barcode", { config: { source: "field" } }), { ...order, tracking_number: "YT123" }, "YT123"],
    ["a QR bound to the quantity", element("qrcode", { config: { source: "field", dataField: "quantity" } }), order, "3"],
    ["an empty custom QR with samples", element("qrcode"), null, "79035257614163"],
    ["an empty custom QR of an order without tracking", element("qrcode"), order, ""],
    ["a custom QR", element("qrcode", { config: { source: "custom", text: "  https://x.y/1 " } }), order, "https://x.y/1"],
    ["a table", element("table"), null, "商品明细表（商品简称 / SKU / 规格 / 数量）"],
    ["a line", element("line"), null, null],
  ] as const)("%s", (_name, el, real, expected) => {
    expect(elementContent(el, real)).toBe(expected);
  });
});
