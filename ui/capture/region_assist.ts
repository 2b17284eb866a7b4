// Region assist: records that lack a province, city or district ask the AI about their address
// text in region-only mode, one request per distinct question, and take what it can confirm.

import type { AddressRecord } from "../records/address_record";
import { apply_region_suggestion } from "./region_edits";

export const REGION_ASSIST_NO_KEY = "AI辅助已开启，但自备 API 还没有配置 AI Key";

// The AI requests of a run: recognition of a text, or region-only recognition for region assist.
// Rows as the AI answered them.
export type AiRequest = (request: { text: string; regionOnly: boolean }) => Promise<unknown[]>;

export function missingLevels(record: AddressRecord): boolean {
  return record.province === "" || record.city === "" || record.district === "";
}

const LEVEL_NAMES = [
  ["province", "省"],
  ["city", "市"],
  ["district", "区县"],
] as const;

export function regionAssistRequest(record: AddressRecord): string {
  const original = record.original_address || record.detail_address || record.source_text;
  const known = LEVEL_NAMES.map(
    ([field, name]) => `${name === "区县" ? "区县" : name}=${record[field] || "缺失"}`,
  ).join("；");
  return [
    `原始地址：${original}`,
    `本地已确定行政区划：${known}`,
    "只补充能够确认的空字段，不覆盖已有地区；结合道路、学校和地标判断，不确定留空。",
  ].join("\n");
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

// Fills missing region levels with AI help, one request per distinct request text.
export async function assistRegions(
  records: AddressRecord[],
  ai: { usable: boolean; request: AiRequest },
): Promise<{ records: AddressRecord[]; notice: string }> {
  if (!records.some(missingLevels)) return { records, notice: "" };
  if (!ai.usable) return { records, notice: REGION_ASSIST_NO_KEY };
  const answers = new Map<string, Promise<unknown[]>>();
  const notices = new Set<string>();
  const result: AddressRecord[] = [];
  for (const record of records) {
    if (!missingLevels(record)) {
      result.push(record);
      continue;
    }
    const request = regionAssistRequest(record);
    let answer = answers.get(request);
    if (!answer) {
      answer = ai.request({ text: request, regionOnly: true });
      answers.set(request, answer);
    }
    let rows: unknown[];
    try {
      rows = await answer;
    } catch {
      notices.add("AI 地区辅助请求失败；本地识别结果已保留，请检查 AI 设置后重试");
      result.push(record);
      continue;
    }
    const first = (rows[0] ?? {}) as Record<string, unknown>;
    const suggestion = { province: text(first.province), city: text(first.city), district: text(first.district) };
    const merged = apply_region_suggestion(record, suggestion);
    const filled = LEVEL_NAMES.filter(([field]) => record[field] === "" && merged[field] !== "");
    if (filled.length > 0) {
      notices.add(`AI 已补全：${filled.map(([field, name]) => `${name} = ${merged[field]}`).join("、")}`);
    } else if (suggestion.province || suggestion.city || suggestion.district) {
      notices.add("AI 给出地区建议，但未能确认行政区划");
    } else {
      notices.add("AI 未能确认缺失地区");
    }
    result.push(merged);
  }
  return { records: result, notice: [...notices].join("；") };
}
