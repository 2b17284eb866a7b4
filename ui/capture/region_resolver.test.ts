import { match_region_names, resolve_region, strip_punctuation, type RegionResolution } from "./region_resolver";

interface Case {
  text: string;
  autoCompleteRegions?: boolean;
  want: Partial<RegionResolution> & { candidateCount?: number };
}

// Each case lists only the members it is about.
const cases: Array<[string, Case]> = [
  [
    "a county name of two provinces written with its province and prefecture is exact",
    {
      text: "吉林省长春市朝阳区建设街1号",
      want: { province: "吉林省", city: "长春市", district: "朝阳区", districtCode: "220104", regionStatus: "exact", inferredFields: [], detail: "建设街1号" },
    },
  ],
  [
    "the same county name alone is ambiguous, sets no region and keeps the rest as detail",
    {
      text: "朝阳区 幸福小区3号楼",
      want: { province: "", city: "", district: "", regionStatus: "ambiguous", candidateCount: 2, detail: "幸福小区3号楼", matchedRegionTexts: ["朝阳区"] },
    },
  ],
  [
    "after its prefecture only, the province is inferred",
    {
      text: "长春市朝阳区建设街1号",
      want: { province: "吉林省", provinceCode: "220000", district: "朝阳区", regionStatus: "inferred", inferredFields: ["province"] },
    },
  ],
  [
    "a municipality's one written name is the prefecture's evidence, so the province is inferred",
    {
      text: "北京市朝阳区建国门外大街1号",
      want: { province: "北京市", city: "北京市", cityCode: "110100", district: "朝阳区", districtCode: "110105", regionStatus: "inferred", inferredFields: ["province"], detail: "建国门外大街1号" },
    },
  ],
  [
    "a county after its province only infers the prefecture",
    {
      text: "江西省章贡区红旗大道8号",
      want: { province: "江西省", city: "赣州市", cityCode: "360700", district: "章贡区", regionStatus: "inferred", inferredFields: ["city"], detail: "红旗大道8号" },
    },
  ],
  [
    "without automatic completion the inferred prefecture is cleared and the region is partial",
    {
      text: "江西省章贡区红旗大道8号",
      autoCompleteRegions: false,
      want: { province: "江西省", city: "", cityCode: "", district: "章贡区", regionStatus: "partial", inferredFields: [] },
    },
  ],
  [
    "a county directly under its province leaves the city empty and stays partial",
    {
      text: "河南省济源市天坛路5号",
      want: { province: "河南省", city: "", district: "济源市", districtCode: "419001", regionStatus: "partial", inferredFields: [], detail: "天坛路5号" },
    },
  ],
  [
    "a 赣州 development zone resolves to 章贡区, inferred",
    {
      text: "江西省赣州市经开区迎宾大道6号",
      want: { province: "江西省", city: "赣州市", district: "章贡区", districtCode: "360702", regionStatus: "inferred", inferredFields: ["district"], detail: "经开区迎宾大道6号" },
    },
  ],
  [
    "the zone rule needs automatic completion",
    {
      text: "江西省赣州市经开区迎宾大道6号",
      autoCompleteRegions: false,
      want: { district: "", regionStatus: "partial" },
    },
  ],
  [
    "a town under a prefecture without counties gives 其他区, exact, and stays in the detail",
    {
      text: "广东省东莞市虎门镇连升路1号",
      want: { province: "广东省", city: "东莞市", district: "其他区", districtCode: "", regionStatus: "exact", detail: "虎门镇连升路1号" },
    },
  ],
  [
    "an alias followed by 路 is a road, not the division",
    {
      text: "浙江省杭州市西湖区延安路5号",
      want: { province: "浙江省", city: "杭州市", district: "西湖区", regionStatus: "exact", detail: "延安路5号" },
    },
  ],
  [
    "a township alias that is a whole road name matches, ambiguous between its townships",
    { text: "中山路88号", want: { regionStatus: "ambiguous", province: "", detail: "中山路88号" } },
  ],
  [
    "a shared county name beside a road named like a township under one of them stays ambiguous",
    { text: "新华区 合作路 12号", want: { regionStatus: "ambiguous", province: "", district: "", detail: "合作路 12号" } },
  ],
  [
    "the same road after the county's prefecture resolves to that county",
    { text: "石家庄市新华区 合作路 12号", want: { city: "石家庄市", district: "新华区", districtCode: "130105", detail: "合作路 12号" } },
  ],
  [
    "a county alias followed by 市 is kept as a county-level city",
    { text: "福建省长乐市吴航街道", want: { province: "福建省", district: "长乐区", regionStatus: "inferred", inferredFields: ["city"] } },
  ],
  [
    "a county under 重庆郊县 is not ruled out by the prefecture that shares the municipality's name",
    {
      text: "重庆市城口县葛城街道",
      want: { province: "重庆市", city: "重庆郊县", cityCode: "500200", district: "城口县", regionStatus: "inferred", inferredFields: ["city"], detail: "葛城街道" },
    },
  ],
  [
    "a district of 重庆城区 after the municipality's name",
    { text: "重庆市渝中区解放碑", want: { city: "重庆市", cityCode: "500100", district: "渝中区", regionStatus: "inferred", inferredFields: ["province"] } },
  ],
  [
    "labels and punctuation are cleaned away",
    {
      text: "收货地址：浙江省杭州市西湖区，文三路 1号。",
      want: { province: "浙江省", district: "西湖区", regionStatus: "exact", detail: "文三路 1号" },
    },
  ],
  [
    "a text with no region is unknown and keeps the cleaned text",
    { text: "详细地址: 幸福小区 3号楼", want: { province: "", regionStatus: "unknown", detail: "幸福小区 3号楼", inferredFields: [] } },
  ],
  [
    "an alias written with a province abbreviation resolves like the formal name",
    { text: "浙江杭州西湖区文三路", want: { province: "浙江省", city: "杭州市", district: "西湖区", regionStatus: "exact", detail: "文三路" } },
  ],
];

describe("resolve_region", () => {
  it.each(cases)("%s", (_label, { text, autoCompleteRegions, want }) => {
    const result = resolve_region(text, autoCompleteRegions === undefined ? {} : { autoCompleteRegions });
    const { candidateCount, ...members } = want;
    expect(result).toMatchObject(members);
    expect(result.township).toBe("");
    expect(result.townshipCode).toBe("");
    expect(result.adminDivisionVersion).toBe("2023-06-30");
    if (candidateCount !== undefined) expect(result.candidates).toHaveLength(candidateCount);
    if (result.regionStatus !== "ambiguous") expect(result.candidates).toBeUndefined();
  });

  it("lists one candidate per region, with empty townships, when ambiguous", () => {
    const result = resolve_region("朝阳区");
    expect(result.candidates).toEqual([
      { province: "北京市", city: "北京市", district: "朝阳区", township: "", provinceCode: "110000", cityCode: "110100", districtCode: "110105", townshipCode: "" },
      { province: "吉林省", city: "长春市", district: "朝阳区", township: "", provinceCode: "220000", cityCode: "220100", districtCode: "220104", townshipCode: "" },
    ]);
  });

  it("lists at most twelve candidates", () => {
    const result = resolve_region("新华区");
    expect(result.regionStatus).toBe("ambiguous");
    expect(result.candidates?.length).toBeLessThanOrEqual(12);
  });

  it("does not take a province alias followed by 市 as the province", () => {
    const result = resolve_region("广东市场批发部");
    expect(result.province).toBe("");
    expect(result.candidates ?? []).not.toContainEqual(expect.objectContaining({ provinceCode: "440000", cityCode: "" }));
  });
});

describe("match_region_names", () => {
  it("emits every prefix that is itself a name, with its span and kind", () => {
    const matches = match_region_names("在北京市").map((m) => [m.start, m.end, m.text, m.division.code, m.formal]);
    expect(matches).toEqual(
      expect.arrayContaining([
        [1, 3, "北京", "110000", false],
        [1, 3, "北京", "110100", false],
        [1, 4, "北京市", "110000", true],
        [1, 4, "北京市", "110100", true],
      ]),
    );
  });

  it("gives positions that slice the text, also after characters outside the basic plane", () => {
    const text = "🍎🍎 上海市";
    for (const m of match_region_names(text)) expect(text.slice(m.start, m.end)).toBe(m.text);
    expect(match_region_names(text)[0].start).toBe(5);
  });
});

describe("strip_punctuation", () => {
  it.each([
    ["- 文三路1号，3单元。", "文三路1号3单元"],
    ["• 幸福里！“东门”", "幸福里东门"],
    ["门牌12.5号. 楼上", "门牌12.5号 楼上"],
    ["a\r\nb\t\tc  ", "a b c"],
    ["—建设街", "建设街"],
  ])("%s", (input, expected) => {
    expect(strip_punctuation(input)).toBe(expected);
  });
});
