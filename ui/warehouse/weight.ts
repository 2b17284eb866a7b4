// Weights are stored as whole grams; the unit is how the seller types and reads them.

export const WEIGHT_UNITS = ["克", "斤", "千克", "吨"] as const;
export type WeightUnit = (typeof WEIGHT_UNITS)[number];

export const DEFAULT_WEIGHT_UNIT: WeightUnit = "克";

export const GRAMS_PER_UNIT: Record<WeightUnit, number> = { 克: 1, 斤: 500, 千克: 1000, 吨: 1_000_000 };

export const WEIGHT_TEXT_ERROR = "重量应为数字，可带克、斤、千克或吨";
export const WEIGHT_PRECISION_ERROR = "重量最小精度为 1 克，且不能超出数值范围";

const WEIGHT_TEXT = /^(\d+(?:\.\d+)?)\s*(千克|公斤|kg|克|g|斤|吨|t)?$/i;

const UNIT_OF_WRITTEN: Record<string, WeightUnit> = {
  千克: "千克",
  公斤: "千克",
  kg: "千克",
  克: "克",
  g: "克",
  斤: "斤",
  吨: "吨",
  t: "吨",
};

export interface Weight {
  weightGrams: number;
  weightUnit: WeightUnit;
}

export function isWeightUnit(text: string): text is WeightUnit {
  return (WEIGHT_UNITS as readonly string[]).includes(text);
}

/** Reads "5斤", "1.5 KG" or "2" (in the default unit). Throws one of the two weight errors. */
export function parseWeightText(text: string, defaultUnit: WeightUnit = DEFAULT_WEIGHT_UNIT): Weight {
  const match = WEIGHT_TEXT.exec(text.trim());
  if (!match) throw new Error(WEIGHT_TEXT_ERROR);
  const weightUnit = match[2] ? UNIT_OF_WRITTEN[match[2].toLowerCase()] : defaultUnit;
  const exact = Number(match[1]) * GRAMS_PER_UNIT[weightUnit];
  const weightGrams = Math.round(exact);
  if (!(weightGrams >= 0 && weightGrams <= Number.MAX_SAFE_INTEGER) || Math.abs(weightGrams - exact) > 0.000001)
    throw new Error(WEIGHT_PRECISION_ERROR);
  return { weightGrams, weightUnit };
}

/** "5斤", "1.5千克", "0.001千克": grams in the unit, at most six decimals. */
export function formatWeight(weightGrams: number, weightUnit: string | null | undefined): string {
  const unit = weightUnit || DEFAULT_WEIGHT_UNIT;
  const grams = isWeightUnit(unit) ? GRAMS_PER_UNIT[unit] : 1;
  return `${Number((weightGrams / grams).toFixed(6))}${unit}`;
}
