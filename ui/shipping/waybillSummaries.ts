// What the waybill dialogs say about a waybill without showing its data: the safe summary of its
// print data, and its events as the entries of the fulfilment history.

import {
  asObject,
  safeText,
  waybillEventLabel,
  waybillEventTone,
  type EventTone,
  type PrintDataDiagnostic,
} from "./waybillRecords";

export interface SummaryFacts {
  tracking?: string;
  courier?: string;
  templateName?: string;
}

const presence = (value: boolean | null) => (value ? "存在" : "缺失");

const FORMS: Readonly<Record<string, string>> = { plain: "明文", encrypted: "密文（encryptedData）" };

export function printDataSummaryLines(diagnostic: PrintDataDiagnostic | null, facts: SummaryFacts = {}): string[] {
  const lines: string[] = [];
  if (facts.tracking) lines.push(`单号：${facts.tracking}`);
  if (facts.courier) lines.push(`快递：${facts.courier}`);
  if (facts.templateName) lines.push(`模板：${facts.templateName}`);
  if (!diagnostic || !diagnostic.available) {
    lines.push("printData：缺失");
    return lines;
  }
  const encrypted = diagnostic.shapeKind === "encrypted";
  const length = encrypted ? diagnostic.encryptedLength : diagnostic.dataLength;
  lines.push(`printData：正常（${FORMS[diagnostic.shapeKind] ?? "无法识别"}，长度 ${length}）`);
  lines.push(`结构：${diagnostic.topLevelKeys.length > 0 ? diagnostic.topLevelKeys.join(" + ") : "（无顶层字段）"}`);
  lines.push(
    `签名：${presence(diagnostic.hasSignature)} · 模板地址：${presence(diagnostic.hasTemplateUrl)}` +
      (diagnostic.ver ? ` · ver ${diagnostic.ver}` : ""),
  );
  lines.push(
    diagnostic.shapeKind === "plain"
      ? `收件信息：${presence(diagnostic.hasRecipient)} / 寄件信息：${presence(diagnostic.hasSender)} / 路由信息：${presence(diagnostic.hasRouting)} / 单号字段：${presence(diagnostic.hasWaybillCode)}`
      : "收件信息：密文形态，本地无法判断（解密由菜鸟云打印组件完成）",
  );
  return lines;
}

export interface HistoryEntry {
  id: string;
  time: string;
  title: string;
  detail: string;
  tone: EventTone;
}

const two = (n: number) => String(n).padStart(2, "0");

// Local time as "MM-DD HH:mm:ss".
export function historyTime(ms: number): string {
  const at = new Date(ms);
  return `${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

const textAt = (source: Record<string, unknown>, key: string) => {
  const value = source[key];
  return typeof value === "string" ? value.trim() : "";
};

// The events of one order as history entries, in the order the log keeps them (oldest first);
// anything that is not a list of event objects reads as no events.
export function historyEntries(events: unknown): HistoryEntry[] {
  if (!Array.isArray(events)) return [];
  const entries: HistoryEntry[] = [];
  events.forEach((value, index) => {
    const event = asObject(value);
    if (!event) return;
    const type = textAt(event, "eventType");
    const printer = textAt(event, "printerName");
    const task = textAt(event, "printTaskId");
    const round = Number(asObject(event.metadata)?.printRound);
    const detail = [
      textAt(event, "trackingNumber"),
      printer && `打印机 ${printer}`,
      task && `taskID ${task}`,
      textAt(event, "errorCode"),
      safeText(textAt(event, "safeErrorMessage")),
      Number.isFinite(round) && round > 1 ? `第 ${round} 次` : "",
    ].filter((part) => part !== "");
    const created = typeof event.createdAtMs === "number" ? event.createdAtMs : 0;
    entries.push({
      id: textAt(event, "id") || `event-${index}`,
      time: historyTime(created),
      title: waybillEventLabel(type),
      detail: detail.join(" · "),
      tone: waybillEventTone(type),
    });
  });
  return entries;
}
