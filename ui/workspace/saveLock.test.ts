import { createSaveLock } from "./saveLock";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("createSaveLock", () => {
  it("runs operations one at a time in the order asked for, past a failure", async () => {
    const lock = createSaveLock();
    const events: string[] = [];
    const first = deferred<string>();
    const a = lock.run(async () => {
      events.push("a start");
      return first.promise;
    });
    const b = lock.run(async () => {
      events.push("b start");
      throw new Error("b failed");
    });
    const c = lock.run(async () => {
      events.push("c start");
      return "c";
    });
    await Promise.resolve();
    expect(events).toEqual(["a start"]);
    first.reject(new Error("a failed"));
    await expect(a).rejects.toThrow("a failed");
    await expect(b).rejects.toThrow("b failed");
    await expect(c).resolves.toBe("c");
    expect(events).toEqual(["a start", "b start", "c start"]);
  });
});
