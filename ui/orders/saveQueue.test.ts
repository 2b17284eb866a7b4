import { describe, expect, it, vi } from "vitest";
import { createSaveQueue } from "./saveQueue";

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("save queue", () => {
  it("starts each store after the one before has finished, also after a failure", async () => {
    const events: string[] = [];
    const onError = vi.fn((error: unknown) => events.push(`error ${String(error)}`));
    const queue = createSaveQueue(onError);
    const first = deferred();
    const second = deferred();
    void queue.enqueue(() => {
      events.push("start 1");
      return first.promise;
    });
    void queue.enqueue(() => {
      events.push("start 2");
      return second.promise;
    });
    const third = queue.enqueue(async () => {
      events.push("start 3");
    });
    await Promise.resolve();
    expect(events).toEqual(["start 1"]);
    first.reject("订单已更新，请刷新后重新编辑");
    await vi.waitFor(() => expect(events).toContain("start 2"));
    expect(events).toEqual(["start 1", "error 订单已更新，请刷新后重新编辑", "start 2"]);
    second.resolve();
    await third;
    expect(events).toEqual(["start 1", "error 订单已更新，请刷新后重新编辑", "start 2", "start 3"]);
  });

  it("drains only when every queued store has finished", async () => {
    const queue = createSaveQueue(() => {});
    const slow = deferred();
    void queue.enqueue(() => slow.promise);
    let drained = false;
    void queue.drained().then(() => (drained = true));
    await Promise.resolve();
    expect(drained).toBe(false);
    slow.resolve();
    await vi.waitFor(() => expect(drained).toBe(true));
  });
});
