// The records of the waybill module: statuses and their labels, couriers and waybill types,
// subscriptions and standard templates as the gateway or the cache gives them, print data with
// its diagnostic, exception kinds and event types. Plain data and functions.

export const WAYBILL_STATUS_LABELS: Readonly<Record<string, string>> = {
  "": "未取号",
  acquiring: "取号中",
  acquire_failed: "取号失败",
  acquired: "已取号",
  printing: "打印中",
  printed: "打印成功",
  print_failed: "打印失败",
  cancelled: "已取消",
};

export function waybillStatusLabel(status: string): string {
  return WAYBILL_STATUS_LABELS[status] ?? status;
}

const VALID_WAYBILL_STATUSES = new Set(["acquired", "printing", "printed", "print_failed"]);

// The formal order's fields the waybill module reads (the interface's record twin).
export interface WaybillOrder {
  id: string;
  tracking_number?: string;
  waybill_status?: string;
  waybill_cp_code?: string;
  waybill_template_url?: string;
  waybill_object_id?: string;
  printed_at_ms?: number | null;
  recipient_name?: string;
  phone?: string;
  province?: string;
  city?: string;
  district?: string;
  township?: string;
  detail_address?: string;
  quantity?: number | string;
  spec_name?: string;
  sender_name?: string;
  sender_phone?: string;
  customer_name?: string;
  waybillPrintData?: string;
  printData?: unknown;
  updatedAtMs?: number;
}

export function hasValidWaybill(order: Pick<WaybillOrder, "tracking_number" | "waybill_status">): boolean {
  return (order.tracking_number ?? "").trim() !== "" && VALID_WAYBILL_STATUSES.has(order.waybill_status ?? "");
}

export function needsNewWaybill(order: Pick<WaybillOrder, "tracking_number" | "waybill_status">): boolean {
  return (order.tracking_number ?? "").trim() === "" || order.waybill_status === "cancelled";
}

// The print data as stored on the order; a record without it falls back to `printData`.
export function storedPrintData(order: WaybillOrder): unknown {
  return order.waybillPrintData !== undefined ? order.waybillPrintData : order.printData;
}

const COURIERS: Readonly<Record<string, string>> = {
  YTO: "圆通速递",
  ZTO: "中通快递",
  STO: "申通快递",
  SF: "顺丰速运",
  YD: "韵达速递",
  YUNDA: "韵达快递",
  ZJS: "极兔速递",
  EMS: "EMS",
  YZPY: "邮政",
  POSTB: "邮政快递包裹",
  HTKY: "百世汇通",
  JTSD: "极兔速递",
  JD: "京东物流",
  DBKD: "德邦快递",
  UC: "优速快递",
  TTKDEX: "天天快递",
  QFKD: "全峰快递",
  GTO: "国通快递",
  ZTKY: "中通快运",
};

export function courierLabel(code: string): string {
  const upper = (code ?? "").trim().toUpperCase();
  if (upper === "") return "未选择";
  return COURIERS[upper] ?? upper;
}

const WAYBILL_TYPES: Readonly<Record<string, string>> = {
  "1": "快递标准面单（两联）",
  "2": "快递三联面单",
  "3": "便携式三联单",
  "4": "快运标准面单（两联）",
  "5": "快运三联面单",
  "6": "快递一联单",
  "7": "蓝牙标准面单",
  "8": "蓝牙一联单",
  "9": "快运一联单",
  "10": "快运二联单",
};

export function waybillTypeLabel(type: string): string {
  const value = (type ?? "").trim();
  if (value === "") return "未标注";
  return WAYBILL_TYPES[value] ?? `类型 ${value}`;
}

export const asObject = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

// The first non-empty trimmed text among the keys; numbers count as their text.
export function firstText(source: Record<string, unknown>, ...keys: string[]): string {
  for (const key of keys) {
    const value = source[key];
    const text =
      typeof value === "string"
        ? value.trim()
        : typeof value === "number" && Number.isFinite(value)
          ? String(value)
          : "";
    if (text !== "") return text;
  }
  return "";
}

export interface SenderAddress {
  province: string;
  city: string;
  district: string;
  town: string;
  detail: string;
}

export interface Subscription {
  cpCode: string;
  cpName: string;
  branchName?: string;
  branchCode?: string;
  branchStatus?: string;
  customerCode?: string;
  resourceCode?: string;
  standardWaybillType?: string;
  usageCount?: string;
  status?: string;
  sendAddress?: string;
  sender: { name: string; mobile: string; phone: string; address: SenderAddress };
  cpType?: string;
  printQuantity?: string;
  allocatedQuantity?: string;
  cancelQuantity?: string;
}

const OPTIONAL_SUBSCRIPTION_FIELDS: ReadonlyArray<[keyof Subscription, string[]]> = [
  ["branchName", ["branchName", "branch_name"]],
  ["branchCode", ["branchCode", "branch_code"]],
  ["branchStatus", ["branchStatus", "branch_status"]],
  ["customerCode", ["customerCode", "customer_code"]],
  ["resourceCode", ["resourceCode", "resource_code"]],
  ["standardWaybillType", ["standardWaybillType", "standard_waybill_type"]],
  ["usageCount", ["usageCount", "usage_count", "quantity"]],
  ["status", ["status", "branchStatus", "cpStatus"]],
  ["sendAddress", ["sendAddress", "send_address"]],
  ["cpType", ["cpType", "cp_type"]],
  ["printQuantity", ["printQuantity", "print_quantity"]],
  ["allocatedQuantity", ["allocatedQuantity", "allocated_quantity"]],
  ["cancelQuantity", ["cancelQuantity", "cancel_quantity"]],
];

export function normalizeSubscription(value: unknown): Subscription {
  const source = asObject(value) ?? {};
  const sender = asObject(source.sender) ?? {};
  const address = asObject(sender.address) ?? {};
  const subscription: Subscription = {
    cpCode: firstText(source, "cpCode", "cp_code"),
    cpName: firstText(source, "cpName", "cp_name"),
    sender: {
      name: firstText(sender, "name"),
      mobile: firstText(sender, "mobile"),
      phone: firstText(sender, "phone"),
      address: {
        province: firstText(address, "province"),
        city: firstText(address, "city"),
        district: firstText(address, "district"),
        town: firstText(address, "town"),
        detail: firstText(address, "detail"),
      },
    },
  };
  const optional = subscription as unknown as Record<string, unknown>;
  for (const [field, keys] of OPTIONAL_SUBSCRIPTION_FIELDS) {
    const text = firstText(source, ...keys);
    if (text !== "") optional[field] = text;
  }
  return subscription;
}

export function normalizeSubscriptions(value: unknown): Subscription[] {
  return Array.isArray(value) ? value.map(normalizeSubscription) : [];
}

export function subscriptionLabel(subscription: Pick<Subscription, "cpCode" | "cpName">): string {
  return subscription.cpName !== "" ? subscription.cpName : courierLabel(subscription.cpCode);
}

export function senderAddressComplete(address: SenderAddress): boolean {
  return address.province !== "" && address.city !== "" && address.district !== "" && address.detail !== "";
}

// The waybill balance, or null when unknown.
export function subscriptionBalance(subscription: Pick<Subscription, "usageCount">): number | null {
  if (subscription.usageCount === undefined) return null;
  const balance = Number(subscription.usageCount);
  return subscription.usageCount.trim() !== "" && Number.isFinite(balance) ? balance : null;
}

export interface StandardTemplate {
  cpCode: string;
  standardWaybillType: string;
  templateUrl: string;
  templateId?: string;
  templateName?: string;
  brandCode?: string;
}

export function normalizeTemplates(value: unknown): StandardTemplate[] {
  if (!Array.isArray(value)) return [];
  const templates: StandardTemplate[] = [];
  for (const entry of value) {
    const source = asObject(entry);
    if (!source) continue;
    const template: StandardTemplate = {
      cpCode: firstText(source, "cpCode", "cp_code"),
      standardWaybillType: firstText(source, "standardWaybillType", "standard_waybill_type"),
      templateUrl: firstText(source, "templateUrl", "template_url"),
    };
    const templateId = firstText(source, "templateId", "template_id");
    const templateName = firstText(source, "templateName", "template_name");
    const brandCode = firstText(source, "brandCode", "brand_code");
    if (templateId !== "") template.templateId = templateId;
    if (templateName !== "") template.templateName = templateName;
    if (brandCode !== "") template.brandCode = brandCode;
    if (template.templateUrl === "" && templateName === "") continue;
    templates.push(template);
  }
  return templates;
}

// The first waybill of a gateway reply to an acquisition.
export interface AcquiredWaybill {
  trackingNumber: string;
  objectId: string;
  printData: string;
}

export function firstWaybill(reply: unknown): AcquiredWaybill | null {
  const waybills = asObject(reply)?.waybills;
  const first = Array.isArray(waybills) ? asObject(waybills[0]) : null;
  if (!first) return null;
  const raw = first.printData;
  const printData = typeof raw === "string" ? raw : raw === undefined || raw === null ? "" : JSON.stringify(raw);
  return {
    trackingNumber: firstText(first, "waybillCode") || firstText(first, "trackingNumber"),
    objectId: firstText(first, "objectId"),
    printData,
  };
}

// Print data read back: JSON from a non-empty text, an object as it is, otherwise missing (null).
export function parsePrintData(value: unknown): unknown {
  if (typeof value === "string") {
    if (value.trim() === "") return null;
    try {
      return JSON.parse(value) as unknown;
    } catch {
      return null;
    }
  }
  return asObject(value) ?? null;
}

// The content objects of print data: an array of them, or one object.
export function printContents(printData: unknown): Record<string, unknown>[] {
  if (Array.isArray(printData)) return printData.map(asObject).filter((c): c is Record<string, unknown> => c !== null);
  const single = asObject(printData);
  return single ? [single] : [];
}

export interface PrintDocument {
  documentID: string;
  contents: Record<string, unknown>[];
}

export interface PrintDataDiagnostic {
  available: boolean;
  shapeKind: "encrypted" | "plain" | "unknown" | "empty";
  topLevelKeys: string[];
  hasData: boolean;
  hasEncryptedData: boolean;
  hasSignature: boolean;
  hasTemplateUrl: boolean;
  ver: string;
  dataKeys: string[];
  hasRecipient: boolean | null;
  hasSender: boolean | null;
  hasRouting: boolean | null;
  hasWaybillCode: boolean | null;
  dataLength: number;
  encryptedLength: number;
  signatureLength: number;
}

const present = (value: unknown) => value !== undefined && value !== null;

// What the first content object looks like, without any of its data.
export function printDataDiagnostic(printData: unknown): PrintDataDiagnostic {
  const content = printContents(printData)[0];
  if (!content) {
    return {
      available: false,
      shapeKind: "empty",
      topLevelKeys: [],
      hasData: false,
      hasEncryptedData: false,
      hasSignature: false,
      hasTemplateUrl: false,
      ver: "",
      dataKeys: [],
      hasRecipient: null,
      hasSender: null,
      hasRouting: null,
      hasWaybillCode: null,
      dataLength: 0,
      encryptedLength: 0,
      signatureLength: 0,
    };
  }
  const encrypted = typeof content.encryptedData === "string" ? content.encryptedData : "";
  const signature = typeof content.signature === "string" ? content.signature : "";
  const data = content.data;
  const dataObject = asObject(data);
  const shapeKind = encrypted.trim() !== "" ? "encrypted" : present(data) ? "plain" : "unknown";
  const plain = shapeKind === "plain";
  const has = (...keys: string[]) => (plain ? keys.some((key) => present(dataObject?.[key])) : null);
  return {
    available: true,
    shapeKind,
    topLevelKeys: Object.keys(content),
    hasData: present(data),
    hasEncryptedData: encrypted.trim() !== "",
    hasSignature: signature !== "",
    hasTemplateUrl: typeof content.templateURL === "string" && content.templateURL.trim() !== "",
    ver: typeof content.ver === "string" || typeof content.ver === "number" ? String(content.ver) : "",
    dataKeys: dataObject ? Object.keys(dataObject) : [],
    hasRecipient: has("recipient"),
    hasSender: has("sender"),
    hasRouting: has("routingInfo", "routeInfo"),
    hasWaybillCode: has("waybillCode", "waybillCodeList"),
    dataLength: present(data) ? JSON.stringify(data).length : 0,
    encryptedLength: encrypted.length,
    signatureLength: signature.length,
  };
}

export interface WaybillItem {
  recordId: string;
  tracking: string;
  cpCode: string;
  courierName: string;
  templateUrl: string;
  document: PrintDocument;
  diagnostic: PrintDataDiagnostic;
}

export type WaybillPhase = "acquiring" | "acquired" | "skipped" | "printing" | "printed" | "print_failed";

export interface WaybillProgress {
  recordId: string;
  phase: WaybillPhase;
  message: string;
  tracking: string;
}

export interface ShippingExceptionInfo {
  label: string;
  reason: string;
  nextStep: string;
}

export const SHIPPING_EXCEPTIONS: Readonly<Record<string, ShippingExceptionInfo>> = {
  acquire_failed: {
    label: "取号失败",
    reason: "上一次申请电子面单失败。",
    nextStep: "没有有效单号时允许重新取号；若已有单号，请先查看追溯，不要重复申请。",
  },
  print_failed: {
    label: "打印失败",
    reason: "云打印组件返回了失败回执。",
    nextStep: "重新打印原单号，不会重新取号，也不会消耗新面单号。",
  },
  printing_timeout: {
    label: "打印超时",
    reason: "打印中超过 10 分钟未收到最终回执；超时不等于打印失败。",
    nextStep: "先重新查询状态，确认结果后再决定是否重打。",
  },
  missing_print_data: {
    label: "缺打印数据",
    reason: "本机保存了单号，但缺少菜鸟返回的打印数据，无法直接打印。",
    nextStep: "先更新面单；如仍缺失，核对后作废并重新取号。不要直接重复取号。",
  },
  template_missing: {
    label: "缺模板",
    reason: "此面单没有记录标准模板地址。",
    nextStep: "先更新面单信息；原打印数据完整时仍可复用原单号打印。",
  },
};

export const WAYBILL_EVENT_LABELS: Readonly<Record<string, string>> = {
  acquire_started: "开始申请电子面单",
  acquired: "取号成功",
  acquire_failed: "取号失败",
  print_submitted: "提交打印",
  reprint_submitted: "重新打印",
  print_confirmed: "打印成功",
  reprint_succeeded: "重新打印成功",
  print_failed: "打印失败",
  reprint_failed: "重新打印失败",
  print_pending: "等待打印回执",
  preview_requested: "请求 PDF 预览",
  preview_generated: "PDF 预览已生成",
  preview_saved: "保存面单 PDF",
  discard_requested: "请求作废面单",
  discarded: "作废成功",
  discard_failed: "作废失败",
  reissue_confirmed: "用户确认重新取号",
  reissued: "已重新取号",
  waybill_updated: "更新面单信息",
  subscription_refreshed: "刷新订购关系",
  template_refreshed: "刷新标准模板",
};

export function waybillEventLabel(type: string): string {
  return WAYBILL_EVENT_LABELS[type] ?? type;
}

export type EventTone = "danger" | "ok" | "progress" | "muted";

const OK_EVENTS = new Set(["acquired", "printed", "discarded", "reissued", "preview_generated"]);

export function waybillEventTone(type: string): EventTone {
  if (type.includes("failed")) return "danger";
  if (OK_EVENTS.has(type) || type.includes("confirmed") || type.includes("succeeded")) return "ok";
  if (["started", "requested", "submitted", "pending", "refreshed"].some((word) => type.includes(word)))
    return "progress";
  return "muted";
}

// Tracking numbers longer than 8 characters show only their ends.
export function maskTracking(tracking: string): string {
  const value = (tracking ?? "").trim();
  if (value === "") return "—";
  if (value.length <= 8) return value;
  return `${value.slice(0, 4)}******${value.slice(-4)}`;
}

const BASE64_LIKE = /^[A-Za-z0-9+/=_\-\s]+$/;

// Texts from the gateway or the component as they may be shown or stored: structured or encoded
// payloads are folded into their length, long plain text is cut.
export function safeText(text: string): string {
  const value = (text ?? "").trim();
  if (value === "") return "";
  let kind: "json-string" | "opaque-long" | "base64-like" | "plain";
  if (value.startsWith("{") || value.startsWith("[")) {
    try {
      JSON.parse(value);
      kind = "json-string";
    } catch {
      kind = "opaque-long";
    }
  } else if (value.length >= 64 && BASE64_LIKE.test(value)) kind = "base64-like";
  else if (value.length >= 512) kind = "opaque-long";
  else kind = "plain";
  if (kind === "plain") return value.length <= 240 ? value : `${value.slice(0, 240)}…`;
  if (kind === "json-string") return `结构化数据（长度 ${value.length}），已折叠，不直接展示。`;
  return `菜鸟返回了无法直接展示的编码数据（类型：${kind}，长度：${value.length}）。`;
}

// The text of any thrown value, passed through the safe-text rule.
export function safeError(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : String(error ?? "");
  return safeText(text);
}
