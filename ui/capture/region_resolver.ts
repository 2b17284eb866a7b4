// The region resolver: which province, prefecture and county a free address text names.
//
// 1. Every occurrence of a division name or alias is found by walking the name trie from each
//    character (match_region_names), so one address costs its length times the longest name.
// 2. Weak matches are dropped: anything inside a longer formal name, an alias that starts a road
//    or estate name ("中山路"), an alias followed by another level's suffix ("广东市场").
// 3. Each matched division is tried as the anchor of a region; the names written for the
//    divisions on its path are its evidence, weighted by level and by formal or alias match:
//
//      level        weight   +formal  +alias   +length/10
//      province     5        5        1
//      prefecture   8        5        1
//      county       12       5        1
//      township     15       5        1        an unsupported township anchor loses 30
//
//    A formally written level rules out every anchor whose path has another division there
//    (unless the same written name also names a division on the path: 重庆市 before 城口县).
// 4. The best anchor gives the region; equal bests (within 0.001) that differ make the text
//    ambiguous and no region is chosen. Levels filled from the tree without evidence are
//    "inferred" (or cleared when automatic completion is off).
// Township names never set a field: they anchor the region and stay in the detail.

import { OTHER_DISTRICT, type RegionCandidate, type RegionFields, type RegionStatus } from "../records/address_record";
import {
  admin_division_version,
  county_less,
  division_index,
  division_path,
  formal_lookup,
  TRIE_ROOT,
  trie_step,
  type Division,
  type DivisionLevel,
} from "./division_dataset";

export interface RegionMatch {
  start: number;
  end: number;
  text: string;
  division: Division;
  formal: boolean;
}

export interface RegionResolution extends RegionFields {
  detail: string;
  regionStatus: RegionStatus;
  inferredFields: string[];
  adminDivisionVersion: string;
  matchedRegionTexts?: string[];
  candidates?: RegionCandidate[];
}

export interface ResolveOptions {
  autoCompleteRegions?: boolean;
}

type RegionField = "province" | "city" | "district";

const LEVEL_WEIGHT: Readonly<Record<DivisionLevel, number>> = {
  province: 5,
  prefecture: 8,
  county: 12,
  township: 15,
};
const CODE_FIELD = { province: "provinceCode", city: "cityCode", district: "districtCode" } as const;
const LEVEL_FIELD: Readonly<Record<DivisionLevel, RegionField | null>> = {
  province: "province",
  prefecture: "city",
  county: "district",
  township: null,
};
const TIE_TOLERANCE = 0.001;
const MAX_CANDIDATES = 12;
const UNSUPPORTED_TOWNSHIP_PENALTY = 30;

const ROAD_NAME_END = /(?:大道|大街|公路|路|街|巷|弄)$/;
const ROAD_WORDS = ["大道", "大街", "公路", "路", "巷", "弄", "小区", "花园", "大学", "学校"];
// Tested in this order; within a group any suffix counts.
const LEVEL_SUFFIXES: ReadonlyArray<readonly [DivisionLevel, readonly string[]]> = [
  ["township", ["街道", "镇", "乡", "苏木"]],
  ["province", ["省", "自治区"]],
  ["prefecture", ["市", "自治州", "盟", "地区"]],
  ["county", ["区", "县", "旗", "自治县", "自治旗"]],
];

// The development zones of 赣州 that belong to 章贡区 without being written as a county.
const ZONE_RULE = {
  province: "江西省",
  city: "赣州市",
  zones: ["经开区", "经济开发区", "经济技术开发区", "赣州经开区", "赣州经济开发区", "赣州经济技术开发区"],
  district: "章贡区",
};

const ADDRESS_LABELS = "收货地址|详细地址|所在地区|地区|地址";
const LABEL_WITH_COLON = new RegExp(`(^|\\s)(?:${ADDRESS_LABELS})\\s*[:：]`, "gu");
const LABEL_ALONE = new RegExp(`(^|\\s)(?:${ADDRESS_LABELS})(?=\\s|$)`, "gu");

function isDigit(char: string | undefined): boolean {
  return char !== undefined && char >= "0" && char <= "9";
}

function collapseSpaces(text: string): string {
  return text.replace(/\s+/gu, " ");
}

function cleanInput(text: string): string {
  let cleaned = collapseSpaces(text.replace(/[，,；;\r\n]/gu, " "));
  cleaned = cleaned.replace(LABEL_WITH_COLON, "$1");
  cleaned = cleaned.replace(LABEL_ALONE, "$1");
  return collapseSpaces(cleaned).trim();
}

/** The clean-up of detail addresses: punctuation, bullets and extra white space removed. */
export function strip_punctuation(text: string): string {
  let cleaned = text.replace(/\r\n?/gu, "\n");
  cleaned = cleaned.replace(/^[ \t]*[-–—•●][ \t]*/u, "");
  cleaned = cleaned.replace(/[，,。；;：:、！!？?“”‘’]/gu, "");
  cleaned = cleaned.replace(/\./gu, (dot, at: number, whole: string) =>
    isDigit(whole[at - 1]) && isDigit(whole[at + 1]) ? dot : "",
  );
  cleaned = cleaned.replace(/[ \t\n]+/gu, " ");
  return cleaned.trim();
}

/**
 * Every occurrence of a division name or alias, including names that are prefixes of others.
 * Positions are offsets into the JavaScript string (UTF-16 units), as slice() takes them; names
 * hold only characters of the basic plane, so a match never splits a character.
 */
export function match_region_names(text: string): RegionMatch[] {
  const { trie } = division_index();
  const matches: RegionMatch[] = [];
  for (let start = 0; start < text.length; start += 1) {
    let node: number | undefined = TRIE_ROOT;
    for (let end = start; end < text.length; end += 1) {
      node = trie_step(trie, node, text.charCodeAt(end));
      if (node === undefined) break;
      const first = trie.entryStart[node];
      const last = trie.entryStart[node + 1];
      if (first === last) continue;
      const matchedText = text.slice(start, end + 1);
      for (let k = first; k < last; k += 1) {
        const division = trie.divisionAt(trie.entryDivision[k]);
        matches.push({ start, end: end + 1, text: matchedText, division, formal: trie.entryFormal[k] === 1 });
      }
    }
  }
  return matches;
}

const spanLength = (m: RegionMatch) => m.end - m.start;

function suffixLevel(following: string): [DivisionLevel, string] | null {
  for (const [level, suffixes] of LEVEL_SUFFIXES) {
    const suffix = suffixes.find((s) => following.startsWith(s));
    if (suffix) return [level, suffix];
  }
  return null;
}

/** What follows a match: a road word, the suffix of a level, or neither. */
type Following = "road" | DivisionLevel | null;

function followingAt(text: string, end: number): Following {
  const after = text.slice(end, end + 4);
  if (ROAD_WORDS.some((word) => after.startsWith(word))) return "road";
  return suffixLevel(after)?.[0] ?? null;
}

function keepAlias(match: RegionMatch, following: Following, text: string): boolean {
  if (following === "road") return false;
  if (following === null || following === match.division.level) return true;
  // A county-level city written with 市 (沙县市 style) is still that county.
  return following === "prefecture" && match.division.level === "county" && text[match.end] === "市";
}

function keptMatches(matches: RegionMatch[], text: string): RegionMatch[] {
  const formal = matches.filter((m) => m.formal);
  // A frequent alias (城关, 新华) is one span for a hundred townships: what follows it is read once.
  const followingByEnd = new Map<number, Following>();
  return matches.filter((m) => {
    const covered = formal.some(
      (f) => spanLength(f) > spanLength(m) && f.start <= m.start && f.end >= m.end,
    );
    if (covered) return false;
    if (m.formal) return true;
    let following = followingByEnd.get(m.end);
    if (following === undefined) {
      following = followingAt(text, m.end);
      followingByEnd.set(m.end, following);
    }
    return keepAlias(m, following, text);
  });
}

interface Anchor {
  division: Division;
  path: readonly Division[];
  evidence: RegionMatch[];
  score: number;
}

/** Formal before alias, then the longer; the first found among equals. */
function bestMatchesByCode(kept: RegionMatch[]): Map<string, RegionMatch> {
  const best = new Map<string, RegionMatch>();
  for (const m of kept) {
    const current = best.get(m.division.code);
    if (
      !current ||
      (m.formal && !current.formal) ||
      (m.formal === current.formal && spanLength(m) > spanLength(current))
    ) {
      best.set(m.division.code, m);
    }
  }
  return best;
}

function sameSpan(a: RegionMatch, b: RegionMatch): boolean {
  return a.start === b.start && a.end === b.end;
}

// The paths of the divisions met, shared and never changed: the same towns, counties and their
// parents come up again in order after order of a paste.
const paths = new WeakMap<Division, readonly Division[]>();

function pathOf(division: Division): readonly Division[] {
  let path = paths.get(division);
  if (path === undefined) {
    path = division_path(division);
    paths.set(division, path);
  }
  return path;
}

function byFormalThenLevel(a: RegionMatch, b: RegionMatch): number {
  return Number(b.formal) - Number(a.formal) || LEVEL_WEIGHT[b.division.level] - LEVEL_WEIGHT[a.division.level];
}

function scoreAnchor(
  division: Division,
  best: Map<string, RegionMatch>,
  keptCodes: Set<string>,
  formalCodes: Set<string>,
): Anchor | null {
  const own = best.get(division.code);
  if (!own) return null;
  const path = pathOf(division);
  // Every division of a paste's hundred township matches comes through here: plain loops.
  const others: RegionMatch[] = [];
  for (const d of path) {
    const m = d.code === division.code ? undefined : best.get(d.code);
    if (m !== undefined) others.push(m);
  }
  if (others.length > 1) others.sort(byFormalThenLevel);
  const evidence: RegionMatch[] = [own];
  for (const m of others) {
    if (!evidence.some((taken) => sameSpan(taken, m))) evidence.push(m);
  }
  // A township whose short name is a road (合作路 of 合作路街道) is written like any road of that
  // name; only a written province or prefecture supports it, or "新华区 合作路" would pick one of
  // the counties called 新华区 for it.
  const roadName = division.level === "township" && !own.formal && ROAD_NAME_END.test(own.text);
  const supported = evidence.some(
    (m) =>
      m.division.code !== division.code &&
      !sameSpan(m, own) &&
      (!roadName || m.division.level === "province" || m.division.level === "prefecture"),
  );
  if (!own.formal && own.start > 2 && !supported) return null;
  if (division.level === "township" && !own.formal) {
    const county = path.find((d) => d.level === "county");
    const province = path.find((d) => d.level === "province");
    const prefecture = path.find((d) => d.level === "prefecture");
    const countyWritten = county !== undefined && keptCodes.has(county.code);
    const upperWritten =
      province !== undefined &&
      prefecture !== undefined &&
      formalCodes.has(province.code) &&
      formalCodes.has(prefecture.code);
    if (!countyWritten && upperWritten) return null;
  }
  let score = 0;
  for (const m of evidence) score += LEVEL_WEIGHT[m.division.level] + (m.formal ? 5 : 1) + spanLength(m) / 10;
  if (division.level === "township" && !supported) score -= UNSUPPORTED_TOWNSHIP_PENALTY;
  return { division, path, evidence, score };
}

function removeSpans(text: string, spans: RegionMatch[]): string {
  const dropped = new Array<boolean>(text.length).fill(false);
  for (const m of spans) {
    if (m.division.level === "township") continue;
    for (let i = m.start; i < m.end; i += 1) dropped[i] = true;
  }
  let kept = "";
  for (let i = 0; i < text.length; i += 1) if (!dropped[i]) kept += text[i];
  return collapseSpaces(kept).replace(/^[。.\s]+/u, "").trim();
}

interface Region {
  province?: Division;
  prefecture?: Division;
  county?: Division;
}

function regionOf(path: readonly Division[]): Region {
  return {
    province: path.find((d) => d.level === "province"),
    prefecture: path.find((d) => d.level === "prefecture"),
    county: path.find((d) => d.level === "county"),
  };
}

function regionKey(region: Region): string {
  return [region.province?.code, region.prefecture?.code, region.county?.code].join("/");
}

function candidateOf(region: Region): RegionCandidate {
  return {
    province: region.province?.name ?? "",
    city: region.prefecture?.name ?? "",
    district: region.county?.name ?? "",
    township: "",
    provinceCode: region.province?.code ?? "",
    cityCode: region.prefecture?.code ?? "",
    districtCode: region.county?.code ?? "",
    townshipCode: "",
  };
}

function emptyResolution(detail: string, status: RegionStatus): RegionResolution {
  return {
    province: "",
    city: "",
    district: "",
    township: "",
    provinceCode: "",
    cityCode: "",
    districtCode: "",
    townshipCode: "",
    detail,
    regionStatus: status,
    inferredFields: [],
    adminDivisionVersion: admin_division_version(),
  };
}

const spanKey = (m: RegionMatch) => `${m.start}:${m.end}`;

/**
 * Whether the formally written divisions leave room for this path: at every level where a formal
 * name is written, the path's division must be one of them, unless every such name is also the
 * written name of a division on the path. That exception keeps "重庆市城口县": 重庆市 names the
 * province on the county's path as well as the prefecture 重庆市 beside its own 重庆郊县.
 */
function fitsFormalNames(
  path: readonly Division[],
  formalByLevel: Map<DivisionLevel, RegionMatch[]>,
  kept: RegionMatch[],
): boolean {
  // The spans on the path are gathered only for a level the path contradicts, which most paths of
  // a text with a hundred township matches never do.
  let pathSpans: Set<string> | undefined;
  return path.every((d) => {
    const written = formalByLevel.get(d.level);
    if (written === undefined || written.some((m) => m.division.code === d.code)) return true;
    if (pathSpans === undefined) {
      const pathCodes = new Set(path.map((p) => p.code));
      pathSpans = new Set(kept.filter((m) => pathCodes.has(m.division.code)).map(spanKey));
    }
    const spans = pathSpans;
    return written.every((m) => spans.has(spanKey(m)));
  });
}

function rankAnchors(kept: RegionMatch[]): Anchor[] {
  const distinct: Division[] = [];
  const seen = new Set<string>();
  const formalByLevel = new Map<DivisionLevel, RegionMatch[]>();
  for (const m of kept) {
    if (!seen.has(m.division.code)) {
      seen.add(m.division.code);
      distinct.push(m.division);
    }
    if (m.formal) {
      const written = formalByLevel.get(m.division.level) ?? [];
      written.push(m);
      formalByLevel.set(m.division.level, written);
    }
  }
  const best = bestMatchesByCode(kept);
  const formalCodes = new Set(kept.filter((m) => m.formal).map((m) => m.division.code));
  const anchors: Anchor[] = [];
  for (const d of distinct) {
    const anchor = scoreAnchor(d, best, seen, formalCodes);
    if (anchor !== null && fitsFormalNames(anchor.path, formalByLevel, kept)) anchors.push(anchor);
  }
  // Array.prototype.sort is stable: equal scores keep their order of first occurrence.
  return anchors.sort((a, b) => b.score - a.score);
}

/**
 * Resolves the province, prefecture and county that a free address text names, and what is left
 * of the text as the detail. Never invents a region: without evidence the status is "unknown",
 * with equally good different regions it is "ambiguous" and the alternatives are listed.
 */
export function resolve_region(text: string, options: ResolveOptions = {}): RegionResolution {
  const autoComplete = options.autoCompleteRegions ?? true;
  const cleaned = cleanInput(text);
  const kept = keptMatches(match_region_names(cleaned), cleaned);
  const anchors = rankAnchors(kept);
  if (anchors.length === 0) return emptyResolution(cleaned, "unknown");

  const top = anchors[0];
  const tied = anchors.filter((a) => top.score - a.score <= TIE_TOLERANCE);
  const regions = new Map<string, Region>();
  for (const a of tied) {
    const region = regionOf(a.path);
    if (!regions.has(regionKey(region))) regions.set(regionKey(region), region);
  }
  if (regions.size > 1) {
    const shown = top.evidence.filter((m) => m.formal || m.start <= 2);
    return {
      ...emptyResolution(removeSpans(cleaned, shown), "ambiguous"),
      matchedRegionTexts: shown.map((m) => m.text),
      candidates: [...regions.values()].slice(0, MAX_CANDIDATES).map(candidateOf),
    };
  }

  const region = regionOf(top.path);
  const evidenceLevels = new Set(
    top.evidence.map((m) => LEVEL_FIELD[m.division.level]).filter((f): f is RegionField => f !== null),
  );
  const onPath = new Set(top.path.map((d) => d.code));
  const formalOnPath = kept.filter((m) => m.formal && onPath.has(m.division.code));
  let detail = removeSpans(cleaned, [...top.evidence, ...formalOnPath]);

  const result = emptyResolution("", "partial");
  const fields: ReadonlyArray<readonly [RegionField, Division | undefined]> = [
    ["province", region.province],
    ["city", region.prefecture],
    ["district", region.county],
  ];
  const inferred: RegionField[] = [];
  for (const [field, division] of fields) {
    if (!division) continue;
    if (!evidenceLevels.has(field)) {
      if (!autoComplete) continue;
      inferred.push(field);
    }
    result[field] = division.name;
    result[CODE_FIELD[field]] = division.code;
  }

  if (autoComplete && !evidenceLevels.has("district")) applyZoneRule(result, detail, inferred);
  if (result.district === "" && result.cityCode !== "" && county_less(result.cityCode)) {
    result.district = OTHER_DISTRICT;
  }

  if (inferred.length > 0 && autoComplete) result.regionStatus = "inferred";
  else if (result.province !== "" && result.city !== "" && result.district !== "") result.regionStatus = "exact";
  else result.regionStatus = "partial";
  result.inferredFields = autoComplete ? inferred : [];
  result.matchedRegionTexts = top.evidence.map((m) => m.text);
  detail = strip_punctuation(detail);
  result.detail = detail;
  return result;
}

function applyZoneRule(result: RegionResolution, detail: string, inferred: RegionField[]): void {
  if (result.province !== ZONE_RULE.province || result.city !== ZONE_RULE.city) return;
  if (!ZONE_RULE.zones.some((zone) => detail.includes(zone))) return;
  const province = formal_lookup(ZONE_RULE.province, "province");
  const city = province && formal_lookup(ZONE_RULE.city, "prefecture", province.code);
  const district = city && formal_lookup(ZONE_RULE.district, "county", city.code);
  if (!district) return;
  result.district = district.name;
  result.districtCode = district.code;
  if (!inferred.includes("district")) inferred.push("district");
}
