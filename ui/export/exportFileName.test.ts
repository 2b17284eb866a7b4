import { create_address_record, type AddressRecord } from "../records/address_record";
import { exportFileName, previewFileName } from "./exportFileName";

const NOW = new Date(2026, 8, 9, 15, 30, 26);
const order = (fields: Partial<AddressRecord>) => create_address_record({ id: "x", ...fields });
const east = (fields: Partial<AddressRecord> = {}) =>
  order({ customer_id: "c1", customer_code: "A01", customer_name: "华东", ...fields });

describe("exportFileName", () => {
  it.each<[string, string, AddressRecord[], string]>([
    ["default pattern, no records", "{date}-{customer}-{boxes}箱", [], "20260909-未指定客户-0箱.xlsx"],
    ["slash after the date", "{date}/{customer}", [east()], "20260909-A01 · 华东.xlsx"],
    [
      "every placeholder",
      "{time}{sender}{count}{template}{other}",
      [east({ sender_name: " 李四 " })],
      "153026李四1当前版本兼容{other}.xlsx",
    ],
    ["trailing dots go", "发货...", [], "发货.xlsx"],
    ["empty pattern", "", [east()], "20260909-A01 · 华东-1箱.xlsx"],
    ["dots and blanks only", " . . ", [], "20260909-未指定客户-0箱.xlsx"],
    [
      "fallback cleans the customer label",
      "",
      [east({ customer_code: "A:01", customer_name: "华/东" })],
      "20260909-A-01 · 华-东-1箱.xlsx",
    ],
    ["refused characters and controls", 'a\\b:c*d?e"f<g>h|i\u0001j', [], "a-b-c-d-e-f-g-h-i-j.xlsx"],
    ["two customers", "{customer}", [east(), order({ customer_id: "c2", customer_name: "华南" })], "多客户.xlsx"],
    ["a customer without code and name", "{customer}", [order({ customer_id: "c3" })], "未命名客户.xlsx"],
    ["last label of a repeated id", "{customer}", [east(), east({ customer_code: "A02" })], "A02 · 华东.xlsx"],
    ["two senders", "{sender}", [order({ sender_name: "甲" }), order({ sender_name: "乙" })], "多寄件人.xlsx"],
    ["no sender", "{sender}", [order({ sender_name: "  " })], "未指定寄件人.xlsx"],
    ["a placeholder inside an earlier value", "{customer}", [east({ customer_code: "{count}" })], "1 · 华东.xlsx"],
  ])("%s", (_name, pattern, records, want) => {
    expect(exportFileName("xlsx", pattern, records, "当前版本兼容", NOW)).toBe(want);
  });

  it("sums boxes with fractions and counts unreadable quantities as one", () => {
    const records = ["2", "x", "0", "1.5", ""].map((quantity) => order({ quantity }));
    expect(exportFileName("xls", "{boxes}-{count}", records, "t", NOW)).toBe("6.5-5.xls");
  });
});

describe("previewFileName", () => {
  it.each([
    ["{date}-{customer}-{boxes}箱", "20260909-A01-张三-24箱"],
    ["{time}_{sender}_{count}_{template}", "153026_张三_24_当前版本兼容"],
    ["发货...", "发货..."],
    ["a/b ", "a-b"],
    ["", "20260909-A01-张三-24箱"],
  ])("%s gives %s", (pattern, want) => expect(previewFileName(pattern)).toBe(want));
});
