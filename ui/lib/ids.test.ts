import { newId } from "./ids";

afterEach(() => vi.unstubAllGlobals());

describe("newId", () => {
  it("gives a lower-case version-4 UUID when the web view offers one", () => {
    const id = newId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newId()).not.toBe(id);
  });

  it("gives distinct version-4 UUIDs across many draws of random bytes", () => {
    const ids = Array.from({ length: 1000 }, newId);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("falls back to base-36 time and random digits without the secure UUID function", () => {
    vi.stubGlobal("crypto", {});
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const first = newId();
    const second = newId();
    vi.restoreAllMocks();
    const stamp = (1_700_000_000_000).toString(36);
    expect(first).toMatch(new RegExp(`^${stamp}-[0-9a-z]{6,}$`));
    expect(second.split("-")[0]).toBe(first.split("-")[0]);
    expect(second).not.toBe(first);
  });
});
