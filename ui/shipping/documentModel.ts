// What a local document template is made of in the interface: the three document types, the
// nine element kinds with the values a new element gets, the fields an element can bind (with
// their samples and how each is read from a real order), and what each element shows.

import type { BarcodeFormat, QrLevel } from "./codes";

export type TemplateType = "shipping_note" | "picking_note" | "packing_note";
export type ElementKind = "field" | "text" | "image" | "logo" | "line" | "rect" | "qrcode" | "barcode" | "table";

// The designer's vocabulary of an element's `config`.
export interface ElementConfig {
  text?: string;
  lineWidth?: number;
  borderWidth?: number;
  radius?: number;
  source?: "custom" | "field";
  dataField?: string;
  ecLevel?: QrLevel;
  marginModules?: number;
  format?: BarcodeFormat;
  showText?: boolean;
  columns?: string[];
  rows?: Array<Record<string, unknown>>;
  hidden?: boolean;
  [key: string]: unknown;
}

export interface TemplateElement {
  id: string;
  type: ElementKind | string;
  dataField: string;
  x: number;
  y: number;
  width: number;
  height: number;
  fontFamily: string;
  fontSize: number;
  fontWeight: string;
  fontStyle: string;
  textDecoration: string;
  align: string;
  verticalAlign: string;
  wrap: boolean;
  autoFit: boolean;
  zIndex: number;
  config: ElementConfig;
}

export interface DocumentTemplate {
  id: string;
  name: string;
  templateType: TemplateType | string;
  paperWidthMm: number;
  paperHeightMm: number;
  orientation: string;
  isDefault: boolean;
  enabled: boolean;
  createdAtMs?: number;
  updatedAtMs?: number;
  items: TemplateElement[];
}

export const TEMPLATE_TYPES: ReadonlyArray<{ type: TemplateType; label: string }> = [
  { type: "shipping_note", label: "砚舟发货单" },
  { type: "picking_note", label: "砚舟拣货单" },
  { type: "packing_note", label: "砚舟配货单" },
];

export function templateTypeLabel(type: string): string {
  return TEMPLATE_TYPES.find((entry) => entry.type === type)?.label ?? type;
}

export const ELEMENT_KINDS: ReadonlyArray<{ kind: ElementKind; label: string }> = [
  { kind: "field", label: "字段" },
  { kind: "text", label: "静态文字" },
  { kind: "image", label: "图片" },
  { kind: "logo", label: "Logo" },
  { kind: "line", label: "横线" },
  { kind: "rect", label: "矩形" },
  { kind: "qrcode", label: "二维码" },
  { kind: "barcode", label: "条形码" },
  { kind: "table", label: "商品表格" },
];

export function elementKindLabel(kind: string): string {
  return ELEMENT_KINDS.find((entry) => entry.kind === kind)?.label ?? kind;
}

export interface DataField {
  key: string;
  label: string;
  group: string;
  sample: string;
  width: number;
}

export const FIELD_GROUPS = ["收件信息", "寄件信息", "客户与商品", "订单信息", "备注与人员"] as const;

const field = (key: string, label: string, group: string, sample: string, width: number): DataField => ({ key, label, group, sample, width });

export const DATA_FIELDS: readonly DataField[] = [
  field("recipient", "收件人", "收件信息", "张三", 40),
  field("phone", "手机号", "收件信息", "13800138000", 40),
  field("fullAddress", "完整地址", "收件信息", "广东省深圳市南山区科技园南路 1 号 A 座 101", 80),
  field("province", "省", "收件信息", "广东省", 30),
  field("city", "市", "收件信息", "深圳市", 30),
  field("district", "区", "收件信息", "南山区", 30),
  field("detailAddress", "详细地址", "收件信息", "科技园南路 1 号 A 座 101", 80),
  field("sender", "寄件人", "寄件信息", "李四", 40),
  field("senderPhone", "寄件电话", "寄件信息", "13900139000", 40),
  field("senderAddress", "寄件地址", "寄件信息", "广东省广州市天河区体育西路 8 号", 80),
  field("customer", "所属客户", "客户与商品", "王五", 40),
  field("customerCode", "客户编号", "客户与商品", "C-0001", 40),
  field("productName", "商品简称", "客户与商品", "夏季短袖", 50),
  field("sku", "SKU", "客户与商品", "SKU-1001", 45),
  field("originalSpec", "原规格", "客户与商品", "红色 / XL", 45),
  field("matchedSpec", "仓库匹配规格", "客户与商品", "红-XL", 45),
  field("quantity", "数量", "客户与商品", "2", 20),
  field("orderNo", "订单号", "订单信息", "CV202609240001", 55),
  field("businessId", "业务唯一 ID", "订单信息", "biz-9f2c41", 55),
  field("courier", "快递公司", "订单信息", "中通快递", 40),
  field("trackingNumber", "快递单号", "订单信息", "79035257614163", 55),
  field("remark", "备注", "备注与人员", "客户要求尽快发货", 70),
  field("buyerRemark", "买家备注", "备注与人员", "请放门口", 60),
  field("sellerRemark", "卖家备注", "备注与人员", "已核对库存", 60),
  field("operator", "员工", "备注与人员", "小李", 30),
  field("printedAt", "打印时间", "备注与人员", "2026-09-24 15:30:00", 55),
  field("savedAt", "保存时间", "备注与人员", "2026-09-24 14:02:11", 55),
];

const FIELDS_BY_KEY = new Map(DATA_FIELDS.map((entry) => [entry.key, entry]));

export function dataField(key: string): DataField | undefined {
  return FIELDS_BY_KEY.get(key);
}

export function fieldLabel(key: string): string {
  if (key === "") return "未绑定字段";
  return FIELDS_BY_KEY.get(key)?.label ?? key;
}

// The fields a QR code or barcode may take its content from, in the order of its selector.
export const CODE_FIELDS = ["orderNo", "trackingNumber", "businessId", "sku", "customerCode", "courier", "quantity"] as const;

export const SAMPLE_TRACKING_NUMBER = "79035257614163";
const TALL_FIELDS = new Set(["fullAddress", "senderAddress", "detailAddress", "remark"]);
const WRAPPED_FIELDS = new Set(["fullAddress", "senderAddress", "detailAddress"]);

export const TABLE_COLUMN_LABELS: Readonly<Record<string, string>> = {
  productName: "商品",
  sku: "SKU",
  matchedSpec: "规格",
  quantity: "数量",
};

export function newElementId(): string {
  return `citem-${Math.random().toString(36).slice(2, 10)}${Date.now().toString(36)}`;
}

const atInsertion = (value: number) => Math.max(0, Math.round(value * 10) / 10);

// A new element of a kind at an insertion point; a field element is bound to `fieldKey`.
export function newElement(kind: ElementKind, at: { x: number; y: number }, fieldKey = ""): TemplateElement {
  const base: TemplateElement = {
    id: newElementId(),
    type: kind,
    dataField: kind === "field" ? fieldKey : "",
    x: atInsertion(at.x),
    y: atInsertion(at.y),
    width: 40,
    height: 8,
    fontFamily: "",
    fontSize: 9,
    fontWeight: "normal",
    fontStyle: "normal",
    textDecoration: "none",
    align: "left",
    verticalAlign: "middle",
    wrap: false,
    autoFit: false,
    zIndex: 0,
    config: {},
  };
  switch (kind) {
    case "field":
      return {
        ...base,
        width: dataField(fieldKey)?.width ?? base.width,
        height: TALL_FIELDS.has(fieldKey) ? 16 : 8,
        wrap: WRAPPED_FIELDS.has(fieldKey),
      };
    case "text":
      return { ...base, width: 50, height: 8, config: { text: "静态文字" } };
    case "image":
    case "logo":
      return { ...base, width: 25, height: 25, config: { text: "" } };
    case "line":
      return { ...base, width: 80, height: 0.5, config: { lineWidth: 0.3 } };
    case "rect":
      return { ...base, width: 60, height: 30, config: { borderWidth: 0.3, radius: 0 } };
    case "qrcode":
      return { ...base, width: 22, height: 22, config: { text: "", source: "custom", ecLevel: "M", marginModules: 2 } };
    case "barcode":
      return { ...base, width: 50, height: 12, config: { text: "", source: "custom", format: "code128", showText: false } };
    case "table":
      return { ...base, width: 90, height: 30, fontSize: 8, config: { columns: ["productName", "sku", "matchedSpec", "quantity"] } };
  }
}

// -- values of a real order --

type OrderRecord = Record<string, unknown>;

const text = (value: unknown): string => (value === undefined || value === null ? "" : String(value).trim());
const joined = (record: OrderRecord, keys: readonly string[]) =>
  keys
    .map((key) => text(record[key]))
    .filter((part) => part !== "")
    .join("");
const snapshot = (record: OrderRecord, key: string): string => {
  const value = record.warehouse_spec_snapshot;
  return typeof value === "object" && value !== null ? text((value as Record<string, unknown>)[key]) : "";
};

const pad = (value: number) => String(value).padStart(2, "0");

// Local "YYYY-MM-DD HH:mm:ss"; empty unless a positive number of milliseconds.
export function localTimeText(value: unknown): string {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return "";
  const date = new Date(value);
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
  );
}

// The operator recorded in the order's origin (the team member on duty when it was saved).
function originOperator(record: OrderRecord): string {
  const origin = record.origin;
  return typeof origin === "object" && origin !== null ? text((origin as Record<string, unknown>).operatorName) : "";
}

const READERS: Record<string, (record: OrderRecord) => string> = {
  recipient: (r) => text(r.recipient_name),
  phone: (r) => text(r.phone),
  fullAddress: (r) => joined(r, ["province", "city", "district", "township", "detail_address"]),
  province: (r) => text(r.province),
  city: (r) => text(r.city),
  district: (r) => text(r.district),
  detailAddress: (r) => joined(r, ["township", "detail_address"]),
  sender: (r) => text(r.sender_name),
  senderPhone: (r) => text(r.sender_phone),
  senderAddress: (r) =>
    text(r.sender_address) ||
    joined(r, ["sender_province", "sender_city", "sender_district", "sender_township", "sender_detail_address"]),
  customer: (r) => text(r.customer_name),
  customerCode: (r) => text(r.customer_code),
  productName: (r) => snapshot(r, "productShortName") || text(r.spec_name),
  sku: (r) => snapshot(r, "skuCode"),
  originalSpec: (r) => text(r.spec_name),
  matchedSpec: (r) => snapshot(r, "specName"),
  quantity: (r) => text(r.quantity),
  orderNo: (r) => text(r.global_order_id) || text(r.id),
  businessId: (r) => text(r.id),
  courier: (r) => text(r.courier_name) || text(r.waybill_cp_code),
  trackingNumber: (r) => text(r.tracking_number),
  remark: (r) => text(r.remark),
  buyerRemark: () => "",
  sellerRemark: () => "",
  operator: originOperator,
  printedAt: (r) => localTimeText(r.printed_at_ms),
  savedAt: (r) => localTimeText(r.savedAtMs),
};

// The value of a field read from a converted formal order; empty when absent or unknown.
export function realFieldValue(key: string, record: OrderRecord): string {
  return READERS[key]?.(record) ?? "";
}

// -- what an element shows --

// The text of a field or text element, or the content of a code; null for the other kinds.
export function elementContent(element: TemplateElement, order: OrderRecord | null): string | null {
  const config = element.config ?? {};
  switch (element.type) {
    case "field": {
      if (order) return realFieldValue(element.dataField, order) || "—";
      return dataField(element.dataField)?.sample ?? `[${fieldLabel(element.dataField)}]`;
    }
    case "text":
      return typeof config.text === "string" ? config.text : "";
    case "qrcode":
    case "barcode": {
      if (config.source === "field") {
        const key = codeFieldOf(element);
        return order ? realFieldValue(key, order) : (dataField(key)?.sample ?? "").trim();
      }
      const custom = text(config.text);
      if (custom !== "") return custom;
      return order ? realFieldValue("trackingNumber", order) : SAMPLE_TRACKING_NUMBER;
    }
    case "table":
      return "商品明细表（商品简称 / SKU / 规格 / 数量）";
    default:
      return null;
  }
}

// The field a code element bound to a field reads: `trackingNumber` while none is chosen.
export function codeFieldOf(element: TemplateElement): string {
  const key = element.config?.dataField;
  return typeof key === "string" && key !== "" ? key : "trackingNumber";
}

export function isHidden(element: TemplateElement): boolean {
  return element.config?.hidden === true;
}
