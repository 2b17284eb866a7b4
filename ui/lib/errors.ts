// The text shown for a failure: command errors arrive as finished sentences and are shown as they
// are, except those that carry one of a few bare codes, which get a fixed Chinese sentence.

const ERROR_CODE_MESSAGES: ReadonlyArray<readonly [fragment: string, message: string]> = [
  ["unauthorized", "登录状态已失效，请重新登录。"],
  ["account_already_exists", "该手机号已开通寄单匣，请直接登录。"],
  ["security_pin_incorrect", "安全码不正确。"],
  ["account_not_found", "账号未注册，请先注册。"],
  ["device_credential_upgrade_required", "登录凭据已升级，请重新登录一次。"],
  ["API Key 不存在", "API Key 不存在，请重新保存。"],
];

// Error objects of every kind, DOMException included, which not every web view derives from Error.
function isErrorObject(value: unknown): value is { message: string } {
  return (
    value instanceof Error ||
    (typeof value === "object" && value !== null && typeof (value as { message?: unknown }).message === "string")
  );
}

// The failure's own text, unmapped: for screens that show the back end's sentences as they come.
export function errorText(error: unknown): string {
  return isErrorObject(error) ? error.message : String(error);
}

// The first row whose fragment occurs anywhere in the text (case-sensitive) replaces the whole text.
export function describeError(error: unknown): string {
  const text = errorText(error);
  for (const [fragment, message] of ERROR_CODE_MESSAGES) {
    if (text.includes(fragment)) return message;
  }
  return text;
}
