import { describe, expect, it } from "vitest";
import {
  courierLabel,
  firstWaybill,
  hasValidWaybill,
  maskTracking,
  needsNewWaybill,
  normalizeSubscription,
  normalizeTemplates,
  parsePrintData,
  printDataDiagnostic,
  safeText,
  subscriptionBalance,
  subscriptionLabel,
  waybillEventTone,
  waybillTypeLabel,
} from "./waybillRecords";

describe("labels", () => {
  it.each([
    [" zto ", "中通快递"],
    ["jtsd", "极兔速递"],
    ["abc", "ABC"],
    ["  ", "未选择"],
  ])("courier %j shows as %s", (code, label) => expect(courierLabel(code)).toBe(label));

  it.each([
    ["1", "快递标准面单（两联）"],
    ["10", "快运二联单"],
    ["11", "类型 11"],
    ["", "未标注"],
  ])("waybill type %j shows as %s", (type, label) => expect(waybillTypeLabel(type)).toBe(label));

  it.each([
    ["print_failed", "danger"],
    ["reissued", "ok"],
    ["print_confirmed", "ok"],
    ["reprint_succeeded", "ok"],
    ["discard_requested", "progress"],
    ["print_pending", "progress"],
    ["waybill_updated", "muted"],
  ])("event %s has the tone %s", (type, tone) => expect(waybillEventTone(type)).toBe(tone));
});

describe("waybill tests of an order", () => {
  it.each([
    [" SF1 ", "acquired", true, false],
    ["SF1", "print_failed", true, false],
    ["SF1", "cancelled", false, true],
    ["SF1", "acquire_failed", false, false],
    ["  ", "printed", false, true],
  ])("tracking %j in %s: valid %s, needs new %s", (tracking, status, valid, needsNew) => {
    const order = { tracking_number: tracking, waybill_status: status };
    expect(hasValidWaybill(order)).toBe(valid);
    expect(needsNewWaybill(order)).toBe(needsNew);
  });
});

describe("masking and safe text", () => {
  it.each([
    ["12345678", "12345678"],
    [" 123456789012 ", "1234******9012"],
    ["", "—"],
  ])("masks %j as %s", (tracking, masked) => expect(maskTracking(tracking)).toBe(masked));

  it("cuts plain text after 240 characters and folds JSON and encoded texts to their length", () => {
    const long = "甲".repeat(300);
    expect(safeText(long)).toBe(`${"甲".repeat(240)}…`);
    expect(safeText("  网点余额不足  ")).toBe("网点余额不足");
    expect(safeText('{"printData":"secret"}')).toBe("结构化数据（长度 22），已折叠，不直接展示。");
    expect(safeText("{not json")).toBe("菜鸟返回了无法直接展示的编码数据（类型：opaque-long，长度：9）。");
    expect(safeText("A".repeat(64))).toBe("菜鸟返回了无法直接展示的编码数据（类型：base64-like，长度：64）。");
    expect(safeText("错 ".repeat(300))).toMatch(/类型：opaque-long，长度：599/);
    expect(safeText("")).toBe("");
  });
});

describe("normalisers", () => {
  it("takes the first non-empty key, turns numbers into text and leaves empty optional fields out", () => {
    const subscription = normalizeSubscription({
      cp_code: "ZTO",
      cpName: " ",
      branch_name: "杭州网点",
      quantity: 35,
      sender: {
        name: "王五",
        address: { province: "浙江省", city: "杭州市", district: "西湖区", detail: "文三路 1 号" },
      },
    });
    expect(subscription).toEqual({
      cpCode: "ZTO",
      cpName: "",
      branchName: "杭州网点",
      usageCount: "35",
      sender: {
        name: "王五",
        mobile: "",
        phone: "",
        address: { province: "浙江省", city: "杭州市", district: "西湖区", town: "", detail: "文三路 1 号" },
      },
    });
    expect(subscriptionLabel(subscription)).toBe("中通快递");
    expect(subscriptionBalance(subscription)).toBe(35);
    expect(subscriptionBalance(normalizeSubscription({ usageCount: "很多" }))).toBeNull();
    expect(subscriptionBalance(normalizeSubscription({}))).toBeNull();
  });

  it("drops templates that are not objects or have neither address nor name", () => {
    expect(
      normalizeTemplates([
        { cp_code: "ZTO", template_url: "https://t/1", templateName: "" },
        "x",
        { cpCode: "YTO", templateName: "圆通一联" },
        { cpCode: "STO" },
      ]),
    ).toEqual([
      { cpCode: "ZTO", standardWaybillType: "", templateUrl: "https://t/1" },
      { cpCode: "YTO", standardWaybillType: "", templateUrl: "", templateName: "圆通一联" },
    ]);
  });

  it("reads the first waybill with the tracking number fallback and print data as text", () => {
    expect(firstWaybill({ waybills: [{ trackingNumber: "ZT1", objectId: "o1", printData: { data: {} } }] })).toEqual({
      trackingNumber: "ZT1",
      objectId: "o1",
      printData: '{"data":{}}',
    });
    expect(firstWaybill({ waybills: [] })).toBeNull();
  });
});

describe("print data", () => {
  it.each([
    ["", null],
    ["{broken", null],
    [42, null],
    ['{"a":1}', { a: 1 }],
  ])("reads %j back as %j", (stored, parsed) => expect(parsePrintData(stored)).toEqual(parsed));

  it("describes plain, encrypted and missing data without the data", () => {
    const plain = printDataDiagnostic({ templateURL: "u", data: { recipient: { name: "甲" }, waybillCode: "Z1" } });
    expect(plain).toMatchObject({
      available: true,
      shapeKind: "plain",
      hasTemplateUrl: true,
      hasRecipient: true,
      hasSender: false,
      hasRouting: false,
      hasWaybillCode: true,
      dataKeys: ["recipient", "waybillCode"],
    });
    expect(JSON.stringify(plain)).not.toContain("甲");
    const encrypted = printDataDiagnostic([{ encryptedData: "abc", signature: "s", ver: "v2" }]);
    expect(encrypted).toMatchObject({ shapeKind: "encrypted", hasSender: null, encryptedLength: 3, ver: "v2" });
    expect(printDataDiagnostic(null)).toMatchObject({ available: false, shapeKind: "empty" });
  });
});
