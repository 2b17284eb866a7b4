import { afterEach, describe, expect, it } from "vitest";
import {
  BATCH_SIZE_KEY,
  DEFAULT_TEMPLATE_KEY,
  PRINTER_BINDING_KEY,
  bindTemplatePrinter,
  boundPrinter,
  readBalanceThreshold,
  readBatchSize,
  readDefaultCp,
  readDefaultTemplate,
  writeBatchSize,
  writeDefaultCp,
  writeDefaultTemplate,
} from "./waybillSettings";

afterEach(() => window.localStorage.clear());

describe("waybill settings", () => {
  it.each([
    [1, "1"],
    [2, "2"],
    [3, "1"],
    [5, "5"],
    [10, "10"],
    [20, "1"],
  ])("batch size %d is stored as %s", (size, stored) => {
    writeBatchSize(size);
    expect(window.localStorage.getItem(BATCH_SIZE_KEY)).toBe(stored);
    expect(readBatchSize()).toBe(Number(stored));
  });

  it("reads a stored batch size of 3 as 1", () => {
    window.localStorage.setItem(BATCH_SIZE_KEY, "3");
    expect(readBatchSize()).toBe(1);
  });

  it("stores the courier trimmed in upper case and removes it when emptied", () => {
    writeDefaultCp(" zto ");
    expect(readDefaultCp()).toBe("ZTO");
    writeDefaultCp("");
    expect(window.localStorage.getItem("velto_shipping_default_cp")).toBeNull();
  });

  it.each([
    ['{"cpCode":"ZTO","standardWaybillType":"1"}', null],
    ["{not json", null],
    ['["ZTO"]', null],
    [
      '{"cpCode":"zto","templateUrl":"https://t/1"}',
      { cpCode: "ZTO", standardWaybillType: "", templateUrl: "https://t/1" },
    ],
  ])("default template %s reads as %j", (stored, template) => {
    window.localStorage.setItem(DEFAULT_TEMPLATE_KEY, stored);
    expect(readDefaultTemplate()).toEqual(template);
  });

  it("removes the default template when one without an address is written", () => {
    writeDefaultTemplate({ cpCode: "zto", standardWaybillType: "1", templateUrl: "https://t/1" });
    expect(readDefaultTemplate()).toEqual({ cpCode: "ZTO", standardWaybillType: "1", templateUrl: "https://t/1" });
    writeDefaultTemplate({ cpCode: "ZTO", standardWaybillType: "1", templateUrl: "" });
    expect(window.localStorage.getItem(DEFAULT_TEMPLATE_KEY)).toBeNull();
  });

  it("binds printers per courier and template, and an empty printer unbinds", () => {
    window.localStorage.setItem(PRINTER_BINDING_KEY, "{broken");
    bindTemplatePrinter("zto", "https://t/1", "得力 DL-888");
    bindTemplatePrinter("YTO", "https://t/2", "汉印");
    expect(boundPrinter("ZTO", "https://t/1")).toBe("得力 DL-888");
    bindTemplatePrinter("ZTO", "https://t/1", "");
    expect(JSON.parse(window.localStorage.getItem(PRINTER_BINDING_KEY) ?? "")).toEqual({ "YTO|https://t/2": "汉印" });
  });

  it.each([
    [null, 20],
    ["5", 5],
    ["0", 0],
    ["-1", 20],
    ["abc", 20],
  ])("balance threshold %j reads as %d", (stored, threshold) => {
    if (stored !== null) window.localStorage.setItem("velto_shipping_balance_threshold", stored);
    expect(readBalanceThreshold()).toBe(threshold);
  });
});
