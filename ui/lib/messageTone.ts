// Whether a status message reports a failure, by the fixed wording of the system's failure texts.

const FAILURE_PATTERNS: readonly RegExp[] = [
  /失败(?:[：:，,。；;！!）)]|$)/,
  /无法/,
  /不能为空/,
  /请先/,
  /不存在/,
  /不正确/,
];

export function messageTone(message: string): "error" | "info" {
  const text = message.trim();
  if (!text) return "info";
  return FAILURE_PATTERNS.some((pattern) => pattern.test(text)) ? "error" : "info";
}
