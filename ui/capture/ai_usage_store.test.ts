import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { aiUsageSyncEvent, normalizeAiUsageRecord, type AiUsageRecord } from "./ai_usage";
import {
  AiUsageStore,
  LEGACY_USAGE_KEY,
  USAGE_READ_FAILED,
  USAGE_SAVE_FAILED,
  flushSyncQueue,
  queueSyncEvent,
  readSyncQueue,
  retryDelayMs,
} from "./ai_usage_store";

function record(fields: Partial<AiUsageRecord> = {}): AiUsageRecord {
  return normalizeAiUsageRecord({ at: new Date().toISOString(), model: "deepseek-chat", totalTokens: 10, ...fields })!;
}

function event(id: string) {
  return aiUsageSyncEvent(record({ eventId: id, mode: "byok" }));
}

let bridge: FakeBridge;
let messages: string[];

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  window.localStorage.clear();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(Date.parse("2026-12-16T02:30:00Z"));
  bridge = installFakeBridge();
  messages = [];
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

function newStore(phone = "13800000009") {
  return new AiUsageStore({ onMessage: (m) => messages.push(m), syncPhone: () => phone });
}

describe("the usage store", () => {
  it("moves the old local-storage summary into the database and reads it back on the next run", async () => {
    window.localStorage.setItem(
      LEGACY_USAGE_KEY,
      JSON.stringify({ totalTokens: 7, calls: 1, recent: [{ model: "old" }] }),
    );
    const first = newStore();
    await first.load();
    expect(first.current.totalTokens).toBe(7);
    expect(window.localStorage.getItem(LEGACY_USAGE_KEY)).toBeNull();

    await first.record(record({ mode: "builtin", totalTokens: 3, chargedPoints: 1, walletAvailablePoints: 996 }));
    const second = newStore();
    await second.load();
    expect(second.current.totalTokens).toBe(10);
    expect(second.current.recent.map((r) => r.model)).toEqual(["deepseek-chat", "old"]);
    expect(second.latest?.walletAvailablePoints).toBe(996);
    expect(messages).toEqual([]);
  });

  it("records a call that finishes while loading after the stored records", async () => {
    const seed = newStore();
    await seed.record(record({ requestId: "stored" }));
    const store = newStore();
    const loading = store.load();
    const recording = store.record(record({ requestId: "new" }));
    await Promise.all([loading, recording]);
    expect(store.current.recent.map((r) => r.requestId)).toEqual(["new", "stored"]);
  });

  it("keeps the in-memory summary and the old copy when the database cannot be read", async () => {
    window.localStorage.setItem(LEGACY_USAGE_KEY, JSON.stringify({ totalTokens: 5, calls: 1 }));
    const open = vi.spyOn(globalThis.indexedDB, "open").mockImplementation(() => {
      throw new Error("quota");
    });
    const store = newStore();
    await store.load();
    await store.record(record({ totalTokens: 4 }));
    expect(store.current.totalTokens).toBe(9);
    expect(messages).toEqual([USAGE_READ_FAILED]);
    expect(window.localStorage.getItem(LEGACY_USAGE_KEY)).not.toBeNull();
    open.mockRestore();
  });

  it("keeps the summary in memory and says so when a save fails", async () => {
    const store = newStore();
    await store.load();
    vi.spyOn(globalThis.indexedDB, "open").mockImplementation(() => {
      throw new Error("disk full");
    });
    await store.record(record({ totalTokens: 4, inputContent: "正文" }));
    expect(store.current.totalTokens).toBe(4);
    expect(store.current.recent[0].inputContent).toBe("正文");
    expect(messages).toEqual([USAGE_SAVE_FAILED]);
  });

  it("clears the summary but keeps the queued events", async () => {
    const store = newStore("");
    await store.record(record({ mode: "byok" }));
    await store.clear();
    expect(store.current.calls).toBe(0);
    expect(await readSyncQueue()).toHaveLength(1);
    expect(messages).toEqual(["AI 用量缓存已清空。"]);
  });

  it("queues own-key records without their texts and sends them at once", async () => {
    bridge.handle("sync_ai_usage", ({ events }) => ({
      accepted_event_ids: (events as Array<{ eventId: string }>).map((e) => e.eventId),
    }));
    const store = newStore();
    await store.record(record({ mode: "byok", inputContent: "张三 13800138000", outputContent: "[{}]" }));
    await store.record(record({ mode: "builtin", requestId: "b" }));
    const sent = bridge.argsOf("sync_ai_usage");
    expect(sent).toHaveLength(1);
    expect(sent[0].phone).toBe("13800000009");
    expect(JSON.stringify(sent[0].events)).not.toMatch(/张三|13800138000|\[\{\}\]|Content/);
    expect(await readSyncQueue()).toEqual([]);
  });
});

describe("the sync queue", () => {
  it("backs off 30 s, 60 s, 120 s … up to 7,680 s when the gateway accepts nothing", async () => {
    bridge.handle("sync_ai_usage", () => ({ accepted_event_ids: [], duplicate_event_ids: [] }));
    await queueSyncEvent(event("e1"));
    const delays: number[] = [];
    for (let attempt = 0; attempt < 11; attempt++) {
      const [entry] = await readSyncQueue();
      vi.setSystemTime(entry.nextAt);
      expect(await flushSyncQueue("13800000009")).toEqual({ taken: 1, remaining: 1 });
      const [after] = await readSyncQueue();
      delays.push((after.nextAt - entry.nextAt) / 1000);
      // Not due again before its time.
      expect(await flushSyncQueue("13800000009")).toEqual({ taken: 0, remaining: 1 });
    }
    expect(delays).toEqual([30, 60, 120, 240, 480, 960, 1920, 3840, 7680, 7680, 7680]);
    expect(retryDelayMs(100)).toBe(7_680_000);
  });

  it("deletes accepted and duplicate events, reschedules the rest, and a failed send reschedules all", async () => {
    for (const id of ["a", "b", "c"]) await queueSyncEvent(event(id));
    bridge.handle("sync_ai_usage", () => ({ accepted_event_ids: ["a"], duplicate_event_ids: ["b"] }));
    expect(await flushSyncQueue("13800000009")).toEqual({ taken: 3, remaining: 1 });
    const [left] = await readSyncQueue();
    expect(left).toMatchObject({ eventId: "c", attempts: 1, nextAt: Date.now() + 30_000 });

    vi.setSystemTime(left.nextAt);
    bridge.fail("sync_ai_usage", "AI 网关请求超时");
    expect(await flushSyncQueue("13800000009")).toEqual({ taken: 1, remaining: 1 });
    expect((await readSyncQueue())[0]).toMatchObject({ attempts: 2, nextAt: Date.now() + 60_000 });
  });

  it("sends nothing while not signed in and pushes the due events back", async () => {
    await queueSyncEvent(event("a"));
    expect(await flushSyncQueue("")).toEqual({ taken: 1, remaining: 1 });
    expect(bridge.names).not.toContain("sync_ai_usage");
    expect((await readSyncQueue())[0]).toMatchObject({ attempts: 1, nextAt: Date.now() + 30_000 });
  });

  it("holds at most 1,000 events, dropping the smallest ids, which may be the one just queued", async () => {
    for (let i = 0; i < 1000; i++) await queueSyncEvent(event(`e${String(i + 1).padStart(4, "0")}`));
    await queueSyncEvent(event("e0000"));
    let ids = (await readSyncQueue()).map((entry) => entry.eventId);
    expect(ids).toHaveLength(1000);
    expect(ids[0]).toBe("e0001");
    await queueSyncEvent(event("e9999"));
    ids = (await readSyncQueue()).map((entry) => entry.eventId);
    expect(ids).toHaveLength(1000);
    expect(ids[0]).toBe("e0002");
    expect(ids.at(-1)).toBe("e9999");
  });
});
