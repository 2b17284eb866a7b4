import { describeError } from "./errors";

describe("describeError", () => {
  it.each<[string, unknown, string]>([
    ["a bare code", "device_credential_upgrade_required", "登录凭据已升级，请重新登录一次。"],
    ["a code between other words", "登录失败：account_not_found (404)", "账号未注册，请先注册。"],
    ["the upper-case form of a code", "UNAUTHORIZED", "UNAUTHORIZED"],
    ["two codes, table order decides", "account_not_found unauthorized", "登录状态已失效，请重新登录。"],
    [
      "an error object about the missing AI key",
      new Error("API Key 不存在，请在 AI 设置中重新输入并保存到本机，或仅本次使用。"),
      "API Key 不存在，请重新保存。",
    ],
    ["a sentence without a code", "无法保存识别结果", "无法保存识别结果"],
    ["an empty text", "", ""],
    ["the shell refusal", new Error("此操作需要在桌面应用中完成。"), "此操作需要在桌面应用中完成。"],
    ["a value that is not text", 404, "404"],
    ["a DOMException", new DOMException("quota", "QuotaExceededError"), "quota"],
    ["a wrapped message mapped again", new Error("AI 识别：API Key 不存在，请重新保存。"), "API Key 不存在，请重新保存。"],
  ])("%s", (_name, error, want) => {
    expect(describeError(error)).toBe(want);
  });

  it("leaves the fixed messages unchanged on a second pass", () => {
    for (const code of ["unauthorized", "account_already_exists", "security_pin_incorrect", "account_not_found"]) {
      const once = describeError(code);
      expect(describeError(`前缀：${once}`)).toBe(`前缀：${once}`);
    }
  });
});
