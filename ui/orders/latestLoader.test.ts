import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { latestLoader } from "./latestLoader";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("latest-only loads", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends one request for changes within the delay", async () => {
    const fetch = vi.fn((args: string) => Promise.resolve(args));
    const onResult = vi.fn();
    const loader = latestLoader(fetch, { onResult, onError: vi.fn() });
    loader.request("a");
    await vi.advanceTimersByTimeAsync(100);
    loader.request("b");
    await vi.advanceTimersByTimeAsync(119);
    expect(fetch).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch).toHaveBeenCalledWith("b", expect.any(Function));
    expect(onResult).toHaveBeenCalledWith("b");
  });

  it("drops a slow earlier answer and its error", async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const fetch = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const onResult = vi.fn();
    const onError = vi.fn();
    const loader = latestLoader<string, string>(fetch, { onResult, onError });
    loader.request("a");
    await vi.advanceTimersByTimeAsync(120);
    loader.request("b");
    await vi.advanceTimersByTimeAsync(120);
    second.resolve("b");
    await vi.advanceTimersByTimeAsync(0);
    first.resolve("a");
    await vi.advanceTimersByTimeAsync(0);
    expect(onResult.mock.calls).toEqual([["b"]]);

    const third = deferred<string>();
    const fourth = deferred<string>();
    fetch.mockReturnValueOnce(third.promise).mockReturnValueOnce(fourth.promise);
    loader.request("c");
    await vi.advanceTimersByTimeAsync(120);
    loader.request("d");
    await vi.advanceTimersByTimeAsync(120);
    third.reject(new Error("慢"));
    fourth.reject(new Error("新"));
    await vi.advanceTimersByTimeAsync(0);
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][0]).toEqual(new Error("新"));
  });

  it("tells a fetch its request is stale once a later one or a cancel comes", async () => {
    const asked: Array<() => boolean> = [];
    const fetch = vi.fn((_args: string, isLatest: () => boolean) => {
      asked.push(isLatest);
      return new Promise<string>(() => {});
    });
    const loader = latestLoader(fetch, { onResult: vi.fn(), onError: vi.fn() });
    loader.request("a");
    await vi.advanceTimersByTimeAsync(120);
    expect(asked[0]()).toBe(true);
    loader.request("b");
    expect(asked[0]()).toBe(false);
    await vi.advanceTimersByTimeAsync(120);
    expect(asked[1]()).toBe(true);
    loader.cancel();
    expect(asked[1]()).toBe(false);
  });

  it("answers nothing after cancel", async () => {
    const fetch = vi.fn(() => Promise.resolve("x"));
    const onResult = vi.fn();
    const loader = latestLoader(fetch, { onResult, onError: vi.fn() });
    loader.request(undefined);
    loader.cancel();
    await vi.advanceTimersByTimeAsync(500);
    expect(fetch).not.toHaveBeenCalled();
    expect(onResult).not.toHaveBeenCalled();
  });
});
