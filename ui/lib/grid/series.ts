// Values written by the fill handle. Source values that step evenly continue as a series; anything
// else repeats the source values in a cycle.

import { divideRoundHalfUp, formatDecimal, parseDecimal, pow10, rescale } from "./decimal";

const RESULT_SCALE = 8;

/**
 * The text for the filled cell `offset` rows from the first source row (negative above it).
 * Comparing the result with allowSeries true and false tells whether the values form a series.
 */
export function seriesValue(values: readonly string[], offset: number, allowSeries: boolean): string {
  if (allowSeries && values.length >= 2) {
    const numbers = values.map(parseDecimal);
    if (numbers.every((value) => value !== null)) {
      const scale = Math.max(...numbers.map((value) => value!.scale));
      const units = numbers.map((value) => rescale(value!, scale));
      const step = units[1] - units[0];
      // Tolerance 1e-8, compared exactly: |deviation| / 10^scale <= 10^-8.
      const tolerance = pow10(scale);
      const even = units.every((value, i) => {
        const deviation = value - (units[0] + step * BigInt(i));
        return (deviation < 0n ? -deviation : deviation) * pow10(RESULT_SCALE) <= tolerance;
      });
      if (even) {
        const result = units[0] + step * BigInt(offset);
        if (scale <= RESULT_SCALE) return formatDecimal(result, scale);
        return formatDecimal(divideRoundHalfUp(result, pow10(scale - RESULT_SCALE)), RESULT_SCALE);
      }
    }
  }
  const count = values.length;
  if (count === 0) return "";
  return values[((offset % count) + count) % count] ?? "";
}
