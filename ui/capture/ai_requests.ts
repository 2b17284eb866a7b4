// The interface's AI requests: recognition, region assist and one calibration chunk, sent in the
// chosen mode, and the unpacking of their result, which records the call's usage before a failed
// answer is turned into an error (a failed answer still used tokens).

import type { AiModeArgs, AiResult } from "../lib/commands";
import { invokeCommand } from "../lib/bridge";
import { combined_detail, type AddressRecord } from "../records/address_record";
import { gatewayIdentity, gatewaySignedIn, storedRttMs } from "./ai_gateway";
import type { AiSettings } from "./ai_settings";
import { buildAiUsageRecord, type AiOperation, type AiUsageRecord } from "./ai_usage";

export type AiUsageCallback = (record: AiUsageRecord) => void;

export interface AiRowsResult {
  rows: Array<Record<string, unknown>>;
  usage: Record<string, unknown>;
}

export function aiAvailable(ai: AiSettings): boolean {
  return ai.mode === "builtin" || ai.hasApiKey;
}

export function aiModeArgs(ai: AiSettings): AiModeArgs {
  if (ai.mode === "byok") return { mode: "byok", baseUrl: ai.baseUrl, model: ai.model };
  if (!gatewaySignedIn()) throw new Error("内置 AI 需要先登录账号。");
  const { phone, rttMs } = gatewayIdentity();
  const args: AiModeArgs = { mode: "builtin", phone };
  const clientRttMs = rttMs ?? storedRttMs();
  if (clientRttMs !== undefined) args.clientRttMs = clientRttMs;
  if (ai.gatewayModel) args.model = ai.gatewayModel;
  return args;
}

export function unpackAiResult(
  payload: AiResult,
  ai: AiSettings,
  operation: AiOperation,
  onUsage?: AiUsageCallback,
): AiRowsResult {
  const record = buildAiUsageRecord(payload, ai.model, operation, {
    now: Date.now(),
    clientRttMs: gatewayIdentity().rttMs,
  });
  if (record) onUsage?.(record);
  if (payload.error) throw new Error(payload.error);
  return { rows: payload.rows ?? [], usage: payload.usage ?? {} };
}

export async function parseAddressesWithAi(
  text: string,
  ai: AiSettings,
  onUsage?: AiUsageCallback,
): Promise<AiRowsResult> {
  const payload = await invokeCommand("parse_address_with_ai", { text, ...aiModeArgs(ai) });
  return unpackAiResult(payload, ai, "识别", onUsage);
}

export async function suggestRegionWithAi(
  place: string,
  ai: AiSettings,
  onUsage?: AiUsageCallback,
): Promise<AiRowsResult> {
  const payload = await invokeCommand("parse_address_with_ai", { text: place, regionOnly: true, ...aiModeArgs(ai) });
  return unpackAiResult(payload, ai, "地区辅助", onUsage);
}

export interface CalibrationOptions {
  // True locks every record's quantity; a function decides per record; anything else locks none.
  lockQuantity?: boolean | ((record: AddressRecord) => boolean);
}

export function quantityLocked(record: AddressRecord, options: CalibrationOptions): boolean {
  const lock = options.lockQuantity;
  if (lock === true) return true;
  return typeof lock === "function" ? Boolean(lock(record)) : false;
}

export function calibrationInput(records: readonly AddressRecord[], options: CalibrationOptions = {}) {
  return records.map((record) => {
    const locked = quantityLocked(record, options);
    return {
      record_id: record.id,
      source_text: record.source_text,
      quantity_locked: locked,
      quantity_mode: locked ? "one_box_per_row" : "normal",
      local: {
        recipient_name: record.recipient_name,
        phone: record.phone,
        province: record.province,
        city: record.city,
        district: record.district,
        detail_address: combined_detail(record.township, record.detail_address),
        spec_name: record.spec_name,
        quantity: record.quantity,
        remark: record.remark,
      },
    };
  });
}

export async function calibrateChunkWithAi(
  records: readonly AddressRecord[],
  ai: AiSettings,
  onUsage?: AiUsageCallback,
  options: CalibrationOptions = {},
): Promise<AiRowsResult> {
  const payload = JSON.stringify(calibrationInput(records, options));
  const result = await invokeCommand("calibrate_addresses_with_ai", { payload, ...aiModeArgs(ai) });
  return unpackAiResult(result, ai, "校准", onUsage);
}
