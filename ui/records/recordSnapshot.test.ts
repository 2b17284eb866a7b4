import { create_address_record, type AddressRecord, type RegionCandidate } from "./address_record";
import { fromRecordSnapshot, toRecordSnapshot, withSharedSourceTexts } from "./recordSnapshot";

const KEY_ORDER = [
  "recognitionSource", "aiCalibratedAtMs", "aiCalibration", "sourceGroupId", "quantityLocked",
  "customerId", "customerCode", "customerName", "id", "batchId", "importedAtMs", "parsedAtMs",
  "importedTimezoneOffsetMinutes", "inputMethod", "sourceText", "originalAddress", "recipientName", "phone",
  "province", "city", "district", "detailAddress", "township", "provinceCode", "cityCode", "districtCode",
  "townshipCode", "regionStatus", "inferredFields", "regionCandidates", "adminDivisionVersion", "specName",
  "quantity", "remark", "senderId", "senderCustomerAlias", "warehouseSkuId", "warehouseSpecSnapshot",
  "senderName", "senderPhone", "senderProvince", "senderCity", "senderDistrict", "senderTownship",
  "senderDetailAddress", "senderAddress", "confidence", "qualityIgnored", "reviewSignature", "courierName",
  "trackingNumber", "printedAtMs",
];

describe("toRecordSnapshot", () => {
  it("writes every key in the fixed order when all are set", () => {
    const record = create_address_record({
      id: "r1",
      recognition_source: "ai",
      ai_calibrated_at_ms: 5,
      ai_calibration: { before: {}, after: {}, changedFields: [], reason: "", confidence: "1", calibratedAtMs: 5 },
      source_group_id: "g",
      quantity_locked: true,
      warehouse_spec_snapshot: { specName: "A", productShortName: "a", skuCode: "S1" },
      printed_at_ms: 9,
    });
    expect(Object.keys(JSON.parse(JSON.stringify(toRecordSnapshot(record))))).toEqual(KEY_ORDER);
  });

  it.each<[string, Partial<AddressRecord>]>([
    ["an empty sku id", { warehouse_sku_id: "" }],
    ["no sku id", {}],
    // Records of older code paths may carry an explicit false.
    ["a quantity lock of false", { quantity_locked: false as unknown as true }],
  ])("leaves out what is unset and sends empty text where the back end expects it: %s", (_name, fields) => {
    const record = create_address_record({ id: "r1", ...fields });
    const json = JSON.parse(JSON.stringify(toRecordSnapshot(record)));
    for (const key of ["quantityLocked", "recognitionSource", "aiCalibratedAtMs", "sourceGroupId", "printedAtMs"]) {
      expect(json).not.toHaveProperty(key);
    }
    expect(json.warehouseSkuId).toBe("");
    expect(json.reviewSignature).toBe("");
    expect(json).not.toHaveProperty("selected");
    expect(json).not.toHaveProperty("qualityStatus");
    expect(json).not.toHaveProperty("waybillStatus");
    expect(json).not.toHaveProperty("globalOrderId");
  });

  it("folds both townships into their detail addresses", () => {
    const record = create_address_record({
      id: "r1",
      township: "西湖街道",
      township_code: "330106001",
      detail_address: "文三路 1 号",
      sender_township: "城关镇",
      sender_detail_address: "城关镇，人民路 2 号",
      inferred_fields: ["city", "township"],
    });
    const snapshot = toRecordSnapshot(record);
    expect(snapshot).toMatchObject({
      township: "",
      townshipCode: "",
      detailAddress: "西湖街道文三路 1 号",
      senderTownship: "",
      senderDetailAddress: "城关镇，人民路 2 号",
      inferredFields: ["city"],
    });
  });

  it("gives back the same record and the same JSON text after a round trip", () => {
    const aiEntry: RegionCandidate = {
      province: "浙江省", city: "杭州市", district: "西湖区", township: "",
      provinceCode: "330000", cityCode: "330100", districtCode: "330106", townshipCode: "",
      source: "ai", appliedFields: ["city"],
    };
    const record = create_address_record({
      id: "r1",
      recipient_name: "张三",
      recognition_source: "ai",
      source_group_id: "g1",
      province: "浙江省",
      province_code: "330000",
      quantity: "2",
      quantity_locked: true,
      warehouse_sku_id: "sku",
      ai_calibrated_at_ms: 1700000000000,
      region_candidates: [aiEntry],
      quality_ignored: ["spec_missing"],
      customer_id: "c1",
    });
    const stored = JSON.parse(JSON.stringify(toRecordSnapshot(record)));
    expect(fromRecordSnapshot(stored)).toEqual(record);
    expect(JSON.stringify(toRecordSnapshot(fromRecordSnapshot(stored)))).toBe(JSON.stringify(toRecordSnapshot(record)));
  });
});

describe("fromRecordSnapshot", () => {
  it("fills defaults for a bare snapshot", () => {
    const record = fromRecordSnapshot({ id: "r1" });
    expect(record).toMatchObject({
      id: "r1",
      selected: false,
      input_method: "manual_input",
      region_status: "unknown",
      quantity: "1",
      confidence: "0",
      imported_at: 0,
      inferred_fields: [],
      quality_ignored: [],
      customer_id: "",
    });
    for (const field of ["recognition_source", "warehouse_sku_id", "printed_at_ms", "quantity_locked", "source_group_id"]) {
      expect(record).not.toHaveProperty(field);
    }
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["customer id falls back to the sender id", { senderId: "s1" }, { customer_id: "s1" }],
    ["customer name falls back to the alias, then the sender name", { senderName: "李四" }, { customer_name: "李四" }],
    ["the alias wins over the sender name", { senderCustomerAlias: "老李", senderName: "李四" }, { customer_name: "老李" }],
    ["numbers become text", { quantity: 3, confidence: 0.9, phone: 13800000000 }, { quantity: "3", confidence: "0.9", phone: "13800000000" }],
    ["null takes the default", { quantity: null, regionStatus: null }, { quantity: "1", region_status: "unknown" }],
    ["a region status outside the five values is kept as text", { regionStatus: "bogus" }, { region_status: "bogus" }],
    ["a missing id reads as empty text", { id: undefined }, { id: "" }],
    ["a print time is taken whenever it is a number", { printedAtMs: 1.5 }, { printed_at_ms: 1.5 }],
    ["quality ignored elements become text", { qualityIgnored: ["duplicate", 7] }, { quality_ignored: ["duplicate", "7"] }],
    ["an empty warehouse sku id is kept", { warehouseSkuId: "" }, { warehouse_sku_id: "" }],
    ["formal-order waybill fields are read", { waybillStatus: "printed", waybillCreatedAtMs: 3, globalOrderId: "g" }, { waybill_status: "printed", waybill_created_at_ms: 3, global_order_id: "g" }],
    ["the sender address stands in for an empty detail", { senderAddress: "广东省深圳市南山区科技园" }, { sender_detail_address: "广东省深圳市南山区科技园" }],
    ["but not when a sender region is set", { senderAddress: "深圳市南山区科技园", senderCity: "深圳市" }, { sender_detail_address: "" }],
  ])("%s", (_name, snapshot, want) => {
    expect(fromRecordSnapshot({ id: "r1", ...snapshot })).toMatchObject(want);
  });

  it.each([["rule"], [null], [""]])("drops a recognition source of %j", (source) => {
    expect(fromRecordSnapshot({ id: "r1", recognitionSource: source })).not.toHaveProperty("recognition_source");
  });

  it("keeps only meaningful optional values", () => {
    const record = fromRecordSnapshot({
      id: "r1",
      aiCalibratedAtMs: 0,
      aiCalibration: null,
      sourceGroupId: "",
      quantityLocked: false,
      printedAtMs: "12",
    });
    for (const field of ["ai_calibrated_at_ms", "ai_calibration", "source_group_id", "quantity_locked", "printed_at_ms"]) {
      expect(record).not.toHaveProperty(field);
    }
  });

  it("folds the township of a stored snapshot", () => {
    const record = fromRecordSnapshot({ id: "r1", township: "西湖街道", detailAddress: "西湖街道文三路" });
    expect(record.township).toBe("");
    expect(record.detail_address).toBe("西湖街道文三路");
  });
});

describe("withSharedSourceTexts", () => {
  it("sends each distinct source text once and gives every record its index in place of the text", () => {
    const paste = "张三 13800138000 广东省深圳市南山区科苑路15号\n李四 13900139000 浙江省杭州市西湖区文三路90号";
    const records = [
      create_address_record({ id: "a", source_text: paste, recipient_name: "张三" }),
      create_address_record({ id: "b", source_text: "单独一段" }),
      create_address_record({ id: "c", source_text: paste, recipient_name: "李四" }),
      create_address_record({ id: "d", source_text: "" }),
    ];
    const shared = withSharedSourceTexts(records);
    expect(shared.sourceTexts).toEqual([paste, "单独一段", ""]);
    expect(shared.records.map((r) => r.sourceTextIndex)).toEqual([0, 1, 0, 2]);
    // With its text put back, each is the record's plain snapshot.
    shared.records.forEach((packed, i) => {
      expect(packed).not.toHaveProperty("sourceText");
      const { sourceTextIndex, ...rest } = packed;
      expect({ ...rest, sourceText: shared.sourceTexts[sourceTextIndex] }).toEqual(toRecordSnapshot(records[i]));
    });
    expect(withSharedSourceTexts([])).toEqual({ sourceTexts: [], records: [] });
  });
});
