// Where AI usage lives on this computer: the summary in the web view's indexed database
// "velto-ai-usage" (store "usage", key "summary"), and the queue of own-key usage events waiting
// to reach the control center (store "sync"). Every operation opens the database, runs one
// transaction and closes it. Changes of the summary are chained behind the first load, in order.

import { invokeCommand } from "../lib/bridge";
import { readStoredJson } from "../lib/storage";
import {
  addAiUsageRecord,
  aiUsageSyncEvent,
  emptyAiUsageSummary,
  normalizeAiUsageRecord,
  normalizeAiUsageSummary,
  type AiUsageRecord,
  type AiUsageSummary,
  type AiUsageSyncEvent,
} from "./ai_usage";

export const AI_USAGE_DB = "velto-ai-usage";
const DB_VERSION = 2;
const USAGE_STORE = "usage";
const SYNC_STORE = "sync";
const SUMMARY_KEY = "summary";
export const LEGACY_USAGE_KEY = "velto_ai_usage_v1";

export const USAGE_READ_FAILED = "AI 用量缓存读取失败；请勿清理应用数据，旧缓存仍保留。";
export const USAGE_SAVE_FAILED = "AI 用量缓存保存失败；本次正文仍在内存，可先导出表格保存。";
export const USAGE_CLEARED = "AI 用量缓存已清空。";

export const SYNC_QUEUE_LIMIT = 1000;
const SYNC_BATCH = 50;
const RETRY_BASE_MS = 30_000;
const RETRY_CAP_MS = 21_600_000;

export interface SyncQueueEntry {
  eventId: string;
  attempts: number;
  nextAt: number;
  payload: AiUsageSyncEvent;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("indexedDB request failed"));
  });
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(AI_USAGE_DB, DB_VERSION);
    open.onupgradeneeded = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains(USAGE_STORE)) db.createObjectStore(USAGE_STORE);
      if (!db.objectStoreNames.contains(SYNC_STORE)) db.createObjectStore(SYNC_STORE, { keyPath: "eventId" });
    };
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error ?? new Error("indexedDB open failed"));
    open.onblocked = () => reject(new Error("indexedDB open blocked"));
  });
}

// Opens the database, runs `work` in one transaction over `stores`, waits for it to commit and
// closes the database.
async function inTransaction<T>(
  stores: string[],
  mode: IDBTransactionMode,
  work: (transaction: IDBTransaction) => Promise<T>,
): Promise<T> {
  const db = await openDatabase();
  try {
    const transaction = db.transaction(stores, mode);
    const done = new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onabort = () => reject(transaction.error ?? new Error("indexedDB transaction aborted"));
      transaction.onerror = () => reject(transaction.error ?? new Error("indexedDB transaction failed"));
    });
    const result = await work(transaction);
    await done;
    return result;
  } finally {
    db.close();
  }
}

function readSummary(): Promise<unknown> {
  return inTransaction([USAGE_STORE], "readonly", (t) => request(t.objectStore(USAGE_STORE).get(SUMMARY_KEY)));
}

function writeSummary(summary: AiUsageSummary): Promise<void> {
  return inTransaction([USAGE_STORE], "readwrite", async (t) => {
    await request(t.objectStore(USAGE_STORE).put(summary, SUMMARY_KEY));
  });
}

function removeLegacyCopy(): void {
  try {
    window.localStorage.removeItem(LEGACY_USAGE_KEY);
  } catch {
    // Storage unavailable: nothing to remove.
  }
}

// ---------------------------------------------------------------------------------------------
// Sync queue

// Queues an event, replacing one with the same id; beyond the limit the smallest ids go, which
// may be the one just queued. One transaction.
export function queueSyncEvent(event: AiUsageSyncEvent): Promise<void> {
  return inTransaction([SYNC_STORE], "readwrite", async (t) => {
    const store = t.objectStore(SYNC_STORE);
    await request(
      store.put({ eventId: event.eventId, attempts: 0, nextAt: 0, payload: event } satisfies SyncQueueEntry),
    );
    const keys = await request(store.getAllKeys());
    const surplus = keys.length - SYNC_QUEUE_LIMIT;
    for (const key of keys.slice(0, Math.max(0, surplus))) await request(store.delete(key));
  });
}

export function readSyncQueue(): Promise<SyncQueueEntry[]> {
  return inTransaction([SYNC_STORE], "readonly", (t) => request(t.objectStore(SYNC_STORE).getAll()));
}

// 30 s after the first failure, doubling, at most 7,680 s from the ninth failure on.
export function retryDelayMs(attempts: number): number {
  return Math.min(RETRY_CAP_MS, RETRY_BASE_MS * 2 ** Math.min(attempts, 8));
}

export interface FlushResult {
  taken: number;
  remaining: number;
}

// Sends the due events (at most 50) with the signed-in phone; accepted and duplicate ones leave
// the queue, the rest wait longer. Not signed in: nothing is sent, and the batch waits longer.
export async function flushSyncQueue(phone: string, now: () => number = Date.now): Promise<FlushResult> {
  const entries = await readSyncQueue();
  const batch = entries.filter((entry) => entry.nextAt <= now()).slice(0, SYNC_BATCH);
  if (batch.length === 0) return { taken: 0, remaining: entries.length };
  let settled = new Set<string>();
  if (phone) {
    try {
      const answer = await invokeCommand("sync_ai_usage", { phone, events: batch.map((entry) => entry.payload) });
      settled = new Set([...idList(answer?.accepted_event_ids), ...idList(answer?.duplicate_event_ids)]);
    } catch {
      settled = new Set();
    }
  }
  const at = now();
  const remaining = await inTransaction([SYNC_STORE], "readwrite", async (t) => {
    const store = t.objectStore(SYNC_STORE);
    for (const entry of batch) {
      if (settled.has(entry.eventId)) {
        await request(store.delete(entry.eventId));
      } else {
        await request(store.put({ ...entry, attempts: entry.attempts + 1, nextAt: at + retryDelayMs(entry.attempts) }));
      }
    }
    return request(store.count());
  });
  return { taken: batch.length, remaining };
}

function idList(value: unknown): string[] {
  return Array.isArray(value) ? value.map((id) => String(id)) : [];
}

// ---------------------------------------------------------------------------------------------
// The store of one run

export interface AiUsageStoreOptions {
  onMessage: (message: string) => void;
  // The phone the queue is sent with; empty when not signed in to the gateway.
  syncPhone: () => string;
}

export class AiUsageStore {
  private summary: AiUsageSummary = emptyAiUsageSummary();
  private listeners = new Set<() => void>();
  private chain: Promise<void> = Promise.resolve();
  private loadStarted = false;
  // After a failed read the stored summary is left alone for the rest of the run.
  private writable = true;
  private latestRecord: AiUsageRecord | null = null;

  constructor(private readonly options: AiUsageStoreOptions) {}

  get current(): AiUsageSummary {
    return this.summary;
  }

  // The record recorded last in this run, else the newest stored one once loaded.
  get latest(): AiUsageRecord | null {
    return this.latestRecord;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AiUsageSummary => this.summary;

  private set(summary: AiUsageSummary, latest: AiUsageRecord | null) {
    this.summary = summary;
    this.latestRecord = latest;
    for (const listener of this.listeners) listener();
  }

  // Reads the stored summary once per run; later changes wait for it.
  load(): Promise<void> {
    if (this.loadStarted) return this.chain;
    this.loadStarted = true;
    const legacy = readStoredJson(LEGACY_USAGE_KEY, null);
    this.set(legacy === null ? emptyAiUsageSummary() : normalizeAiUsageSummary(legacy), null);
    this.chain = (async () => {
      try {
        const stored = await readSummary();
        if (stored !== undefined && stored !== null) {
          const summary = normalizeAiUsageSummary(stored);
          this.set(summary, summary.recent[0] ?? null);
        } else {
          await writeSummary(this.summary);
          this.set(this.summary, this.summary.recent[0] ?? null);
        }
        removeLegacyCopy();
      } catch {
        this.writable = false;
        this.options.onMessage(USAGE_READ_FAILED);
      }
    })();
    return this.chain;
  }

  private change(
    apply: (summary: AiUsageSummary) => AiUsageSummary,
    latest: (summary: AiUsageSummary) => AiUsageRecord | null,
  ) {
    const step = this.chain.then(async () => {
      const next = apply(this.summary);
      this.set(next, latest(next));
      if (!this.writable) return true;
      try {
        await writeSummary(next);
        removeLegacyCopy();
        return true;
      } catch {
        this.options.onMessage(USAGE_SAVE_FAILED);
        return false;
      }
    });
    this.chain = step.then(() => undefined);
    return step;
  }

  // Adds one record; an own-key record also queues its event and sends what is due.
  async record(value: AiUsageRecord): Promise<void> {
    const record = normalizeAiUsageRecord(value);
    if (!record) return;
    if (!this.loadStarted) void this.load();
    await this.change(
      (summary) => addAiUsageRecord(summary, record),
      () => record,
    );
    if (record.mode !== "byok") return;
    const event = aiUsageSyncEvent(record);
    try {
      await queueSyncEvent(event);
      await flushSyncQueue(this.options.syncPhone());
    } catch {
      // Statistics only: a failed queue or send never touches recognition.
    }
  }

  // Empties the summary; queued events stay. False when the emptied summary could not be saved.
  async clear(): Promise<boolean> {
    const saved = await this.change(
      () => emptyAiUsageSummary(),
      () => null,
    );
    if (saved) this.options.onMessage(USAGE_CLEARED);
    return saved;
  }

  flush(): Promise<FlushResult> {
    return flushSyncQueue(this.options.syncPhone());
  }
}
