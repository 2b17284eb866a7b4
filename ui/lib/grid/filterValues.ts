// The value filter's list: distinct values of one column with their counts, the search, the
// ordering and the shortcut choices. The checked set is an ordered list of texts.

import { zhCollator } from "../collator";

export interface FilterValue {
  value: string;
  count: number;
}

/** Plain texts count 1; objects add their count (0 when not a number); first occurrence orders. */
export function mergeFilterValues(values: readonly unknown[]): FilterValue[] {
  const merged = new Map<string, FilterValue>();
  for (const entry of values) {
    let value: string;
    let count: number;
    if (typeof entry === "object" && entry !== null) {
      const { value: raw, count: rawCount } = entry as { value?: unknown; count?: unknown };
      value = raw === undefined || raw === null ? "" : String(raw);
      count = typeof rawCount === "number" && Number.isFinite(rawCount) ? rawCount : 0;
    } else {
      value = String(entry ?? "");
      count = 1;
    }
    const existing = merged.get(value);
    if (existing) existing.count += count;
    else merged.set(value, { value, count });
  }
  return [...merged.values()];
}

export type SortDirection = "asc" | "desc";

/** The values matching the search (letter case ignored), in zh-CN order. */
export function shownFilterValues(values: readonly FilterValue[], search: string, direction: SortDirection): FilterValue[] {
  const needle = search.toLowerCase();
  const shown = values.filter((entry) => entry.value.toLowerCase().includes(needle));
  shown.sort((a, b) => zhCollator.compare(a.value, b.value));
  if (direction === "desc") shown.reverse();
  return shown;
}

export type FilterShortcut = "all" | "invert" | "duplicates" | "unique";

/** The new checked set; shortcuts act on the shown values only and replace the whole set. */
export function applyFilterShortcut(
  shortcut: FilterShortcut,
  shown: readonly FilterValue[],
  checked: readonly string[],
): string[] {
  const isChecked = new Set(checked);
  const keep: Record<FilterShortcut, (entry: FilterValue) => boolean> = {
    all: () => true,
    invert: (entry) => !isChecked.has(entry.value),
    duplicates: (entry) => entry.count > 1,
    unique: (entry) => entry.count === 1,
  };
  return shown.filter(keep[shortcut]).map((entry) => entry.value);
}

/** Flips one value; a newly checked value goes to the end, so the set keeps its entry order. */
export function toggleFilterValue(checked: readonly string[], value: string): string[] {
  return checked.includes(value) ? checked.filter((entry) => entry !== value) : [...checked, value];
}
