// Count, sums and averages of the selected cells for the status bar. Numbers with a unit group by
// unit; weights are turned into grams first so that 斤 and g add up.

import { type Decimal, divideRoundHalfAway, divideRoundHalfUp, formatDecimal, pow10 } from "./decimal";

export interface MeasuredNumber {
  value: Decimal;
  /** "克" for every weight unit, else the unit as written ("" for a plain number). */
  unit: string;
}

const GRAMS_PER_UNIT: ReadonlyMap<string, number> = new Map([
  ["g", 1],
  ["克", 1],
  ["斤", 500],
  ["kg", 1000],
  ["千克", 1000],
  ["公斤", 1000],
  ["吨", 1000000],
]);

const MEASURED = /^(-?)(\d+)(?:\.(\d+))?\s*([^\d\s.,，]*)$/u;
const MAX_DIGITS = 9;

interface Reading {
  /** The value is units / 10^scale; exact, as readings stay below 10^15 units. */
  units: number;
  scale: number;
  unit: string;
}

function readMeasured(text: string): Reading | null {
  const trimmed = text.trim();
  // Most texts of a large selection are not numbers; their first character tells without the pattern.
  const first = trimmed.charCodeAt(0);
  if (first !== 0x2d && !(first >= 0x30 && first <= 0x39)) return null;
  const match = MEASURED.exec(trimmed);
  if (!match) return null;
  const fraction = match[3] ?? "";
  const digits = match[2] + fraction;
  if (digits.length > MAX_DIGITS) return null;
  const units = match[1] === "-" ? -Number(digits) : Number(digits);
  const grams = GRAMS_PER_UNIT.get(match[4]);
  if (grams === undefined) return { units, scale: fraction.length, unit: match[4] };
  return { units: units * grams, scale: fraction.length, unit: "克" };
}

export function parseMeasuredNumber(text: string): MeasuredNumber | null {
  const reading = readMeasured(text);
  return reading && { value: { units: BigInt(reading.units), scale: reading.scale }, unit: reading.unit };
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

// Per unit, exact running totals kept as plain numbers per decimal scale (each reading is below
// 10^15 units) and moved into a BigInt before they could lose a digit.
class ExactTotal {
  private readonly partial = new Array<number>(MAX_DIGITS + 1).fill(0);
  private spilled = 0n;
  count = 0;

  add(units: number, scale: number): void {
    this.count += 1;
    const next = this.partial[scale] + units;
    if (Math.abs(next) <= Number.MAX_SAFE_INTEGER) {
      this.partial[scale] = next;
      return;
    }
    this.spilled += BigInt(this.partial[scale]) * pow10(SUM_SCALE - scale);
    this.partial[scale] = units;
  }

  /** The total in units of 10^-SUM_SCALE. */
  total(): bigint {
    return this.partial.reduce((sum, part, scale) => sum + BigInt(part) * pow10(SUM_SCALE - scale), this.spilled);
  }
}

/** Every text counts; those that read as measured numbers also add to their unit's group. */
export function summarizeTexts(texts: Iterable<string>): StatusSummary {
  let count = 0;
  const groups = new Map<string, ExactTotal>();
  for (const text of texts) {
    count += 1;
    const measured = readMeasured(text);
    if (!measured) continue;
    let group = groups.get(measured.unit);
    if (!group) {
      group = new ExactTotal();
      groups.set(measured.unit, group);
    }
    group.add(measured.units, measured.scale);
  }
  const toRoundScale = pow10(SUM_SCALE - ROUND_SCALE);
  return {
    count,
    groups: [...groups].map(([unit, group]) => {
      const total = group.total();
      return {
        unit,
        sum: formatStatusNumber(divideRoundHalfUp(total, toRoundScale)),
        average: formatStatusNumber(divideRoundHalfUp(total, toRoundScale * BigInt(group.count))),
      };
    }),
  };
}
