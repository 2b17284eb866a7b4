import { create_address_record } from "../records/address_record";
import {
  customExportProfile,
  defaultExportProfile,
  enabledExportColumns,
  exportColumns,
  normalizeExportProfile,
  presetProfile,
  type ExportPresetId,
} from "./exportColumns";

const keysOf = (profile: unknown) => enabledExportColumns(profile).map((c) => c.key);
const value = (key: string, fields: Parameters<typeof create_address_record>[0]) =>
  exportColumns.find((c) => c.key === key)!.value(create_address_record(fields));

describe("export columns and presets", () => {
  it("hold the 27 columns in order with unique keys", () => {
    expect(exportColumns).toHaveLength(27);
    expect(new Set(exportColumns.map((c) => c.key)).size).toBe(27);
    expect(exportColumns[0].key).toBe("business_id");
    expect(exportColumns[26].key).toBe("source_text");
  });

  it.each<[ExportPresetId, number, string, string]>([
    ["compatible", 14, "recipient_name", "source_text"],
    ["standard", 12, "recipient_name", "sender_address"],
    ["trace", 21, "imported_at", "source_text"],
    ["custom", 14, "recipient_name", "source_text"],
  ])("preset %s enables %i columns from %s to %s, the others disabled after them", (id, count, first, last) => {
    const profile = presetProfile(id);
    const keys = keysOf(profile);
    expect(keys).toHaveLength(count);
    expect([keys[0], keys[count - 1]]).toEqual([first, last]);
    expect(profile.fields).toHaveLength(27);
    expect(profile.fields.slice(count).every((f) => !f.enabled)).toBe(true);
  });

  it("make the default profile the compatible preset", () => {
    expect(defaultExportProfile.presetId).toBe("compatible");
    expect(defaultExportProfile.templateName).toBe("当前版本兼容");
    expect(defaultExportProfile.fields.slice(14).map((f) => f.key)).toEqual([
      "business_id",
      "courier_name",
      "tracking_number",
      "printed_at",
      "original_address",
      "sender_customer_alias",
      "customer_code",
      "customer_name",
      "sender_province",
      "sender_city",
      "sender_district",
      "sender_detail_address",
      "imported_at",
    ]);
  });

  it("compute the values that are not plain fields", () => {
    // 15:30:26 China Standard Time is 07:30:26 UTC.
    const printed = Date.UTC(2026, 8, 9, 7, 30, 26);
    expect(value("printed_at", { id: "a", printed_at_ms: printed })).toBe("2026-09-09 07:30:26");
    expect(value("printed_at", { id: "a", printed_at_ms: 0 })).toBe("");
    expect(value("imported_at", { id: "a", imported_at: 0 })).toBe("—");
    expect(value("imported_at", { id: "a", imported_at: printed, imported_timezone_offset_minutes: -480 })).toBe(
      "2026-09-09 15:30:26",
    );
    expect(value("quantity", { id: "a", quantity: "0" })).toBe(0);
    expect(value("quantity", { id: "a", quantity: "" })).toBe(1);
    expect(value("quantity", { id: "a", quantity: " 3 " })).toBe(3);
    expect(value("quantity", { id: "a", quantity: "两箱" })).toBe("两箱");
    expect(value("detail_address", { id: "a", township: "城关镇", detail_address: "人民路1号" })).toBe(
      "城关镇人民路1号",
    );
    expect(value("sender_customer_alias", { id: "a", customer_name: "华东", sender_customer_alias: "内部" })).toBe(
      "华东",
    );
    expect(value("customer_name", { id: "a", customer_code: "A01", customer_name: "华东" })).toBe("A01 · 华东");
    expect(value("customer_name", { id: "a", customer_code: "", customer_name: "华东" })).toBe("华东");
    expect(value("business_id", { id: "a", global_order_id: "g-1" })).toBe("g-1");
  });
});

describe("normalizeExportProfile", () => {
  const rest = (profile: unknown) => normalizeExportProfile(profile).fields.slice(1);

  it("folds an enabled township column into the detail address", () => {
    const profile = normalizeExportProfile({ fields: [{ key: "township", enabled: true }] });
    expect(profile.fields[0]).toEqual({ key: "detail_address", enabled: true, header: "详细地址" });
    expect(rest(profile)).toHaveLength(26);
    expect(profile.fields.slice(1).every((f) => !f.enabled)).toBe(true);
    expect([profile.presetId, profile.templateName]).toEqual(["custom", "自定义模板"]);
  });

  it("drops a disabled township column and enables a disabled detail address in place", () => {
    const dropped = normalizeExportProfile({
      fields: [
        { key: "phone", enabled: true },
        { key: "township", enabled: false },
      ],
    });
    expect(keysOf(dropped)).toEqual(["phone"]);
    const enabled = normalizeExportProfile({
      fields: [
        { key: "detail_address", enabled: false, header: "地址" },
        { key: "phone" },
        { key: "township" },
        { key: "sender_township" },
      ],
    });
    expect(enabled.fields.slice(0, 3)).toEqual([
      { key: "detail_address", enabled: true, header: "地址" },
      { key: "phone", enabled: true, header: "手机号" },
      { key: "sender_detail_address", enabled: true, header: "寄件详细地址" },
    ]);
  });

  it.each([
    ["nothing", undefined],
    ["a text", "compatible"],
    ["a list", []],
    ["no fields list", { presetId: "trace", templateName: "我的" }],
    ["only unknown keys", { presetId: "trace", fields: [{ key: "nope" }, null, 3] }],
  ])("gives the compatible preset for %s", (_name, stored) => {
    expect(normalizeExportProfile(stored)).toEqual(presetProfile("compatible"));
  });

  it("repairs headers, preset ids and names, and keeps a repeated key", () => {
    const profile = normalizeExportProfile({
      presetId: "foo",
      templateName: 7,
      fields: [
        { key: "phone", header: "" },
        { key: "phone", enabled: false, header: "电话2" },
        { key: "quantity", header: null, enabled: "no" },
      ],
    });
    expect(profile.presetId).toBe("custom");
    expect(profile.templateName).toBe("7");
    expect(profile.fields.slice(0, 3)).toEqual([
      { key: "phone", enabled: true, header: "手机号" },
      { key: "phone", enabled: false, header: "电话2" },
      { key: "quantity", enabled: true, header: "数量" },
    ]);
    expect(profile.fields).toHaveLength(28);
    expect(normalizeExportProfile(presetProfile("trace"))).toEqual(presetProfile("trace"));
  });

  it("turns an edited preset into a custom profile under its old name", () => {
    const trace = presetProfile("trace");
    const edited = customExportProfile(trace, trace.fields.slice().reverse(), trace.templateName);
    expect([edited.presetId, edited.templateName]).toEqual(["custom", "内部完整追溯"]);
    expect(customExportProfile(trace, trace.fields, "  ").templateName).toBe("自定义模板");
  });
});
