import {
  apply_record_edit,
  combined_detail,
  create_address_record,
  input_method_label,
  is_reviewed,
  mark_reviewed,
  normalize_address_record,
  recognition_origin_badge,
  region_provenance,
  review_signature,
  type AddressRecord,
  type RegionCandidate,
} from "./address_record";

const record = (fields: Partial<AddressRecord> = {}) => create_address_record({ id: "r1", ...fields });

const aiEntry = (appliedFields: string[], fields: Partial<RegionCandidate> = {}): RegionCandidate => ({
  province: "广东省",
  city: "深圳市",
  district: "南山区",
  township: "",
  provinceCode: "440000",
  cityCode: "440300",
  districtCode: "440305",
  townshipCode: "",
  source: "ai",
  appliedFields,
  ...fields,
});

describe("combined_detail and normalisation", () => {
  it.each([
    ["", "文三路1号", "文三路1号"],
    ["西溪街道", "", "西溪街道"],
    ["西溪街道", "西溪街道文三路1号", "西溪街道文三路1号"],
    ["西溪街道", "西溪 街道，文三路1号", "西溪 街道，文三路1号"],
    ["ＸＩ街道", "xi街道文三路", "ＸＩ街道xi街道文三路"],
    ["Ｘ街道", "X街道文三路", "X街道文三路"],
    ["西溪街道", "文三路1号", "西溪街道文三路1号"],
  ])("township %j and detail %j give %j", (township, detail, expected) => {
    expect(combined_detail(township, detail)).toBe(expected);
  });

  it("folds both townships into the details and clears every township trace", () => {
    const normalised = normalize_address_record(
      record({
        township: "西溪街道",
        township_code: "330106011",
        detail_address: "文三路1号",
        sender_township: "虎门镇",
        sender_detail_address: "虎门镇连升路",
        inferred_fields: ["township", "city"],
        region_candidates: [{ ...aiEntry(["township", "city"]), township: "西溪街道", townshipCode: "330106011" }],
      }),
    );
    expect(normalised).toMatchObject({
      township: "",
      township_code: "",
      detail_address: "西溪街道文三路1号",
      sender_township: "",
      sender_detail_address: "虎门镇连升路",
      inferred_fields: ["city"],
      region_candidates: [aiEntry(["city"])],
    });
  });
});

describe("review signature", () => {
  it("turns unreviewed on a change and reviewed again when the change is undone", () => {
    const reviewed = mark_reviewed(record({ remark: "放门口" }));
    expect(is_reviewed(reviewed)).toBe(true);
    const changed = { ...reviewed, remark: "打电话" };
    expect(is_reviewed(changed)).toBe(false);
    expect(changed.review_signature).toBe(reviewed.review_signature);
    expect(is_reviewed({ ...changed, remark: "放门口" })).toBe(true);
  });

  it("is the same for rows of one expansion, which differ only in id", () => {
    const first = record({ id: "a", spec_name: "5斤苹果", quantity_locked: true });
    expect(review_signature({ ...first, id: "b" })).toBe(review_signature(first));
  });

  it("holds 26 values, the combined detail and null for an unbound SKU", () => {
    const values = JSON.parse(review_signature(record({ township: "西溪街道", detail_address: "文三路" }))) as unknown[];
    expect(values).toHaveLength(26);
    expect(values[7]).toBe("西溪街道文三路");
    expect(values[24]).toBeNull();
    expect(JSON.parse(review_signature(record({ warehouse_sku_id: "" })))[24]).toBe("");
  });

  it("ignores fields outside the signature and is never reviewed while empty", () => {
    const reviewed = mark_reviewed(record());
    expect(is_reviewed({ ...reviewed, tracking_number: "SF1", selected: true })).toBe(true);
    expect(is_reviewed(record())).toBe(false);
  });
});

describe("recognition origin badge", () => {
  it.each([
    [{ ai_calibrated_at_ms: 5, recognition_source: "local" as const }, "已 AI 校准", "calibrated", undefined],
    [{ ai_calibrated_at_ms: 0, recognition_source: "ai" as const }, "AI 识别", "ai", undefined],
    [{ recognition_source: "local" as const }, "本地识别", "local", undefined],
    [{}, "来源未记录", "local", "旧记录未保存可确认的识别方式"],
  ])("%j", (fields, label, style, title) => {
    expect(recognition_origin_badge(record(fields))).toMatchObject({ label, style, title });
  });

  it("shows unknown input methods as typed by hand", () => {
    expect(input_method_label("image_ocr")).toBe("截图 OCR");
    expect(input_method_label("teleport")).toBe("手动输入");
  });
});

describe("region provenance", () => {
  const aiFilled = record({
    province: "广东省",
    city: "深圳市",
    district: "南山区",
    inferred_fields: ["province", "district"],
    region_candidates: [aiEntry(["city"])],
  });

  it("tells AI-filled, locally inferred and written levels apart", () => {
    expect(region_provenance(aiFilled, "city")).toBe("ai");
    expect(region_provenance(aiFilled, "province")).toBe("inferred");
    expect(region_provenance({ ...aiFilled, inferred_fields: [] }, "district")).toBe("written");
    expect(region_provenance({ ...aiFilled, city: "广州市" }, "city")).toBe("written");
  });

  it("drops a level the user sets from the AI entry, and the entry when nothing is left", () => {
    const edited = apply_record_edit(aiFilled, { city: "广州市", city_code: "440100" });
    expect(edited.region_candidates).toEqual([]);
    expect(region_provenance(edited, "city")).toBe("written");

    const twoLevels = { ...aiFilled, region_candidates: [aiEntry(["city", "district"])] };
    expect(apply_record_edit(twoLevels, { city: "广州市" }).region_candidates).toEqual([aiEntry(["district"])]);
  });

  it("puts the edit's own candidates before the remaining provenance entries", () => {
    const alternative = { ...aiEntry([]), source: undefined, appliedFields: undefined };
    delete alternative.source;
    delete alternative.appliedFields;
    const base = { ...aiFilled, region_candidates: [alternative, aiEntry(["district"])] };
    expect(apply_record_edit(base, { remark: "x" }).region_candidates).toEqual([alternative, aiEntry(["district"])]);
    expect(apply_record_edit(base, { region_candidates: [] }).region_candidates).toEqual([aiEntry(["district"])]);
  });

  it("rebuilds the sender's full address when one of its parts is edited", () => {
    const sender = record({ sender_province: "浙江省", sender_city: "杭州市", sender_district: "西湖区", sender_address: "旧地址" });
    expect(apply_record_edit(sender, { sender_detail_address: "文三路1号" }).sender_address).toBe("浙江省杭州市西湖区文三路1号");
    expect(apply_record_edit(sender, { sender_name: "李四" }).sender_address).toBe("旧地址");
  });
});
