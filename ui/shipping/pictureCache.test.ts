import { describe, expect, it, vi } from "vitest";
import { PictureCache } from "./pictureCache";

describe("the picture cache", () => {
  it("uses web and data addresses as they are, without asking", async () => {
    const read = vi.fn(async () => "data:x");
    const cache = new PictureCache(read);
    for (const reference of ["https://a/b.png", "HTTP://a", "data:image/png;base64,AA"]) {
      expect(cache.peek(reference)).toBe(reference);
      expect(await cache.resolve(reference)).toBe(reference);
    }
    expect(cache.peek("")).toBeNull();
    expect(read).not.toHaveBeenCalled();
  });

  it("asks once per path, also while a request runs, and keeps the answer", async () => {
    let answer!: (url: string) => void;
    const read = vi.fn(() => new Promise<string>((resolve) => (answer = resolve)));
    const cache = new PictureCache(read);
    const first = cache.resolve("/data/a.png");
    const second = cache.resolve("/data/a.png");
    expect(cache.peek("/data/a.png")).toBeNull();
    answer("data:image/png;base64,QQ");
    expect(await first).toBe("data:image/png;base64,QQ");
    expect(await second).toBe("data:image/png;base64,QQ");
    expect(cache.peek("/data/a.png")).toBe("data:image/png;base64,QQ");
    await cache.resolve("/data/a.png");
    expect(read).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an empty answer", () => Promise.resolve("")],
    ["a failure", () => Promise.reject(new Error("该图片不在模板图片目录内，已拒绝读取"))],
  ])("does not ask again after %s until emptied", async (_name, reader) => {
    const read = vi.fn(reader);
    const cache = new PictureCache(read);
    expect(await cache.resolve("/p")).toBeNull();
    await Promise.resolve();
    expect(await cache.resolve("/p")).toBeNull();
    expect(read).toHaveBeenCalledTimes(1);
    cache.clear();
    await cache.resolve("/p");
    expect(read).toHaveBeenCalledTimes(2);
  });
});
