// Pictures of image and logo elements. Web and data addresses are used as they are; a managed
// path is read once through the back end and kept. One request per path runs at a time, and a
// path that failed or answered nothing is not asked again until the cache is emptied.

import { templateAssetDataUrl } from "./templateCommands";

type Entry = { state: "loading"; promise: Promise<string | null> } | { state: "ready"; url: string } | { state: "failed" };

export type PictureReader = (path: string) => Promise<string>;

export class PictureCache {
  private entries = new Map<string, Entry>();
  private listeners = new Set<() => void>();
  private generation = 0;

  constructor(private readonly read: PictureReader = templateAssetDataUrl) {}

  static isDirect(reference: string): boolean {
    return /^(https?|data):/i.test(reference);
  }

  // The address to show now: the reference itself, the cached data URL, or null (none yet or failed).
  peek(reference: string): string | null {
    if (reference === "") return null;
    if (PictureCache.isDirect(reference)) return reference;
    const entry = this.entries.get(reference);
    return entry?.state === "ready" ? entry.url : null;
  }

  // Resolves a managed path, at most once until the cache is emptied.
  resolve(reference: string): Promise<string | null> {
    if (reference === "") return Promise.resolve(null);
    if (PictureCache.isDirect(reference)) return Promise.resolve(reference);
    const entry = this.entries.get(reference);
    if (entry?.state === "ready") return Promise.resolve(entry.url);
    if (entry?.state === "failed") return Promise.resolve(null);
    if (entry?.state === "loading") return entry.promise;
    const generation = this.generation;
    const promise = this.read(reference).then(
      (url) => (typeof url === "string" && url !== "" ? url : null),
      () => null,
    );
    this.entries.set(reference, { state: "loading", promise });
    void promise.then((url) => {
      if (generation !== this.generation) return;
      this.entries.set(reference, url === null ? { state: "failed" } : { state: "ready", url });
      for (const listener of this.listeners) listener();
    });
    return promise;
  }

  clear(): void {
    this.generation += 1;
    this.entries.clear();
    for (const listener of this.listeners) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

// The interface's one cache, living as long as the interface.
export const templatePictures = new PictureCache();
