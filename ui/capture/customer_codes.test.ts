import {
  type CodeRule,
  assignMissingCodes,
  codeAtIndex,
  codeConflict,
  codePreview,
  defaultCodeRule,
  nextFreeCode,
  normaliseCodeRule,
} from "./customer_codes";

const letterRule = (start: string): CodeRule => ({ segments: [{ kind: "letter", start, separator: "" }] });

describe("code at index", () => {
  it.each<[string, CodeRule, number, string]>([
    ["default rule, first", defaultCodeRule(), 0, "A01"],
    ["default rule, index 98", defaultCodeRule(), 98, "A99"],
    ["default rule grows past its digits", defaultCodeRule(), 99, "A100"],
    ["letters from Z roll over to AA", letterRule("Z"), 1, "AA"],
    ["letters from AZ roll over to BA", letterRule("AZ"), 1, "BA"],
    ["letters from ZZ roll over to AAA", letterRule("ZZ"), 1, "AAA"],
    [
      "separators join a segment to the next; the last one is unused",
      {
        segments: [
          { kind: "text", value: "KH", separator: "-" },
          { kind: "letter", start: "B", separator: "_" },
          { kind: "number", start: 5, digits: 3, step: 10, separator: "/" },
        ],
      },
      2,
      "KH-D_025",
    ],
    [
      "broken numbers fall back to start 1, step 1, one digit",
      { segments: [{ kind: "number", start: Number.NaN, digits: Number.NaN, step: -3, separator: "" }] },
      4,
      "5",
    ],
    [
      "surrounding spaces are trimmed",
      {
        segments: [
          { kind: "text", value: " X", separator: " " },
          { kind: "number", start: 1, digits: 1, step: 1, separator: "" },
        ],
      },
      0,
      "X 1",
    ],
  ])("%s", (_name, rule, index, want) => {
    expect(codeAtIndex(rule, index)).toBe(want);
  });

  it("uses only the first six segments", () => {
    const segments = Array.from({ length: 8 }, (_, k) => ({ kind: "text" as const, value: String(k), separator: "" }));
    expect(codeAtIndex({ segments }, 0)).toBe("012345");
  });

  it("previews the first eight codes", () => {
    expect(codePreview(defaultCodeRule())).toEqual(["A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08"]);
  });
});

describe("normalise a stored rule", () => {
  it.each<[string, unknown, CodeRule]>([
    ["missing rule", null, defaultCodeRule()],
    ["no segments", { segments: [] }, defaultCodeRule()],
    ["only an empty text segment", { segments: [{ kind: "text", value: "" }] }, defaultCodeRule()],
    ["a letter start typed in lower case", { segments: [{ kind: "letter", start: "ab" }] }, letterRule("AB")],
    ["an empty letter start", { segments: [{ kind: "letter", start: "" }] }, letterRule("A")],
    [
      "numbers keep their integer parts and clamp the digits",
      { segments: [{ kind: "number", start: 3.7, digits: 20, step: 0, separator: 5 }] },
      { segments: [{ kind: "number", start: 3, digits: 12, step: 1, separator: "" }] },
    ],
    [
      "an unknown kind becomes text",
      { segments: [{ kind: "emoji", value: "K", separator: "-" }] },
      { segments: [{ kind: "text", value: "K", separator: "-" }] },
    ],
  ])("%s", (_name, raw, want) => {
    expect(normaliseCodeRule(raw)).toEqual(want);
  });
});

describe("free codes and conflicts", () => {
  const entry = (id: string, customerCode: string, createdAt = 1) => ({ id, customerCode, createdAt });

  it("skips codes in use, compared trimmed and lower-cased", () => {
    expect(nextFreeCode([entry("a", " a01 "), entry("b", "A02")], defaultCodeRule())).toBe("A03");
  });

  it("hands out no code when every code of the rule is taken", () => {
    const fixed: CodeRule = { segments: [{ kind: "text", value: "VIP", separator: "" }] };
    expect(nextFreeCode([entry("a", "vip")], fixed)).toBe("");
    const list = [entry("a", "VIP"), entry("b", "")];
    expect(assignMissingCodes(list, fixed)).toBe(list);
  });

  it.each([
    ["another entry's code, typed in lower case with spaces", " a01 ", "b", true],
    ["the entry's own code in another case", " a01 ", "a", false],
    ["an empty code", "  ", "b", false],
    ["an unused code", "A09", "b", false],
  ])("%s", (_name, code, ownId, want) => {
    expect(codeConflict([entry("a", "A01"), entry("b", "A02")], code, ownId)).toBe(want);
  });

  it("numbers uncoded entries oldest first, ties by id, around the codes in use", () => {
    const list = [
      entry("z", "", 5),
      entry("b", "", 5),
      entry("x", "A01", 9),
      entry("a", "  ", 7),
      entry("c", "", Number.NaN),
    ];
    expect(assignMissingCodes(list, defaultCodeRule()).map((e) => [e.id, e.customerCode])).toEqual([
      ["z", "A04"],
      ["b", "A03"],
      ["x", "A01"],
      ["a", "A05"],
      ["c", "A02"],
    ]);
  });

  it("returns the same list when every entry has a code", () => {
    const list = [entry("a", "A01")];
    expect(assignMissingCodes(list, defaultCodeRule())).toBe(list);
  });
});
