// The AI settings record (which mode, which own-key provider, base URL and model, which gateway
// model), stored whole under "parcelory_ai_v2", and the own key's operations: the key itself stays
// in the back end's key store; the record only knows whether one is available.

import { invokeCommand } from "../lib/bridge";
import { readStoredJson } from "../lib/storage";

export const AI_SETTINGS_KEY = "parcelory_ai_v2";
export const LEGACY_SINGLE_AI_KEY = "parcelory_single_ai_v1";
export const DEEPSEEK_BASE_URL = "https://api.deepseek.com";
export const DEFAULT_OWN_KEY_MODEL = "deepseek-chat";

export type AiProvider = "deepseek" | "openai-compatible";

export interface AiSettings {
  mode: "builtin" | "byok";
  provider: AiProvider;
  baseUrl: string;
  model: string;
  hasApiKey: boolean;
  gatewayModel?: string;
}

export function normalizeAiSettings(value: unknown): AiSettings {
  const raw = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const settings: AiSettings = {
    mode: raw.mode === "byok" ? "byok" : "builtin",
    provider: raw.provider === "openai-compatible" ? "openai-compatible" : "deepseek",
    baseUrl: typeof raw.baseUrl === "string" && raw.baseUrl !== "" ? raw.baseUrl : DEEPSEEK_BASE_URL,
    model: typeof raw.model === "string" && raw.model !== "" ? raw.model : DEFAULT_OWN_KEY_MODEL,
    hasApiKey: Boolean(raw.hasApiKey),
  };
  if (typeof raw.gatewayModel === "string") settings.gatewayModel = raw.gatewayModel;
  return settings;
}

export function loadAiSettings(): AiSettings {
  return normalizeAiSettings(readStoredJson(AI_SETTINGS_KEY, null));
}

// Choosing DeepSeek resets the address and the model to DeepSeek's own; OpenAI Compatible keeps them.
export function withProvider(settings: AiSettings, provider: AiProvider): AiSettings {
  if (provider === "deepseek")
    return { ...settings, provider, baseUrl: DEEPSEEK_BASE_URL, model: DEFAULT_OWN_KEY_MODEL };
  return { ...settings, provider };
}

// ---------------------------------------------------------------------------------------------
// The own key

export async function saveApiKey(typed: string): Promise<void> {
  const apiKey = typed.trim();
  if (!apiKey) throw new Error("不能保存空 API Key");
  await invokeCommand("save_ai_api_key", { apiKey });
}

export async function useKeyThisRun(typed: string): Promise<void> {
  await invokeCommand("use_ai_session_key", { apiKey: typed });
}

// Forgets the key of this run and deletes the saved one; the old plaintext entry goes too.
export async function clearApiKey(): Promise<void> {
  await invokeCommand("clear_ai_api_key");
  removeLegacyEntry();
}

export function checkApiKey(): Promise<boolean> {
  return invokeCommand("has_ai_api_key");
}

function removeLegacyEntry() {
  try {
    window.localStorage.removeItem(LEGACY_SINGLE_AI_KEY);
  } catch {
    // Storage unavailable: there is nothing to remove.
  }
}

// An older version kept the key in plain text in local storage. It moves into the key store and
// the plain entry is removed; true when a key was moved. A failed save leaves the entry in place.
export async function moveLegacyKey(): Promise<boolean> {
  const legacy = readStoredJson(LEGACY_SINGLE_AI_KEY, null);
  const apiKey =
    typeof legacy === "object" && legacy !== null && typeof (legacy as { apiKey?: unknown }).apiKey === "string"
      ? (legacy as { apiKey: string }).apiKey.trim()
      : "";
  if (!apiKey) return false;
  await saveApiKey(apiKey);
  removeLegacyEntry();
  return true;
}

export interface OwnKeyBalance {
  isAvailable: boolean;
  balanceInfos: Array<{ currency: string; totalBalance: string; grantedBalance: string; toppedUpBalance: string }>;
  fetchedAt: string;
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : fallback;
}

export async function readDeepseekBalance(baseUrl: string): Promise<OwnKeyBalance> {
  const answer = await invokeCommand("get_deepseek_balance", { baseUrl });
  const infos = Array.isArray(answer?.balance_infos) ? (answer.balance_infos as unknown[]) : [];
  return {
    isAvailable: Boolean(answer?.is_available),
    balanceInfos: infos
      .filter((info): info is Record<string, unknown> => typeof info === "object" && info !== null)
      .map((info) => ({
        currency: textOr(info.currency, ""),
        totalBalance: textOr(info.total_balance, "0"),
        grantedBalance: textOr(info.granted_balance, "0"),
        toppedUpBalance: textOr(info.topped_up_balance, "0"),
      })),
    fetchedAt: new Date().toISOString(),
  };
}

// Whether the own-key balance can be read for these settings.
export function ownKeyBalanceReadable(settings: AiSettings): boolean {
  return settings.mode === "byok" && settings.hasApiKey && settings.provider === "deepseek";
}

// The own key's balance as the usage dialog shows it.
export function ownKeyBalanceText(settings: AiSettings, balance: OwnKeyBalance | null): string {
  if (settings.provider !== "deepseek" || !settings.hasApiKey) return "当前服务不支持余额查询";
  if (!balance) return "未读取";
  return balance.balanceInfos.map((info) => `${info.currency} ${info.totalBalance}`).join(" / ");
}

// The own-key connection test: the provider's model list with the key of this run.
export async function testOwnKeyConnection(settings: AiSettings): Promise<string> {
  const answer = await invokeCommand("test_ai_connection", {
    mode: "byok",
    baseUrl: settings.baseUrl,
    model: settings.model,
  });
  if (typeof answer === "string") return answer;
  const message = answer?.message;
  return typeof message === "string" && message.trim() !== "" ? message : "AI API 连接正常，已成功读取模型目录。";
}
