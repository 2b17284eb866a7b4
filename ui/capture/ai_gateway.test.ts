import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import {
  GATEWAY_PING_KEY,
  gatewayIdentity,
  mapGatewayConfig,
  mapWallet,
  pingGateway,
  readWallet,
  setGatewayIdentity,
  startGatewayPingSchedule,
  testBuiltinAi,
  walletStateText,
} from "./ai_gateway";
import {
  AI_SETTINGS_KEY,
  LEGACY_SINGLE_AI_KEY,
  DEEPSEEK_BASE_URL,
  loadAiSettings,
  moveLegacyKey,
  normalizeAiSettings,
  ownKeyBalanceText,
  readDeepseekBalance,
  withProvider,
} from "./ai_settings";

let bridge: FakeBridge;

beforeEach(() => {
  window.localStorage.clear();
  bridge = installFakeBridge();
  setGatewayIdentity("13800000009");
});

afterEach(() => {
  bridge.uninstall();
  setGatewayIdentity("");
  vi.useRealTimers();
});

describe("the AI settings record", () => {
  it("reads byok only when written exactly, and fills provider, address and model", () => {
    window.localStorage.setItem(AI_SETTINGS_KEY, JSON.stringify({ mode: "BYOK", hasApiKey: 1, gatewayModel: "x" }));
    expect(loadAiSettings()).toEqual({
      mode: "builtin",
      provider: "deepseek",
      baseUrl: DEEPSEEK_BASE_URL,
      model: "deepseek-chat",
      hasApiKey: true,
      gatewayModel: "x",
    });
    expect(normalizeAiSettings({ mode: "byok", provider: "openai-compatible", baseUrl: "", model: "" })).toMatchObject({
      mode: "byok",
      provider: "openai-compatible",
      baseUrl: DEEPSEEK_BASE_URL,
      model: "deepseek-chat",
    });
  });

  it("keeps address and model for OpenAI Compatible and resets both for DeepSeek", () => {
    const custom = { ...normalizeAiSettings({}), baseUrl: "https://ai.example.cn/v1", model: "qwen" };
    expect(withProvider(custom, "openai-compatible")).toMatchObject({
      baseUrl: "https://ai.example.cn/v1",
      model: "qwen",
    });
    expect(withProvider(custom, "deepseek")).toMatchObject({ baseUrl: DEEPSEEK_BASE_URL, model: "deepseek-chat" });
  });

  it("moves a plaintext key of the older store into the key store and removes the entry", async () => {
    bridge.handle("save_ai_api_key", () => null);
    window.localStorage.setItem(LEGACY_SINGLE_AI_KEY, JSON.stringify({ apiKey: "  sk-old  ", baseUrl: "x" }));
    expect(await moveLegacyKey()).toBe(true);
    expect(bridge.argsOf("save_ai_api_key")).toEqual([{ apiKey: "sk-old" }]);
    expect(window.localStorage.getItem(LEGACY_SINGLE_AI_KEY)).toBeNull();
    expect(await moveLegacyKey()).toBe(false);

    // A failed save keeps the entry, so the key is not lost.
    window.localStorage.setItem(LEGACY_SINGLE_AI_KEY, JSON.stringify({ apiKey: "sk-old" }));
    bridge.fail("save_ai_api_key", "钥匙串不可用");
    await expect(moveLegacyKey()).rejects.toBe("钥匙串不可用");
    expect(window.localStorage.getItem(LEGACY_SINGLE_AI_KEY)).not.toBeNull();
  });

  it("reads the DeepSeek balance and shows it per currency", async () => {
    bridge.handle("get_deepseek_balance", () => ({
      is_available: true,
      balance_infos: [{ currency: "CNY", total_balance: "110.00" }, { currency: "USD" }, "junk"],
    }));
    const settings = { ...normalizeAiSettings({ mode: "byok" }), hasApiKey: true };
    const balance = await readDeepseekBalance(settings.baseUrl);
    expect(balance.balanceInfos).toHaveLength(2);
    expect(ownKeyBalanceText(settings, balance)).toBe("CNY 110.00 / USD 0");
    expect(ownKeyBalanceText(settings, null)).toBe("未读取");
    expect(ownKeyBalanceText({ ...settings, provider: "openai-compatible" }, balance)).toBe("当前服务不支持余额查询");
  });
});

describe("the gateway ping", () => {
  it("stores at most 20 samples, oldest dropped, and sets the identity's round trip", async () => {
    let tick = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (tick += 7));
    bridge.handle("ai_gateway_ping", () => ({ nonce: "n" }));
    window.localStorage.setItem(
      GATEWAY_PING_KEY,
      JSON.stringify({ lastRttMs: 1, lastAt: "", samples: Array(20).fill(1) }),
    );
    expect(await pingGateway()).toBe(7);
    const stored = JSON.parse(window.localStorage.getItem(GATEWAY_PING_KEY)!);
    expect(stored.samples).toHaveLength(20);
    expect(stored.samples.at(-1)).toBe(7);
    expect(stored.lastRttMs).toBe(7);
    expect(gatewayIdentity()).toEqual({ phone: "13800000009", rttMs: 7 });
  });

  it("stores nothing for an answer without a nonce, and does not call while signed out", async () => {
    bridge.handle("ai_gateway_ping", () => ({ nonce: "" }));
    expect(await pingGateway()).toBe(0);
    expect(window.localStorage.getItem(GATEWAY_PING_KEY)).toBeNull();
    setGatewayIdentity("");
    expect(await pingGateway()).toBe(0);
    expect(bridge.argsOf("ai_gateway_ping")).toHaveLength(1);
  });

  it("pings at once and every 30 minutes from one timer, skipping while signed out", async () => {
    vi.useFakeTimers();
    bridge.handle("ai_gateway_ping", () => ({ nonce: "n" }));
    const stop = startGatewayPingSchedule();
    startGatewayPingSchedule();
    expect(bridge.argsOf("ai_gateway_ping")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(bridge.argsOf("ai_gateway_ping")).toHaveLength(2);
    setGatewayIdentity("");
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(bridge.argsOf("ai_gateway_ping")).toHaveLength(2);
    stop();
  });
});

describe("configuration and wallet", () => {
  it("takes text members only as non-blank strings and counts only as positive numbers", () => {
    const config = mapGatewayConfig({
      builtin_ai_enabled: 1,
      markup_multiplier: 1.5,
      models: ["deepseek-flash", { id: "m1" }],
      wallet: { available_points: -5, points_per_cny: 0, reserved_points: "12" },
    });
    expect(config).toMatchObject({ builtinAiEnabled: true, markupMultiplier: "1.00", defaultModel: "deepseek-flash" });
    expect(config.models).toEqual([expect.objectContaining({ id: "m1", label: "m1", outputCny: "—" })]);
    expect(config.wallet).toMatchObject({ availablePoints: 0, pointsPerCny: 100, reservedPoints: 12 });
    expect(mapGatewayConfig({ markup_multiplier: "1.50" }).markupMultiplier).toBe("1.50");
  });

  it.each([
    ["AI 网关请求超时，请检查网络或代理后重试", "网络不可达"],
    ["登录状态已失效，请重新登录。", "鉴权失败"],
    ["AI 网关网络请求失败，请稍后重试", "AI 网关网络请求失败，请稍后重试"],
    ["HTTP 503", "服务端不可用"],
    ["internal server error", "服务端不可用"],
    ["", "读取失败"],
  ])("a wallet read failing with %j shows %s", async (error, shown) => {
    bridge.fail("get_ai_wallet", error);
    expect(walletStateText(await readWallet())).toBe(shown);
  });

  it("shows the wallet's points in Chinese digit grouping, and 未登录 without a phone", async () => {
    bridge.handle("get_ai_wallet", () => ({ wallet: { available_points: 12345 } }));
    expect(walletStateText(await readWallet())).toBe("12,345 积分");
    setGatewayIdentity("");
    expect(walletStateText(await readWallet())).toBe("未登录");
    expect(mapWallet(null).availablePoints).toBe(0);
  });

  it("tests the built-in AI only when signed in", async () => {
    bridge.handle("test_ai_connection", () => ({ model: "deepseek-pro" }));
    expect(await testBuiltinAi()).toBe("内置 AI 连接正常 · deepseek-pro");
    setGatewayIdentity("");
    await expect(testBuiltinAi()).rejects.toThrow("请先登录账号后再使用内置 AI。");
    expect(bridge.argsOf("test_ai_connection")).toHaveLength(1);
  });
});
