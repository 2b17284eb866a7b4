import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AiResult } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { create_address_record } from "../records/address_record";
import { GATEWAY_PING_KEY, setGatewayIdentity } from "./ai_gateway";
import {
  aiAvailable,
  aiModeArgs,
  calibrateChunkWithAi,
  parseAddressesWithAi,
  suggestRegionWithAi,
} from "./ai_requests";
import { normalizeAiSettings } from "./ai_settings";
import type { AiUsageRecord } from "./ai_usage";

let bridge: FakeBridge;
const builtin = normalizeAiSettings({ mode: "builtin", gatewayModel: "deepseek-pro" });
const byok = normalizeAiSettings({ mode: "byok", baseUrl: "https://ai.example.cn/v1", model: "qwen", hasApiKey: true });

function result(fields: Partial<AiResult> = {}): AiResult {
  return {
    rows: [{ phone: "13800138000" }],
    error: null,
    inputContent: "[messages]",
    outputContent: "[rows]",
    usage: { prompt_tokens: 200, completion_tokens: 40, total_tokens: 240 },
    mode: "builtin",
    requestId: "AIR-1",
    model: "deepseek-flash",
    billing: { charged_points: 3, wallet_available_points: 997 },
    timings: null,
    ...fields,
  };
}

beforeEach(() => {
  window.localStorage.clear();
  bridge = installFakeBridge();
});

afterEach(() => {
  bridge.uninstall();
  setGatewayIdentity("");
});

describe("mode arguments", () => {
  it("need a signed-in phone for the built-in AI", () => {
    expect(aiAvailable(builtin)).toBe(true);
    expect(aiAvailable({ ...byok, hasApiKey: false })).toBe(false);
    expect(() => aiModeArgs(builtin)).toThrow("内置 AI 需要先登录账号。");
    expect(aiModeArgs(byok)).toEqual({ mode: "byok", baseUrl: "https://ai.example.cn/v1", model: "qwen" });
  });

  it("send the identity's round trip, else the stored one, and the gateway model when set", () => {
    window.localStorage.setItem(GATEWAY_PING_KEY, JSON.stringify({ lastRttMs: 33, lastAt: "", samples: [33] }));
    setGatewayIdentity("13800000009");
    expect(aiModeArgs(builtin)).toEqual({
      mode: "builtin",
      phone: "13800000009",
      clientRttMs: 33,
      model: "deepseek-pro",
    });
    setGatewayIdentity("13800000009", 12.5);
    expect(aiModeArgs({ ...builtin, gatewayModel: "" })).toEqual({
      mode: "builtin",
      phone: "13800000009",
      clientRttMs: 12.5,
    });
  });
});

describe("requests", () => {
  it("records the usage of a failed answer before throwing its error", async () => {
    setGatewayIdentity("13800000009", 20);
    bridge.handle("parse_address_with_ai", () =>
      result({ rows: null, error: "AI_EMPTY: AI 返回了空结果；原文已保留。" }),
    );
    const recorded: AiUsageRecord[] = [];
    await expect(parseAddressesWithAi("张三", builtin, (r) => recorded.push(r))).rejects.toThrow("AI_EMPTY");
    expect(recorded).toHaveLength(1);
    expect(recorded[0]).toMatchObject({
      operation: "识别",
      mode: "builtin",
      chargedPoints: 3,
      clientRttMs: 20,
      inputContent: "[messages]",
    });
    expect(bridge.argsOf("parse_address_with_ai")[0]).toMatchObject({
      text: "张三",
      mode: "builtin",
      phone: "13800000009",
    });
  });

  it("asks for the region only and yields rows and usage", async () => {
    bridge.handle("parse_address_with_ai", () =>
      result({ rows: [{ district: "西湖区" }], mode: "byok", billing: null }),
    );
    const answer = await suggestRegionWithAi("紫阳大道99号", byok);
    expect(answer.rows).toEqual([{ district: "西湖区" }]);
    expect(answer.usage.total_tokens).toBe(240);
    expect(bridge.argsOf("parse_address_with_ai")[0]).toMatchObject({ regionOnly: true, mode: "byok", model: "qwen" });
  });

  it("sends a calibration chunk with the full detail address and the quantity lock", async () => {
    bridge.handle("calibrate_addresses_with_ai", () => result({ rows: [], mode: "byok" }));
    const records = [
      create_address_record({ id: "r1", township: "昌东镇", detail_address: "紫阳大道99号", quantity: "2" }),
      create_address_record({ id: "r2", quantity: "1" }),
    ];
    await calibrateChunkWithAi(records, byok, undefined, { lockQuantity: (record) => record.id === "r2" });
    await calibrateChunkWithAi(records, byok, undefined, { lockQuantity: true });
    const [first, second] = bridge
      .argsOf("calibrate_addresses_with_ai")
      .map((args) => JSON.parse(args.payload as string));
    expect(first[0]).toMatchObject({ record_id: "r1", quantity_locked: false, quantity_mode: "normal" });
    expect(first[0].local.detail_address).toBe("昌东镇紫阳大道99号");
    expect(first[1]).toMatchObject({ quantity_locked: true, quantity_mode: "one_box_per_row" });
    expect(second.every((row: { quantity_locked: boolean }) => row.quantity_locked)).toBe(true);
  });
});
