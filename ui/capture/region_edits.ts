// Changes of a record's region made by the user (picker choices, typed names) or suggested by AI.
// Each edit returns only the fields to set; applying them is the caller's business
// (apply_record_edit keeps the AI provenance entries right).

import {
  OTHER_DISTRICT,
  type AddressRecord,
  type RegionCandidate,
  type RegionLevelField,
  type RegionStatus,
} from "../records/address_record";
import {
  admin_division_version,
  ancestor_lookup,
  county_less,
  direct_lookup,
  division_by_code,
  division_path,
  type Division,
  type DivisionLevel,
} from "./division_dataset";
import { strip_punctuation } from "./region_resolver";

export type RegionEdit = Partial<AddressRecord>;

/** What a county picker may choose: a county, the other-district entry, or nothing. */
export type CountyChoice = Division | "other" | null;

function ofLevel(code: string, level: DivisionLevel): Division | undefined {
  const division = code === "" ? undefined : division_by_code(code);
  return division?.level === level ? division : undefined;
}

/** The province code of a record: its own code when that names a province, else its name's. */
export function record_province_code(record: Pick<AddressRecord, "province" | "province_code">): string {
  const own = ofLevel(record.province_code, "province");
  if (own) return own.code;
  return direct_lookup(record.province, "province")?.code ?? "";
}

/** The prefecture code of a record: its own code when that names a prefecture, else its name's. */
export function record_prefecture_code(
  record: Pick<AddressRecord, "province" | "province_code" | "city" | "city_code">,
): string {
  const own = ofLevel(record.city_code, "prefecture");
  if (own) return own.code;
  const provinceCode = record_province_code(record);
  return direct_lookup(record.city, "prefecture", provinceCode || undefined)?.code ?? "";
}

function regionReset(): RegionEdit {
  return {
    township: "",
    township_code: "",
    inferred_fields: [],
    region_candidates: [],
    admin_division_version: admin_division_version(),
  };
}

function levelOnPath(path: Division[], level: DivisionLevel): Division | undefined {
  return path.find((d) => d.level === level);
}

export function choose_province(province: Division | null): RegionEdit {
  return {
    ...regionReset(),
    province: province?.name ?? "",
    province_code: province?.code ?? "",
    city: "",
    city_code: "",
    district: "",
    district_code: "",
    region_status: province ? "partial" : "unknown",
  };
}

function provinceFallback(record: AddressRecord, path: Division[]): { province: string; province_code: string } {
  const fromPath = levelOnPath(path, "province");
  if (fromPath) return { province: fromPath.name, province_code: fromPath.code };
  return { province: record.province, province_code: record_province_code(record) };
}

export function choose_prefecture(record: AddressRecord, prefecture: Division | null): RegionEdit {
  const path = prefecture ? division_path(prefecture) : [];
  const province = provinceFallback(record, path);
  const countyLess = prefecture !== null && county_less(prefecture.code);
  let status: RegionStatus = "unknown";
  if (countyLess) status = "exact";
  else if (prefecture || province.province !== "") status = "partial";
  return {
    ...regionReset(),
    ...province,
    city: prefecture?.name ?? "",
    city_code: prefecture?.code ?? "",
    district: countyLess ? OTHER_DISTRICT : "",
    district_code: "",
    region_status: status,
  };
}

export function choose_county(record: AddressRecord, choice: CountyChoice): RegionEdit {
  if (choice === "other") {
    return {
      ...regionReset(),
      district: OTHER_DISTRICT,
      district_code: "",
      region_status: record.province !== "" ? "exact" : "partial",
    };
  }
  if (choice === null) {
    return {
      ...regionReset(),
      district: "",
      district_code: "",
      region_status: record.province !== "" || record.city !== "" ? "partial" : "unknown",
    };
  }
  const path = division_path(choice);
  const prefecture = levelOnPath(path, "prefecture");
  return {
    ...regionReset(),
    ...provinceFallback(record, path),
    city: prefecture?.name ?? "",
    city_code: prefecture?.code ?? "",
    district: choice.name,
    district_code: choice.code,
    region_status: "exact",
  };
}

/** The typed detail address, cleaned; the region fields stay as they are. */
export function edit_detail_address(typed: string): RegionEdit {
  return { township: "", township_code: "", detail_address: strip_punctuation(typed) };
}

/**
 * Re-reads the region codes after province, city or district were changed as plain text: names
 * first, the record's own codes as a fallback. Keeps only the AI provenance entries.
 */
export function recheck_region(record: AddressRecord): AddressRecord {
  const province = direct_lookup(record.province, "province") ?? ofLevel(record.province_code, "province");
  const city = direct_lookup(record.city, "prefecture", province?.code) ?? ofLevel(record.city_code, "prefecture");
  const district =
    direct_lookup(record.district, "county", city?.code ?? province?.code) ?? ofLevel(record.district_code, "county");
  let status: RegionStatus = "unknown";
  if (province) {
    const otherDistrict = city !== undefined && county_less(city.code) && record.district === OTHER_DISTRICT;
    status = district || otherDistrict ? "exact" : "partial";
  }
  return {
    ...record,
    province_code: province?.code ?? "",
    city_code: city?.code ?? "",
    district_code: district?.code ?? "",
    township_code: "",
    region_status: status,
    inferred_fields: [],
    admin_division_version: admin_division_version(),
    region_candidates: record.region_candidates.filter((c) => c.source === "ai"),
  };
}

export interface RegionSuggestion {
  province?: string;
  city?: string;
  district?: string;
}

/**
 * Merges an AI region suggestion into the empty levels of a record. A suggestion never overwrites:
 * when it resolves to a division that differs from a level the record already has or from a name
 * the suggestion itself gives, or fills nothing, the record comes back unchanged. Filled levels count as inferred and are remembered in
 * a provenance entry.
 */
export function apply_region_suggestion(record: AddressRecord, suggestion: RegionSuggestion): AddressRecord {
  const wanted = {
    province: record.province || (suggestion.province ?? "").trim(),
    city: record.city || (suggestion.city ?? "").trim(),
    district: record.district || (suggestion.district ?? "").trim(),
  };
  if (!wanted.province && !wanted.city && !wanted.district) return record;

  let province = ancestor_lookup(wanted.province, "province");
  let prefecture: Division | undefined;
  const county = ancestor_lookup(wanted.district, "county", province ? [province.code] : undefined);
  if (county) {
    const path = division_path(county);
    province = levelOnPath(path, "province") ?? province;
    prefecture = levelOnPath(path, "prefecture");
  } else {
    prefecture = ancestor_lookup(wanted.city, "prefecture", province ? [province.code] : undefined);
    if (prefecture) province = levelOnPath(division_path(prefecture), "province");
  }
  const resolved: Record<RegionLevelField, Division | undefined> = { province, city: prefecture, district: county };

  const levels: RegionLevelField[] = ["province", "city", "district"];
  // The suggestion's own names must agree with the tree too: 长春市 with 朝阳区 inside 北京市 would
  // otherwise fill 北京市's 朝阳区.
  const suggested = (level: RegionLevelField) => (suggestion[level] ?? "").trim();
  const names = (d: Division) => [d.name, ...d.aliases];
  const conflict = levels.some((level) => {
    const division = resolved[level];
    if (division === undefined) return false;
    if (record[level] !== "" && division.name !== record[level]) return true;
    return suggested(level) !== "" && !names(division).includes(suggested(level));
  });
  if (conflict) return record;
  const filled = levels.filter((level) => record[level] === "" && resolved[level] !== undefined);
  if (filled.length === 0) return record;

  const next: AddressRecord = { ...record };
  for (const level of filled) next[level] = resolved[level]?.name ?? "";
  next.province_code = province?.code ?? "";
  next.city_code = prefecture?.code ?? "";
  next.district_code = county?.code ?? "";
  next.township_code = "";
  const districtPresent =
    next.district !== "" && (next.district !== OTHER_DISTRICT || (prefecture !== undefined && county_less(prefecture.code)));
  const complete = next.province !== "" && next.city !== "" && districtPresent;
  next.region_status = complete ? "inferred" : "partial";
  next.inferred_fields = [...next.inferred_fields, ...filled.filter((f) => !next.inferred_fields.includes(f))];
  next.admin_division_version = admin_division_version();
  const provenance: RegionCandidate = {
    province: next.province,
    city: next.city,
    district: next.district,
    township: "",
    provinceCode: next.province_code,
    cityCode: next.city_code,
    districtCode: next.district_code,
    townshipCode: "",
    source: "ai",
    appliedFields: filled,
  };
  next.region_candidates = [...next.region_candidates, provenance];
  return next;
}
