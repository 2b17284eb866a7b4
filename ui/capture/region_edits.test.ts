import { create_address_record, type AddressRecord } from "../records/address_record";
import { division_by_code, type Division } from "./division_dataset";
import {
  apply_region_suggestion,
  choose_county,
  choose_prefecture,
  choose_province,
  edit_detail_address,
  recheck_region,
  record_prefecture_code,
  record_province_code,
} from "./region_edits";

const record = (fields: Partial<AddressRecord> = {}) => create_address_record({ id: "r1", ...fields });
const division = (code: string): Division => {
  const d = division_by_code(code);
  if (!d) throw new Error(code);
  return d;
};
const reset = { township: "", township_code: "", inferred_fields: [], region_candidates: [], admin_division_version: "2023-06-30" };

describe("picker choices", () => {
  it.each([
    ["a province", () => choose_province(division("330000")), { province: "浙江省", province_code: "330000", city: "", district: "", region_status: "partial" }],
    ["no province", () => choose_province(null), { province: "", province_code: "", region_status: "unknown" }],
    [
      "a prefecture fills its province",
      () => choose_prefecture(record(), division("330100")),
      { province: "浙江省", province_code: "330000", city: "杭州市", city_code: "330100", district: "", region_status: "partial" },
    ],
    [
      "a prefecture without counties is exact with 其他区",
      () => choose_prefecture(record(), division("441900")),
      { province: "广东省", city: "东莞市", district: "其他区", district_code: "", region_status: "exact" },
    ],
    [
      "clearing the prefecture keeps the province by its name",
      () => choose_prefecture(record({ province: "浙江", province_code: "" }), null),
      { province: "浙江", province_code: "330000", city: "", city_code: "", region_status: "partial" },
    ],
    ["clearing the prefecture of an empty record", () => choose_prefecture(record(), null), { region_status: "unknown" }],
    [
      "a county fills province and city from the tree and is exact",
      () => choose_county(record(), division("220104")),
      { province: "吉林省", province_code: "220000", city: "长春市", city_code: "220100", district: "朝阳区", district_code: "220104", region_status: "exact" },
    ],
    [
      "a county under its province leaves the city empty",
      () => choose_county(record({ city: "旧城市" }), division("419001")),
      { province: "河南省", city: "", city_code: "", district: "济源市", region_status: "exact" },
    ],
    [
      "the other-district entry has no code",
      () => choose_county(record({ province: "广东省" }), "other"),
      { district: "其他区", district_code: "", region_status: "exact" },
    ],
    ["the other-district entry without a province", () => choose_county(record(), "other"), { district: "其他区", region_status: "partial" }],
    ["clearing the county with a city", () => choose_county(record({ city: "杭州市" }), null), { district: "", district_code: "", region_status: "partial" }],
    ["clearing the county of an empty record", () => choose_county(record(), null), { region_status: "unknown" }],
  ])("%s", (_label, edit, expected) => {
    expect(edit()).toEqual(expect.objectContaining({ ...reset, ...expected }));
  });

  it("edits the detail without touching the region", () => {
    expect(edit_detail_address(" 西溪街道，文三路1号。")).toEqual({ township: "", township_code: "", detail_address: "西溪街道文三路1号" });
  });

  it("reads the picker's parents from codes, falling back to names", () => {
    expect(record_province_code({ province: "浙江", province_code: "330100" })).toBe("330000");
    expect(record_province_code({ province: "浙江省", province_code: "330000" })).toBe("330000");
    expect(record_prefecture_code({ province: "吉林省", province_code: "", city: "长春", city_code: "" })).toBe("220100");
    expect(record_prefecture_code({ province: "", province_code: "", city: "朝阳", city_code: "" })).toBe("211300");
    expect(record_prefecture_code({ province: "吉林省", province_code: "", city: "朝阳", city_code: "" })).toBe("");
  });
});

describe("recheck_region", () => {
  it.each([
    [
      "names win over stale codes",
      { province: "吉林省", city: "长春市", district: "朝阳区", province_code: "110000", city_code: "110100", district_code: "110105" },
      { province_code: "220000", city_code: "220100", district_code: "220104", region_status: "exact" },
    ],
    [
      "codes stand in for names that find nothing",
      { province: "吉林", city: "春城", district: "", province_code: "", city_code: "220100", district_code: "220104" },
      { province_code: "220000", city_code: "220100", district_code: "220104", region_status: "exact" },
    ],
    [
      "其他区 under a prefecture without counties is exact",
      { province: "广东省", city: "东莞市", district: "其他区" },
      { city_code: "441900", district_code: "", region_status: "exact" },
    ],
    ["a province alone is partial", { province: "浙江省", city: "火星市" }, { province_code: "330000", city_code: "", region_status: "partial" }],
    ["a county under its province", { province: "河南省", district: "济源市" }, { district_code: "419001", region_status: "exact" }],
    ["nothing found is unknown", { province: "火星", district: "朝阳区" }, { province_code: "", region_status: "unknown" }],
  ])("%s", (_label, fields, expected) => {
    const checked = recheck_region(
      record({ ...fields, township_code: "1", inferred_fields: ["city"], region_status: "ambiguous" }),
    );
    expect(checked).toMatchObject({ ...expected, township_code: "", inferred_fields: [], admin_division_version: "2023-06-30" });
  });

  it("keeps only the AI provenance entries", () => {
    const alternative = { province: "北京市", city: "北京市", district: "朝阳区", township: "", provinceCode: "110000", cityCode: "110100", districtCode: "110105", townshipCode: "" };
    const provenance = { ...alternative, source: "ai" as const, appliedFields: ["city"] };
    expect(recheck_region(record({ region_candidates: [alternative, provenance] })).region_candidates).toEqual([provenance]);
  });
});

describe("apply_region_suggestion", () => {
  it("fills the empty levels, marks them inferred and remembers the provenance", () => {
    const merged = apply_region_suggestion(record({ province: "吉林省", detail_address: "建设街" }), {
      city: " 长春 ",
      district: "朝阳区",
    });
    expect(merged).toMatchObject({
      province: "吉林省",
      city: "长春市",
      district: "朝阳区",
      province_code: "220000",
      city_code: "220100",
      district_code: "220104",
      region_status: "inferred",
      inferred_fields: ["city", "district"],
      detail_address: "建设街",
    });
    expect(merged.region_candidates).toEqual([
      { province: "吉林省", city: "长春市", district: "朝阳区", township: "", provinceCode: "220000", cityCode: "220100", districtCode: "220104", townshipCode: "", source: "ai", appliedFields: ["city", "district"] },
    ]);
  });

  it("finds a county anywhere when no province is known, and is partial without a city", () => {
    expect(apply_region_suggestion(record(), { district: "济源市" })).toMatchObject({
      province: "河南省",
      city: "",
      district: "济源市",
      region_status: "partial",
      inferred_fields: ["province", "district"],
    });
  });

  it.each([
    ["a different province", record({ province: "北京市", province_code: "110000" }), { province: "吉林省", district: "朝阳区" }],
    ["a city off the county's path", record({ province: "北京市" }), { city: "长春市", district: "朝阳区" }],
    ["a record city off the county's path", record({ city: "长春市" }), { province: "北京", district: "朝阳区" }],
    ["nothing to fill", record({ province: "吉林省", city: "长春市", district: "朝阳区" }), { district: "朝阳区" }],
    ["an empty suggestion", record(), { province: "  " }],
    ["an ambiguous county alone", record(), { district: "朝阳区" }],
  ])("changes nothing for %s", (_label, original, suggestion) => {
    expect(apply_region_suggestion(original, suggestion)).toBe(original);
  });
});
