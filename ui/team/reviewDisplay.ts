// How the review of a colleague's configuration shows its differences: the field labels, each
// value as a seller reads it, and the township folded into the detail address as customers show it.

import type { TeamConfigChange, TeamConfigReview } from "../lib/commands";
import { combined_detail } from "../records/address_record";

const FIELD_LABELS: Readonly<Record<string, string>> = {
  operatorName: "员工姓名",
  employeeNo: "员工号",
  teamName: "团队名称",
  customerCode: "客户编号",
  customerAlias: "客户昵称",
  name: "姓名",
  phone: "电话",
  province: "省",
  city: "市",
  district: "区县",
  detailAddress: "详细地址",
  address: "地址",
  enabled: "启用状态",
  skuCode: "货品编码",
  productShortName: "商品名",
  specName: "规格",
  imageData: "商品图片",
  weightGrams: "重量（克）",
  weightUnit: "重量单位",
  defaultCourier: "默认快递",
  costPriceCents: "成本价",
  defaultAgentPriceCents: "默认代理价",
  agentPriceCents: "客户专属价",
  retailPriceCents: "零售价",
  lowStockThreshold: "低库存提醒",
  customFields: "自定义字段",
  skuId: "匹配货品",
  groups: "规则条件",
  presetId: "模板类型",
  templateName: "模板名称",
  fields: "导出列",
  value: "内容",
};

const PRESET_NAMES: Readonly<Record<string, string>> = {
  compatible: "兼容模板",
  standard: "标准模板",
  trace: "追溯模板",
  custom: "自定义",
};

export function fieldLabel(name: string): string {
  return Object.prototype.hasOwnProperty.call(FIELD_LABELS, name) ? FIELD_LABELS[name] : name;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function elementText(element: unknown): string {
  return typeof element === "string" ? element : JSON.stringify(element);
}

function columnText(column: unknown): string {
  const header = isObject(column) ? column.header : undefined;
  const shown = isObject(column) && column.enabled === true;
  return `${typeof header === "string" ? header : elementText(header ?? "")}：${shown ? "显示" : "隐藏"}`;
}

// One side of a field difference as the review table shows it.
export function displayReviewValue(name: string, value: unknown): string {
  if (value === null || value === undefined) return "未设置";
  if (typeof value === "boolean") return value ? "启用" : "停用";
  if (typeof value === "number" && name.endsWith("PriceCents")) return `¥${(value / 100).toFixed(2)}`;
  if (Array.isArray(value)) return value.map(name === "fields" ? columnText : elementText).join("；");
  if (name === "presetId") return PRESET_NAMES[String(value)] ?? String(value);
  if (isObject(value)) return JSON.stringify(value);
  return String(value);
}

export interface ReviewRow {
  name: string;
  label: string;
  current: string;
  incoming: string;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// The rows of one differing entry, in the entry's order; a differing township and the detail
// address become one last "详细地址" row, the two joined as an address shows them.
export function reviewRows(fields: TeamConfigChange["fields"]): ReviewRow[] {
  const row = (name: string, current: unknown, incoming: unknown): ReviewRow => ({
    name,
    label: fieldLabel(name),
    current: displayReviewValue(name, current),
    incoming: displayReviewValue(name, incoming),
  });
  const township = fields.find((field) => field.name === "township");
  if (!township) return fields.map((field) => row(field.name, field.current, field.incoming));
  const detail = fields.find((field) => field.name === "detailAddress");
  const joined = (side: "current" | "incoming") => combined_detail(text(township[side]), text(detail?.[side])) || null;
  return [
    ...fields
      .filter((field) => field.name !== "township" && field.name !== "detailAddress")
      .map((field) => row(field.name, field.current, field.incoming)),
    row("detailAddress", joined("current"), joined("incoming")),
  ];
}

export function conflictEntries(review: TeamConfigReview): TeamConfigChange[] {
  return review.changes.filter((change) => change.kind === "conflict");
}

export function newEntryLabels(review: TeamConfigReview): string[] {
  return review.changes.filter((change) => change.kind === "new").map((change) => change.label);
}
