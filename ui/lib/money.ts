// Money is integer cents everywhere; these are the only conversions to and from text.
// formatMoneyInput is what cells copy and edit, so its output must read back through
// parseMoneyCents to the same amount.

export const MONEY_TEXT_ERROR = "金额最多保留两位小数";

const MONEY_TEXT = /^(\d+)(?:\.(\d{1,2}))?$/;

/** Cents of a typed amount; undefined for a blank text. Throws MONEY_TEXT_ERROR otherwise. */
export function parseMoneyCents(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const match = MONEY_TEXT.exec(trimmed);
  if (!match) throw new Error(MONEY_TEXT_ERROR);
  const cents = BigInt(match[1]) * 100n + BigInt((match[2] ?? "").padEnd(2, "0"));
  // A number of cents past 2^53 would silently change on the way to a JS number.
  if (cents > BigInt(Number.MAX_SAFE_INTEGER)) throw new Error(MONEY_TEXT_ERROR);
  return Number(cents);
}

type Cents = number | bigint | null | undefined;

function centsText(cents: number | bigint): string {
  // Whole cents are written exactly, however large; a fraction of a cent rounds to the cent.
  if (typeof cents === "number" && !Number.isInteger(cents)) return (cents / 100).toFixed(2);
  const value = BigInt(cents);
  const negative = value < 0n;
  const magnitude = negative ? -value : value;
  const whole = magnitude / 100n;
  const fraction = (magnitude % 100n).toString().padStart(2, "0");
  return `${negative ? "-" : ""}${whole}.${fraction}`;
}

/** Text for editing and copying: two decimals, a trailing ".00" dropped; empty for no amount. */
export function formatMoneyInput(cents: Cents): string {
  if (cents === null || cents === undefined) return "";
  const text = centsText(cents);
  return text.endsWith(".00") ? text.slice(0, -3) : text;
}

/** Text shown in cells and totals. */
export function formatMoneyDisplay(cents: Cents): string {
  if (cents === null || cents === undefined) return "未设置";
  return `¥${centsText(cents)}`;
}
