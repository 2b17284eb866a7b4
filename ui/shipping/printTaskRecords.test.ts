import { describe, expect, it } from "vitest";
import { maskedErrorText, pagerOf } from "./printTaskRecords";

describe("the panel's error text", () => {
  it.each([
    ["token=abc secret=def appsecret=ghi", "token=*** secret=*** appsecret=***"],
    ["TOKEN=abc&x=1 Secret=def", "TOKEN=*** Secret=***"],
    ["access_token=abc 继续", "access_token=*** 继续"],
    ["token= 空值不动", "token= 空值不动"],
    ["", "未知错误"],
  ])("masks %j as %j", (input, expected) => {
    expect(maskedErrorText(new Error(input))).toBe(expected);
  });

  it("masks before cutting, so a cut never leaves part of a secret", () => {
    const text = `${"甲".repeat(195)}token=abcdefgh`;
    expect(maskedErrorText(text)).toBe(`${"甲".repeat(195)}token`);
    expect(maskedErrorText(text).length).toBe(200);
  });

  it("takes the text form of values that are not errors", () => {
    expect(maskedErrorText("secret=1")).toBe("secret=***");
    expect(maskedErrorText(undefined)).toBe("未知错误");
  });
});

describe("the pager", () => {
  it.each([
    [0, 0, { page: 1, pages: 1, hasPrevious: false, hasNext: false }],
    [0, 50, { page: 1, pages: 1, hasPrevious: false, hasNext: false }],
    [0, 51, { page: 1, pages: 2, hasPrevious: false, hasNext: true }],
    [50, 51, { page: 2, pages: 2, hasPrevious: true, hasNext: false }],
  ])("at offset %d of %d", (offset, total, expected) => {
    expect(pagerOf(offset, total)).toEqual(expected);
  });
});
