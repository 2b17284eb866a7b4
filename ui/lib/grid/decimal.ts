// Exact decimal numbers as a scaled BigInt: value = units / 10^scale. Fill series and status-bar
// sums work on these so that 0.1 + 0.2 is 0.3 and large sums keep every digit.

export interface Decimal {
  units: bigint;
  scale: number;
}

const PLAIN_DECIMAL = /^(-?)(\d+)(?:\.(\d+))?$/;

/** Reads "-12.50"-style text (optional minus, digits, optional point and digits). */
export function parseDecimal(text: string): Decimal | null {
  const match = PLAIN_DECIMAL.exec(text);
  if (!match) return null;
  const fraction = match[3] ?? "";
  const units = BigInt(match[2] + fraction);
  return { units: match[1] === "-" ? -units : units, scale: fraction.length };
}

const POWERS = Array.from({ length: 32 }, (_, exponent) => 10n ** BigInt(exponent));

export function pow10(exponent: number): bigint {
  return POWERS[exponent] ?? 10n ** BigInt(exponent);
}

export function rescale(value: Decimal, scale: number): bigint {
  return value.units * pow10(scale - value.scale);
}

function floorDiv(numerator: bigint, denominator: bigint): bigint {
  const quotient = numerator / denominator;
  const remainder = numerator % denominator;
  return remainder !== 0n && (remainder < 0n) !== (denominator < 0n) ? quotient - 1n : quotient;
}

/** numerator / denominator rounded to an integer, halves towards +infinity. */
export function divideRoundHalfUp(numerator: bigint, denominator: bigint): bigint {
  if (denominator < 0n) return divideRoundHalfUp(-numerator, -denominator);
  return floorDiv(2n * numerator + denominator, 2n * denominator);
}

/** numerator / denominator rounded to an integer, halves away from zero. */
export function divideRoundHalfAway(numerator: bigint, denominator: bigint): bigint {
  if (denominator < 0n) return divideRoundHalfAway(-numerator, -denominator);
  const negative = numerator < 0n;
  const magnitude = negative ? -numerator : numerator;
  const rounded = (2n * magnitude + denominator) / (2n * denominator);
  return negative ? -rounded : rounded;
}

/** Shortest text: no trailing zeros after the point, no point for whole numbers, never "-0". */
export function formatDecimal(units: bigint, scale: number, groupThousands = false): string {
  const negative = units < 0n;
  const digits = (negative ? -units : units).toString().padStart(scale + 1, "0");
  let whole = digits.slice(0, digits.length - scale);
  const fraction = digits.slice(digits.length - scale).replace(/0+$/, "");
  if (groupThousands) whole = whole.replace(/\B(?=(\d{3})+$)/g, ",");
  const body = fraction ? `${whole}.${fraction}` : whole;
  return negative && /[1-9]/.test(digits) ? `-${body}` : body;
}
