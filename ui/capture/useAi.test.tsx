import { act, renderHook, waitFor } from "@testing-library/react";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { gatewayIdentity } from "./ai_gateway";
import { AI_SETTINGS_KEY, LEGACY_SINGLE_AI_KEY } from "./ai_settings";
import { normalizeAiUsageRecord } from "./ai_usage";
import { KEYS_CLEARED, useAi, type UseAiOptions } from "./useAi";

let bridge: FakeBridge;

// The store's database work takes longer than waitFor's default on a busy machine.
const eventually = (check: () => void) => waitFor(check, { timeout: 10_000 });

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  window.localStorage.clear();
  bridge = installFakeBridge({
    handlers: {
      has_ai_api_key: () => false,
      save_ai_api_key: () => null,
      clear_ai_api_key: () => null,
      ai_gateway_ping: () => ({ nonce: "n" }),
      get_ai_gateway_config: () => ({ builtin_ai_enabled: true, default_model: "deepseek-flash" }),
      get_ai_wallet: () => ({ wallet: { available_points: 1000 } }),
      get_deepseek_balance: () => ({
        is_available: true,
        balance_infos: [{ currency: "CNY", total_balance: "110.00" }],
      }),
    },
  });
});

afterEach(() => bridge.uninstall());

function mount(options: Partial<UseAiOptions> = {}) {
  const setMessage = vi.fn();
  const hook = renderHook(
    (props: Partial<UseAiOptions>) => useAi({ desktop: true, phone: "", setMessage, busy: false, ...props }),
    {
      initialProps: options,
    },
  );
  return { ...hook, setMessage };
}

describe("the window's AI state", () => {
  it("moves an older plaintext key into the key store at start and writes the settings record", async () => {
    window.localStorage.setItem(LEGACY_SINGLE_AI_KEY, JSON.stringify({ apiKey: " sk-plain " }));
    bridge.handle("has_ai_api_key", () => bridge.argsOf("save_ai_api_key").length > 0);
    const { result } = mount();
    await eventually(() => expect(result.current.settings.hasApiKey).toBe(true));
    expect(bridge.argsOf("save_ai_api_key")).toEqual([{ apiKey: "sk-plain" }]);
    expect(window.localStorage.getItem(LEGACY_SINGLE_AI_KEY)).toBeNull();
    expect(JSON.parse(window.localStorage.getItem(AI_SETTINGS_KEY)!)).toMatchObject({
      mode: "builtin",
      hasApiKey: true,
    });
  });

  it("reads config and wallet for a signed-in phone, follows built-in usage, and clears on sign-out", async () => {
    const { result, rerender } = mount({ phone: "13800000009" });
    await eventually(() =>
      expect(result.current.wallet).toMatchObject({ kind: "ok", wallet: { availablePoints: 1000 } }),
    );
    expect(result.current.config?.wallet.availablePoints).toBe(1000);
    expect(bridge.names).toEqual(expect.arrayContaining(["ai_gateway_ping", "get_ai_gateway_config", "get_ai_wallet"]));
    expect(gatewayIdentity().phone).toBe("13800000009");

    await act(async () => {
      result.current.recordUsage(
        normalizeAiUsageRecord({ mode: "builtin", walletAvailablePoints: 997, totalTokens: 3 })!,
      );
    });
    await eventually(() => expect(result.current.wallet).toMatchObject({ wallet: { availablePoints: 997 } }));
    expect(result.current.config?.wallet.availablePoints).toBe(997);
    expect(result.current.usage.totalTokens).toBe(3);

    rerender({ phone: "" });
    await eventually(() => expect(result.current.wallet).toEqual({ kind: "not_logged_in" }));
    expect(result.current.config).toBeNull();
    expect(gatewayIdentity().phone).toBe("");
  });

  it("reads the own DeepSeek balance only in the own-key mode with a key", async () => {
    bridge.handle("has_ai_api_key", () => true);
    const { result } = mount();
    await eventually(() => expect(result.current.settings.hasApiKey).toBe(true));
    expect(result.current.ownKeyBalance).toBeNull();
    act(() => result.current.setSettings({ ...result.current.settings, mode: "byok" }));
    await eventually(() => expect(result.current.ownKeyBalance?.balanceInfos[0].totalBalance).toBe("110.00"));
    act(() => result.current.setSettings({ ...result.current.settings, provider: "openai-compatible" }));
    await eventually(() => expect(result.current.ownKeyBalance).toBeNull());
  });

  it("clears both keys and says what happened", async () => {
    window.localStorage.setItem(LEGACY_SINGLE_AI_KEY, JSON.stringify({ apiKey: "" }));
    const { result, setMessage } = mount();
    await act(async () => result.current.clearKey());
    expect(bridge.names).toContain("clear_ai_api_key");
    expect(window.localStorage.getItem(LEGACY_SINGLE_AI_KEY)).toBeNull();
    expect(setMessage).toHaveBeenLastCalledWith(KEYS_CLEARED);
  });
});
