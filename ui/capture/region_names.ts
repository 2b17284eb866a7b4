// Place names inside item specs. A spec such as "3箱苹果广东省深圳市" must stop before the place
// name, so that the address is not swallowed into the spec. Township names and the short
// names of provinces and counties are too common inside product words to cut at.

import { match_region_names, type RegionMatch } from "./region_resolver";

/** Position of the first place name in a spec text; the text's length when it holds none. */
export function place_name_cut(text: string): number {
  return first_place_name(text, (m) => m.formal || m.division.level === "prefecture");
}

/**
 * Position of the first place name written in full (广东省, 深圳市, 南山区) in a spec text; the
 * text's length when it holds none. Short names such as 烟台 stay in product words (5斤烟台苹果).
 */
export function formal_place_name_cut(text: string): number {
  return first_place_name(text, (m) => m.formal);
}

function first_place_name(text: string, counts: (m: RegionMatch) => boolean): number {
  let cut = text.length;
  for (const m of match_region_names(text)) {
    if (m.division.level === "township" || !counts(m)) continue;
    if (m.start < cut) cut = m.start;
  }
  return cut;
}
