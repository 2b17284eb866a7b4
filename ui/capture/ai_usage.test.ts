import { describe, expect, it } from "vitest";
import {
  addAiUsageRecord,
  aiUsageEventId,
  aiUsageSyncEvent,
  buildAiUsageRecord,
  emptyAiUsageSummary,
  moneyText,
  normalizeAiUsageRecord,
  normalizeAiUsageSummary,
  pricingPeriodAt,
  recordPoints,
  summarizeView,
  viewCounter,
  viewRecords,
  type AiUsageRecord,
} from "./ai_usage";

// 2026-12-16 is a Wednesday; Beijing time is UTC+8.
const WEDNESDAY_1030_BEIJING = Date.parse("2026-12-16T02:30:00Z");

function built(usage: Record<string, unknown>, extra: Record<string, unknown> = {}, now = WEDNESDAY_1030_BEIJING) {
  return buildAiUsageRecord({ usage, ...extra }, "deepseek-chat", "识别", { now, clientRttMs: 42 });
}

function record(fields: Partial<AiUsageRecord>): AiUsageRecord {
  return normalizeAiUsageRecord({ at: "2026-12-16T02:30:00.000Z", model: "m", ...fields })!;
}

describe("pricing periods in Beijing time", () => {
  it.each([
    ["Wednesday 10:30", "2026-12-16T02:30:00Z", "peak"],
    ["Wednesday 12:00", "2026-12-16T04:00:00Z", "off_peak"],
    ["Wednesday 14:00", "2026-12-16T06:00:00Z", "peak"],
    ["Wednesday 17:59", "2026-12-16T09:59:00Z", "peak"],
    ["Wednesday 18:00", "2026-12-16T10:00:00Z", "off_peak"],
    ["Saturday 10:30", "2026-12-19T02:30:00Z", "off_peak"],
    // Beijing's weekday, not UTC's: Friday 16:00 UTC is Saturday, Monday 01:00 UTC is Monday 09:00.
    ["Saturday 00:00 (Friday in UTC)", "2026-12-18T16:00:00Z", "off_peak"],
    ["Monday 09:00 (Sunday in UTC)", "2026-12-21T01:00:00Z", "peak"],
    ["an invalid time", "not a time", "off_peak"],
  ])("%s is %s", (_name, at, period) => {
    expect(pricingPeriodAt(at)).toBe(period);
  });
});

describe("building a record from an AI result", () => {
  it("prices 1M cache-hit, 1M cache-miss and 1M output tokens of DEEPSEEK-FLASH off-peak at ¥5.02", () => {
    const saturday = Date.parse("2026-12-19T02:30:00Z");
    const usage = {
      prompt_tokens: 2_000_000,
      completion_tokens: 1_000_000,
      prompt_cache_hit_tokens: 1_000_000,
      prompt_cache_miss_tokens: 1_000_000,
    };
    const result = built(usage, { model: " DeepSeek-Flash ", mode: "byok" }, saturday)!;
    expect(result.pricingPeriod).toBe("off_peak");
    expect(result.estimatedCost).toBeCloseTo(5.02, 10);
    expect(moneyText(result.estimatedCost)).toBe("¥5.02");
    // The same at peak time costs double; a longer model name starting with the key uses its row.
    expect(built(usage, { model: "deepseek-flash-0901", mode: "byok" })!.estimatedCost).toBeCloseTo(10.04, 10);
  });

  it("reads input/output token names, sums a missing total, and has no cost without cache counts", () => {
    const result = built({ input_tokens: 10, output_tokens: 5 })!;
    expect([result.promptTokens, result.completionTokens, result.totalTokens]).toEqual([10, 5, 15]);
    expect(result.mode).toBe("byok");
    expect(result.model).toBe("deepseek-chat");
    expect(result.estimatedCost).toBeUndefined();
    expect(result.clientRttMs).toBeUndefined();
  });

  it("leaves no record without usable token counts", () => {
    expect(buildAiUsageRecord({}, "m", "识别", { now: 0 })).toBeNull();
    expect(built({ prompt_tokens: "10" })).toBeNull();
    expect(built({ prompt_tokens: 1, completion_tokens: 2, total_tokens: Number.NaN })).toBeNull();
  });

  it("takes the gateway's billing, timings and the client's round trip for built-in calls", () => {
    const result = built(
      { prompt_tokens: 200, completion_tokens: 40, total_tokens: 240 },
      {
        mode: "builtin",
        model: "deepseek-flash",
        requestId: "AIR-1",
        billing: { chargedCny: 0.03, charged_points: 2.6, wallet_available_points: 997, pricing_period: "off_peak" },
        timings: { gateway_total_ms: 12.4 },
        inputContent: "in",
        outputContent: "out",
      },
    )!;
    expect(result).toMatchObject({
      mode: "builtin",
      requestId: "AIR-1",
      chargedCny: "0.03",
      chargedPoints: 3,
      walletAvailablePoints: 997,
      pricingPeriod: "off_peak",
      durationMs: 12,
      clientRttMs: 42,
      inputContent: "in",
      outputContent: "out",
    });
  });
});

describe("points of built-in records", () => {
  it.each([
    [{ chargedCny: "0.001" }, 1],
    [{ chargedCny: "0.012" }, 2],
    [{ chargedCny: "0" }, 0],
    [{ chargedCny: "-1" }, undefined],
    [{ chargedCny: "abc" }, undefined],
    [{}, undefined],
    [{ chargedPoints: 7, chargedCny: "1" }, 7],
  ])("%j gives %s", (fields, points) => {
    expect(recordPoints(record({ mode: "builtin", ...fields }))).toBe(points);
  });

  it("gives own-key records none", () => {
    expect(recordPoints(record({ mode: "byok", chargedCny: "1" }))).toBeUndefined();
  });
});

describe("event identifiers", () => {
  it("hash the key text's UTF-16 code units with FNV-1a and append its length", () => {
    // The key "|识别|||0|0" is 9 code units long.
    expect(aiUsageEventId({ operation: "识别" })).toBe(`aiu-${fnv1a("|识别|||0|0")}-9`);
    // A character outside the basic plane counts as two code units.
    expect(aiUsageEventId({ model: "😀" }).endsWith("-9")).toBe(true);
  });

  it("are the same each time a record without one is normalised", () => {
    const raw = { at: "2026-01-01T00:00:00.000Z", operation: "校准", model: "x", totalTokens: 12.5, promptTokens: 3 };
    const first = normalizeAiUsageRecord(raw)!.eventId;
    expect(first).toMatch(/^aiu-[0-9a-f]{1,8}-[0-9a-f]+$/);
    expect(normalizeAiUsageRecord(raw)!.eventId).toBe(first);
    expect(normalizeAiUsageRecord({ ...raw, eventId: "kept" })!.eventId).toBe("kept");
  });
});

// A reference FNV-1a written independently of the module, over code units.
function fnv1a(text: string): string {
  let hash = 0x811c9dc5n;
  for (const unit of Array.from({ length: text.length }, (_, i) => text.charCodeAt(i))) {
    hash ^= BigInt(unit);
    hash = (hash * 0x01000193n) % 2n ** 32n;
  }
  return hash.toString(16);
}

describe("the summary", () => {
  it("keeps 200 recent records while the totals keep growing, per mode", () => {
    let summary = emptyAiUsageSummary();
    for (let i = 0; i < 201; i++) {
      summary = addAiUsageRecord(
        summary,
        record({ requestId: `r${i}`, totalTokens: 1, mode: i % 2 ? "byok" : "builtin" }),
      );
    }
    expect(summary.recent).toHaveLength(200);
    expect(summary.recent[0].requestId).toBe("r200");
    expect(summary.recent.at(-1)!.requestId).toBe("r1");
    expect(summary.totalTokens).toBe(201);
    expect(summary.counters.builtin.calls).toBe(101);
    expect(summary.counters.byok.calls).toBe(100);
  });

  it("counts the gateway's points and the local costs apart, unclassified records included", () => {
    let summary = emptyAiUsageSummary();
    summary = addAiUsageRecord(summary, record({ mode: "builtin", chargedPoints: 3, chargedCny: "0.03" }));
    summary = addAiUsageRecord(
      summary,
      record({ mode: "byok", estimatedCost: 0.5, cacheHitTokens: 10, cacheMissTokens: 30 }),
    );
    summary = addAiUsageRecord(summary, record({}));
    expect(summary).toMatchObject({ points: 3, pointCalls: 1, costCalls: 2, calls: 3 });
    expect(summary.cost).toBeCloseTo(0.53, 10);
    expect(summary.counters.unclassified.calls).toBe(1);
    expect(
      summarizeView(viewRecords(summary, "byok"), viewCounter(summary, "byok"), WEDNESDAY_1030_BEIJING),
    ).toMatchObject({
      todayCost: 0.5,
      todayCostCalls: 1,
      cacheHitRate: 0.25,
    });
  });

  it("reads a damaged stored summary with zeros and normalised records", () => {
    const summary = normalizeAiUsageSummary({
      calls: -3,
      totalTokens: "x",
      recent: [null, { model: "m" }],
      counters: {},
    });
    expect(summary.calls).toBe(0);
    expect(summary.totalTokens).toBe(0);
    expect(summary.recent).toHaveLength(1);
    expect(summary.counters.byok.calls).toBe(0);
  });
});

describe("the view summary", () => {
  it("counts today's and this month's points by Beijing day, and records without a cost", () => {
    const now = Date.parse("2026-12-16T17:00:00Z"); // Thursday 01:00 in Beijing
    const records = [
      record({ mode: "builtin", chargedPoints: 5, at: "2026-12-16T16:30:00.000Z" }), // Thursday 00:30 Beijing
      record({ mode: "builtin", chargedPoints: 2, at: "2026-12-16T15:30:00.000Z" }), // Wednesday 23:30 Beijing
      record({ mode: "builtin" }),
      record({ mode: "byok" }),
    ];
    const counter = { ...emptyAiUsageSummary().counters.builtin, points: 7, pointCalls: 2 };
    expect(summarizeView(records, counter, now)).toMatchObject({
      todayPoints: 5,
      todayPointCalls: 1,
      monthPoints: 7,
      monthPointCalls: 2,
      recordsWithoutCost: 4,
      builtinWithoutPoints: 1,
      averagePoints: 3.5,
    });
  });
});

describe("sync events", () => {
  it("carry token counts and no text of the call", () => {
    const event = aiUsageSyncEvent(
      record({
        mode: "byok",
        promptTokens: 10,
        completionTokens: 5,
        totalTokens: 15,
        inputContent: "张三 13800138000",
        outputContent: "[]",
        cacheHitTokens: 4,
      }),
    );
    expect(event).toMatchObject({
      inputTokens: 10,
      outputTokens: 5,
      totalTokens: 15,
      cacheHitTokens: 4,
      providerHost: "",
    });
    expect(JSON.stringify(event)).not.toMatch(/张三|13800138000|\[\]/);
    expect(Object.keys(event)).not.toContain("cacheMissTokens");
  });
});

describe("money texts", () => {
  it.each([
    [undefined, "费用未知"],
    [0, "¥0.00"],
    [0.0000005, "¥<0.000001"],
    [5.02, "¥5.02"],
    [1.23456, "¥1.2346"],
    [0.5, "¥0.5000"],
    [0.000123, "¥0.000123"],
    [-2, "¥-2.00"],
  ])("%s is %s", (cost, text) => {
    expect(moneyText(cost)).toBe(text);
  });
});
