// Count, sums and averages of the selected cells for the status bar. Numbers with a unit group by
// unit; weights are turned into grams first so that 斤 and g add up.

import { type Decimal, divideRoundHalfAway, divideRoundHalfUp, formatDecimal, parseDecimal, pow10, rescale } from "./decimal";

export interface MeasuredNumber {
  value: Decimal;
  /** "克" for every weight unit, else the unit as written ("" for a plain number). */
  unit: string;
}

const GRAMS_PER_UNIT: Readonly<Record<string, bigint>> = {
  g: 1n,
  克: 1n,
  斤: 500n,
  kg: 1000n,
  千克: 1000n,
  公斤: 1000n,
  吨: 1000000n,
};

const MEASURED = /^(-?\d+(?:\.\d+)?)\s*([^\d\s.,，]*)$/u;
const MAX_DIGITS = 9;

export function parseMeasuredNumber(text: string): MeasuredNumber | null {
  const match = MEASURED.exec(text.trim());
  if (!match) return null;
  const value = parseDecimal(match[1])!;
  if (match[1].replace(/[-.]/g, "").length > MAX_DIGITS) return null;
  const unit = match[2];
  const grams = Object.hasOwn(GRAMS_PER_UNIT, unit) ? GRAMS_PER_UNIT[unit] : undefined;
  if (grams === undefined) return { value, unit };
  return { value: { units: value.units * grams, scale: value.scale }, unit: "克" };
}

export interface UnitTotal {
  unit: string;
  sum: string;
  average: string;
}

export interface StatusSummary {
  count: number;
  groups: UnitTotal[];
}

const SUM_SCALE = MAX_DIGITS;
const ROUND_SCALE = 6;
const SHOWN_SCALE = 3;

// Rounded to 6 decimals first, then shown with thousands groups and at most 3 decimals.
function formatStatusNumber(units6: bigint): string {
  return formatDecimal(divideRoundHalfAway(units6, pow10(ROUND_SCALE - SHOWN_SCALE)), SHOWN_SCALE, true);
}

/** Every text counts; those that read as measured numbers also add to their unit's group. */
export function summarizeTexts(texts: Iterable<string>): StatusSummary {
  let count = 0;
  const groups = new Map<string, { total: bigint; count: bigint }>();
  for (const text of texts) {
    count += 1;
    const measured = parseMeasuredNumber(text);
    if (!measured) continue;
    const group = groups.get(measured.unit) ?? { total: 0n, count: 0n };
    group.total += rescale(measured.value, SUM_SCALE);
    group.count += 1n;
    groups.set(measured.unit, group);
  }
  const toRoundScale = pow10(SUM_SCALE - ROUND_SCALE);
  return {
    count,
    groups: [...groups].map(([unit, group]) => ({
      unit,
      sum: formatStatusNumber(divideRoundHalfUp(group.total, toRoundScale)),
      average: formatStatusNumber(divideRoundHalfUp(group.total, toRoundScale * group.count)),
    })),
  };
}
