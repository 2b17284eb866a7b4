// What the division picker offers and where its list goes; the control itself is
// division_picker.tsx.

import { children_of, division_index, type Division } from "./division_dataset";

export type PickerLevel = "province" | "prefecture" | "county";

export const PICKER_TEXTS = {
  noParent: "请先选择上级地区",
  placeholder: "搜索正式名称 / 别名",
  clear: "清空当前选择",
  noMatch: "没有匹配的数据库记录",
  otherDistrict: "其他区",
  otherDistrictNote: "特殊选项，不写入行政区划数据库",
} as const;

/**
 * The divisions a picker offers, in dataset order; null when the level needs a parent and none is
 * given (the field is then disabled).
 */
export function picker_options(level: PickerLevel, parentCode = "", fallbackParentCode = ""): Division[] | null {
  if (level === "province") return division_index().provinces;
  const parent = parentCode || (level === "county" ? fallbackParentCode : "");
  if (!parent) return null;
  return children_of(parent, level);
}

function searchText(division: Division): string {
  return [division.name, division.shortName, division.code, ...division.aliases].join(" ").toLowerCase();
}

/** Options whose name, short name, code or aliases contain the query; all while it is the current name. */
export function filter_picker_options(options: Division[], query: string, currentName: string): Division[] {
  if (query === currentName) return options;
  const needle = query.toLowerCase();
  return options.filter((d) => searchText(d).includes(needle));
}

export interface ListPlacement {
  /** The list's top edge, or, when it opens above the field, its bottom edge from the window's bottom. */
  top?: number;
  bottom?: number;
  left: number;
  width: number;
  maxHeight: number;
}

const LIST_GAP = 5;
const VIEWPORT_MARGIN = 10;
const MIN_WIDTH = { compact: 220, normal: 280 } as const;
const MAX_HEIGHT = 300;
const MIN_HEIGHT = 130;

/**
 * The list's fixed position: 5 px below the field, at least as wide as it, fitted to the space
 * below; above the field when there is less room below than its least height and more above; moved
 * left as far as needed to stay inside the window.
 */
export function picker_list_placement(
  field: { top: number; bottom: number; left: number; width: number },
  viewportHeight: number,
  compact: boolean,
  viewportWidth = Number.POSITIVE_INFINITY,
): ListPlacement {
  const width = Math.max(field.width, compact ? MIN_WIDTH.compact : MIN_WIDTH.normal);
  const left = Math.max(0, Math.min(field.left, viewportWidth - VIEWPORT_MARGIN - width));
  const spaceBelow = viewportHeight - field.bottom - LIST_GAP - VIEWPORT_MARGIN;
  const spaceAbove = field.top - LIST_GAP - VIEWPORT_MARGIN;
  const fit = (space: number) => Math.max(MIN_HEIGHT, Math.min(MAX_HEIGHT, space));
  if (spaceBelow < MIN_HEIGHT && spaceAbove > spaceBelow)
    return { bottom: viewportHeight - field.top + LIST_GAP, left, width, maxHeight: fit(spaceAbove) };
  return { top: field.bottom + LIST_GAP, left, width, maxHeight: fit(spaceBelow) };
}
