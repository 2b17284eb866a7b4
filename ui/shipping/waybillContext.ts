// Which subscription, standard template and printer a courier's waybills go with, and the
// requests the logistics gateway forwards, built from a formal order.

import { querySubscriptionsCommand, standardTemplatesCommand } from "./waybillCommands";
import {
  asObject,
  courierLabel,
  normalizeSubscriptions,
  normalizeTemplates,
  senderAddressComplete,
  waybillTypeLabel,
  type StandardTemplate,
  type Subscription,
  type WaybillOrder,
} from "./waybillRecords";
import { boundPrinter, readDefaultPrinter, readDefaultTemplate } from "./waybillSettings";

export interface SubscriptionQuery {
  subscriptions: Subscription[];
  responseShape: Record<string, unknown> | null;
  upstreamCandidateCount: number | null;
  cpCodes: string[];
  authorizationHint: boolean;
  hintMessage: string;
  emptyReason: string;
  requestId: string;
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

export async function querySubscriptions(phone: string, cpCode = ""): Promise<SubscriptionQuery> {
  const reply = asObject(await querySubscriptionsCommand(phone, cpCode)) ?? {};
  const subscriptions = normalizeSubscriptions(reply.subscriptions).filter((s) => s.cpCode !== "");
  const count = reply.upstream_candidate_count;
  return {
    subscriptions,
    responseShape: asObject(reply.response_shape),
    upstreamCandidateCount: typeof count === "number" ? count : null,
    cpCodes: Array.isArray(reply.cp_codes) ? reply.cp_codes.filter((c): c is string => typeof c === "string") : [],
    authorizationHint: reply.authorization_hint === true || subscriptions.length === 0,
    hintMessage: textOf(reply.hint_message),
    emptyReason: textOf(reply.empty_reason),
    requestId: textOf(reply.request_id),
  };
}

export interface TemplateQuery {
  templates: StandardTemplate[];
  responseShape: Record<string, unknown> | null;
  identityKind: string;
  requestId: string;
}

export async function fetchStandardTemplates(phone: string, subscription: Subscription): Promise<TemplateQuery> {
  const reply =
    asObject(await standardTemplatesCommand(phone, subscription.cpCode, subscription.standardWaybillType ?? "")) ?? {};
  return {
    templates: normalizeTemplates(reply.templates),
    responseShape: asObject(reply.response_shape),
    identityKind: textOf(reply.identity_kind),
    requestId: textOf(reply.request_id),
  };
}

export type TemplateResolution =
  | { ok: true; template: StandardTemplate }
  | { ok: false; reason: "no-subscription" | "no-template" | "ambiguous"; message: string };

export function resolveTemplate(
  subscription: Subscription | null | undefined,
  templates: readonly StandardTemplate[],
): TemplateResolution {
  if (!subscription || subscription.cpCode === "")
    return { ok: false, reason: "no-subscription", message: "请先查询订购关系并选择默认物流公司。" };
  const code = subscription.cpCode.toUpperCase();
  const courier = courierLabel(code);
  const candidates = templates.filter((t) => t.cpCode.toUpperCase() === code);
  if (candidates.length === 0)
    return { ok: false, reason: "no-template", message: `未获取到 ${courier} 的可用标准模板，请先刷新标准模板。` };
  const stored = readDefaultTemplate();
  if (stored && stored.cpCode === code) {
    const chosen = candidates.find((t) => t.templateUrl === stored.templateUrl);
    if (chosen) return { ok: true, template: chosen };
  }
  const type = (subscription.standardWaybillType ?? "").trim();
  if (type !== "") {
    const sameType = candidates.filter((t) => t.standardWaybillType.trim() === type);
    if (sameType.length === 1) return { ok: true, template: sameType[0] };
    if (sameType.length > 1)
      return {
        ok: false,
        reason: "ambiguous",
        message: `${courier} 在同一种标准面单类型下存在多个模板，无法自动确定，请手动选择默认模板。`,
      };
  }
  if (candidates.length === 1) return { ok: true, template: candidates[0] };
  const types = candidates.map((t) => waybillTypeLabel(t.standardWaybillType)).join("、");
  return {
    ok: false,
    reason: "ambiguous",
    message: `${courier} 存在多个标准模板（${types}），无法确定当前订购关系应使用哪一种，已停止取号。请先在「标准模板」里设为默认模板。`,
  };
}

export interface WaybillContext {
  subscription: Subscription;
  template: StandardTemplate;
}

export type ContextResolution = { ok: true; context: WaybillContext } | { ok: false; message: string };

export interface CachedLists {
  subscriptions: readonly Subscription[];
  templates: readonly StandardTemplate[];
}

export async function resolveWaybillContext(
  phone: string,
  cpCode: string,
  subscription?: Subscription | null,
  cached?: CachedLists | null,
): Promise<ContextResolution> {
  const code = cpCode.trim().toUpperCase();
  const ofCourier = (list: readonly Subscription[]) => list.find((s) => s.cpCode.toUpperCase() === code);
  let known: Subscription | undefined = subscription ?? undefined;
  if (!known && cached && cached.subscriptions.length > 0) {
    known = ofCourier(cached.subscriptions);
    if (known) {
      const resolved = resolveTemplate(known, cached.templates);
      if (resolved.ok) return { ok: true, context: { subscription: known, template: resolved.template } };
    }
  }
  let templates: readonly StandardTemplate[] | null =
    known && cached && cached.templates.length > 0 ? cached.templates : null;
  if (!known) {
    const reply = await querySubscriptions(phone, "");
    known = ofCourier(reply.subscriptions);
    if (!known) {
      const message =
        reply.subscriptions.length > 0
          ? `未在订购关系中找到物流公司 ${courierLabel(code)}，请重新查询订购关系。`
          : reply.emptyReason || reply.hintMessage || "未查询到可用电子面单订购关系。";
      return { ok: false, message };
    }
  }
  if (!templates) templates = (await fetchStandardTemplates(phone, known)).templates;
  const resolved = resolveTemplate(known, templates);
  if (!resolved.ok) return { ok: false, message: resolved.message };
  return { ok: true, context: { subscription: known, template: resolved.template } };
}

export interface PrinterChoice {
  templateUrl: string;
  cpCode: string;
  printers: readonly string[];
  componentDefault: string;
}

// Bound printer, then the default printer, then the component's; "" lets the component choose.
export function choosePrinter(choice: PrinterChoice): string {
  const usable = (name: string) => name !== "" && (choice.printers.length === 0 || choice.printers.includes(name));
  for (const name of [boundPrinter(choice.cpCode, choice.templateUrl), readDefaultPrinter(), choice.componentDefault])
    if (usable(name)) return name;
  return "";
}

const trimmed = (value: string | undefined) => (value ?? "").trim();

function tradeOrderInfo(order: WaybillOrder, templateUrl: string) {
  // Formal orders carry their quantity as text ("3"), the page's records as a number.
  const quantity = Number(order.quantity ?? 0);
  return [
    {
      objectId: order.id,
      orderInfo: { orderChannelsType: "OTHERS", tradeOrderList: [order.id] },
      packageInfo: {
        id: order.id,
        items: [
          {
            count: Number.isFinite(quantity) && quantity !== 0 ? quantity : 1,
            name: trimmed(order.spec_name) || "商品",
          },
        ],
        volume: "",
        weight: "",
      },
      recipient: {
        name: order.recipient_name ?? "",
        mobile: order.phone ?? "",
        phone: order.phone ?? "",
        address: {
          province: order.province ?? "",
          city: order.city ?? "",
          district: order.district ?? "",
          detail: order.detail_address ?? "",
          town: order.township ?? "",
        },
      },
      templateUrl,
      userId: 1,
    },
  ];
}

export function buildWaybillRequest(order: WaybillOrder, subscription: Subscription, template: StandardTemplate) {
  const sender = subscription.sender;
  if (!senderAddressComplete(sender.address))
    throw new Error(
      "订购关系的发货地址不完整（缺少省/市/区/详细地址），不能取号。请到菜鸟后台核对发货地址后重新查询订购关系。",
    );
  if (template.templateUrl.trim() === "") throw new Error("未解析到标准模板地址，不能取号。请先刷新标准模板。");
  const mobile = trimmed(sender.mobile) || trimmed(order.sender_phone);
  return {
    cpCode: subscription.cpCode,
    sender: {
      name: trimmed(sender.name) || trimmed(order.sender_name) || trimmed(order.customer_name),
      mobile,
      phone: trimmed(sender.phone) || mobile,
      address: { ...sender.address },
    },
    tradeOrderInfoDtos: tradeOrderInfo(order, template.templateUrl),
  };
}

export function buildUpdateRequest(order: WaybillOrder, subscription: Subscription, templateUrl: string) {
  return {
    cpCode: subscription.cpCode,
    waybillCode: trimmed(order.tracking_number),
    objectId: trimmed(order.waybill_object_id) || order.id,
    tradeOrderInfoDtos: tradeOrderInfo(order, templateUrl),
  };
}

export function buildDiscardRequest(order: WaybillOrder) {
  return {
    cpCode: order.waybill_cp_code ?? "",
    waybillCode: trimmed(order.tracking_number),
    waybillObjectId: trimmed(order.waybill_object_id) || order.id,
  };
}
