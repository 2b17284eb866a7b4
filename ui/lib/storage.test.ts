import { readStoredJson, writeStoredJson } from "./storage";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("readStoredJson", () => {
  it.each([
    ["a missing key", null, "fb"],
    ["an empty value", "", "fb"],
    ["text that is not JSON", "{oops", "fb"],
    ["a JSON string", '"data"', "data"],
    ["a JSON number", "1", 1],
    ["JSON true", "true", true],
    ["JSON null", "null", null],
  ])("gives the right value for %s", (_name, stored, want) => {
    if (stored !== null) localStorage.setItem("k", stored);
    expect(readStoredJson("k", "fb")).toEqual(want);
  });

  it("returns objects as stored, unknown fields included", () => {
    localStorage.setItem("k", '{"a":1,"extra":[2]}');
    expect(readStoredJson("k", {})).toEqual({ a: 1, extra: [2] });
  });

  it("gives the fallback when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readStoredJson("k", 7)).toBe(7);
  });
});

describe("writeStoredJson", () => {
  it("stores JSON text that reads back", () => {
    writeStoredJson("k", { section: "data", n: [1, 2] });
    expect(localStorage.getItem("k")).toBe('{"section":"data","n":[1,2]}');
    writeStoredJson("s", "data");
    expect(localStorage.getItem("s")).toBe('"data"');
  });

  it("passes a failed write on to the caller", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeStoredJson("k", 1)).toThrow("full");
  });
});
