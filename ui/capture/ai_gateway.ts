// The interface's view of the built-in AI gateway: the signed-in identity every gateway command
// receives, the periodic ping with its stored round-trip samples, the gateway configuration and
// the AI points wallet with its states and texts, and the built-in connection test.

import { invokeCommand, isDesktopShell } from "../lib/bridge";
import { errorText } from "../lib/errors";
import { groupedNumber } from "../lib/format";
import { readStoredJson, writeStoredJson } from "../lib/storage";

export const GATEWAY_PING_KEY = "velto_ai_gateway_ping_v1";
export const GATEWAY_PING_INTERVAL_MS = 1_800_000;
export const PING_SAMPLE_LIMIT = 20;
export const SIGN_IN_FIRST = "请先登录账号后再使用内置 AI。";

// ---------------------------------------------------------------------------------------------
// Identity: one value for the whole run.

export interface GatewayIdentity {
  phone: string;
  rttMs?: number;
}

let identity: GatewayIdentity = { phone: "" };

export function setGatewayIdentity(phone: string, rttMs?: number): void {
  identity = rttMs === undefined ? { phone } : { phone, rttMs };
}

export function gatewayIdentity(): GatewayIdentity {
  return identity;
}

export function gatewaySignedIn(): boolean {
  return isDesktopShell() && identity.phone !== "";
}

interface PingRecord {
  lastRttMs: number;
  lastAt: string;
  samples: number[];
}

function readPingRecord(): PingRecord {
  const raw = readStoredJson(GATEWAY_PING_KEY, null);
  const record = typeof raw === "object" && raw !== null ? (raw as Record<string, unknown>) : {};
  return {
    lastRttMs: typeof record.lastRttMs === "number" ? record.lastRttMs : 0,
    lastAt: typeof record.lastAt === "string" ? record.lastAt : "",
    samples: Array.isArray(record.samples) ? record.samples.filter((n): n is number => typeof n === "number") : [],
  };
}

export function storedRttMs(): number | undefined {
  const { lastRttMs } = readPingRecord();
  return Number.isFinite(lastRttMs) && lastRttMs > 0 ? lastRttMs : undefined;
}

// One measured round trip in whole milliseconds, or 0 when nothing was measured. A failing
// command rejects; callers ignore it.
export async function pingGateway(): Promise<number> {
  if (!gatewaySignedIn()) return 0;
  const phone = identity.phone;
  const started = performance.now();
  const answer = await invokeCommand("ai_gateway_ping", { phone });
  const elapsed = Math.round(performance.now() - started);
  if (!answer?.nonce || !Number.isFinite(elapsed) || elapsed <= 0) return 0;
  const record = readPingRecord();
  const samples = [...record.samples, elapsed].slice(-PING_SAMPLE_LIMIT);
  try {
    writeStoredJson(GATEWAY_PING_KEY, { lastRttMs: elapsed, lastAt: new Date().toISOString(), samples });
  } catch {
    // The identity still takes the new time.
  }
  if (identity.phone === phone) setGatewayIdentity(phone, elapsed);
  return elapsed;
}

let pingTimer: ReturnType<typeof setInterval> | null = null;

// Pings now and every 30 minutes from a single timer; a second start adds none. Returns the stop.
export function startGatewayPingSchedule(): () => void {
  const stop = () => {
    if (pingTimer !== null) clearInterval(pingTimer);
    pingTimer = null;
  };
  if (pingTimer !== null) return stop;
  const ping = () => void pingGateway().catch(() => undefined);
  ping();
  pingTimer = setInterval(ping, GATEWAY_PING_INTERVAL_MS);
  return stop;
}

// ---------------------------------------------------------------------------------------------
// Configuration and wallet

export interface AiWallet {
  availablePoints: number;
  reservedPoints: number;
  totalSpentPoints: number;
  pointsPerCny: number;
  availableCny: string;
  reservedCny: string;
  totalSpentCny: string;
  totalInputTokens: number;
  totalOutputTokens: number;
  totalTokens: number;
  lastCallAt: string;
}

export interface AiGatewayModel {
  id: string;
  label: string;
  isDefault: boolean;
  cacheHitInputCny: string;
  cacheMissInputCny: string;
  outputCny: string;
  pricingPeriod: string;
  priceVersion: string;
}

export interface AiGatewayConfig {
  builtinAiEnabled: boolean;
  builtinAiAvailable: boolean;
  provider: string;
  defaultModel: string;
  allowedModels: string[];
  markupMultiplier: string;
  apiKeyConfigured: boolean;
  currentPeriod: "peak" | "off_peak";
  models: AiGatewayModel[];
  wallet: AiWallet;
}

export type WalletState =
  | { kind: "idle" }
  | { kind: "loading" }
  | { kind: "ok"; wallet: AiWallet }
  | { kind: "not_logged_in" }
  | { kind: "network_error" }
  | { kind: "auth_failed" }
  | { kind: "server_unavailable" }
  | { kind: "error"; message: string };

// A text member only when it is a string with a non-blank character.
function text(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value : fallback;
}

function count(value: unknown): number {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : 0;
}

function objectOf(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export function mapWallet(value: unknown): AiWallet {
  const raw = objectOf(value);
  return {
    availablePoints: count(raw.available_points),
    reservedPoints: count(raw.reserved_points),
    totalSpentPoints: count(raw.total_spent_points),
    pointsPerCny: count(raw.points_per_cny) || 100,
    availableCny: text(raw.available_cny, "0"),
    reservedCny: text(raw.reserved_cny, "0"),
    totalSpentCny: text(raw.total_spent_cny, "0"),
    totalInputTokens: count(raw.ai_total_input_tokens),
    totalOutputTokens: count(raw.ai_total_output_tokens),
    totalTokens: count(raw.ai_total_tokens),
    lastCallAt: text(raw.ai_last_call_at, ""),
  };
}

export function mapGatewayConfig(value: unknown): AiGatewayConfig {
  const raw = objectOf(value);
  const models = Array.isArray(raw.models) ? raw.models : [];
  return {
    builtinAiEnabled: Boolean(raw.builtin_ai_enabled),
    builtinAiAvailable: Boolean(raw.builtin_ai_available),
    provider: text(raw.provider, "deepseek"),
    defaultModel: text(raw.default_model, "deepseek-flash"),
    allowedModels: Array.isArray(raw.allowed_models) ? raw.allowed_models.map((item) => String(item)) : [],
    markupMultiplier: text(raw.markup_multiplier, "1.00"),
    apiKeyConfigured: Boolean(raw.api_key_configured),
    currentPeriod: raw.current_period === "peak" ? "peak" : "off_peak",
    models: models
      .filter((item) => typeof item === "object" && item !== null && !Array.isArray(item))
      .map((item) => {
        const model = item as Record<string, unknown>;
        const id = text(model.id, "");
        return {
          id,
          label: text(model.label, id),
          isDefault: Boolean(model.default),
          cacheHitInputCny: text(model.cache_hit_input_cny, "—"),
          cacheMissInputCny: text(model.cache_miss_input_cny, "—"),
          outputCny: text(model.output_cny, "—"),
          pricingPeriod: text(model.pricing_period, "off_peak"),
          priceVersion: text(model.price_version, ""),
        };
      }),
    wallet: mapWallet(raw.wallet),
  };
}

// The wallet state a failure's text stands for, first match wins.
export function walletStateForError(error: unknown, forWalletRead = false): WalletState {
  const message = errorText(error);
  if (/超时|timeout|无法建立.*连接|connect/i.test(message)) return { kind: "network_error" };
  if (/unauthorized|登录.*失效|重新登录|鉴权|token/i.test(message)) return { kind: "auth_failed" };
  const unavailable = forWalletRead ? /503|502|504|服务.*不可用|server/i : /503|502|504|服务.*不可用/i;
  if (unavailable.test(message)) return { kind: "server_unavailable" };
  return { kind: "error", message };
}

export function walletStateText(state: WalletState): string {
  switch (state.kind) {
    case "idle":
      return "未读取";
    case "loading":
      return "正在读取…";
    case "ok":
      return `${groupedNumber(state.wallet.availablePoints)} 积分`;
    case "not_logged_in":
      return "未登录";
    case "network_error":
      return "网络不可达";
    case "auth_failed":
      return "鉴权失败";
    case "server_unavailable":
      return "服务端不可用";
    case "error":
      return state.message || "读取失败";
  }
}

export async function loadGatewayConfig(): Promise<AiGatewayConfig> {
  if (!gatewaySignedIn()) throw new Error(SIGN_IN_FIRST);
  return mapGatewayConfig(await invokeCommand("get_ai_gateway_config", { phone: identity.phone }));
}

// Never fails: a failure becomes the state its text stands for.
export async function readWallet(): Promise<WalletState> {
  if (!gatewaySignedIn()) return { kind: "not_logged_in" };
  try {
    const answer = await invokeCommand("get_ai_wallet", { phone: identity.phone });
    return { kind: "ok", wallet: mapWallet(answer?.wallet) };
  } catch (error) {
    return walletStateForError(error, true);
  }
}

export async function testBuiltinAi(): Promise<string> {
  if (!gatewaySignedIn()) throw new Error(SIGN_IN_FIRST);
  const answer = await invokeCommand("test_ai_connection", { mode: "builtin", phone: identity.phone });
  const result = objectOf(answer);
  if (typeof result.message === "string" && result.message.trim() !== "") return result.message;
  return `内置 AI 连接正常 · ${text(result.model, "deepseek-flash")}`;
}
