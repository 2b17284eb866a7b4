import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  SKU_DISPLAY_CHANGED_EVENT,
  SKU_DISPLAY_FIELDS_KEY,
  loadSkuDisplayFields,
  pickerNote,
  pickerOptions,
  saveSkuDisplayFields,
  skuDisplayText,
  skuSearchText,
} from "./skuDisplay";

const sku = (id: string, specName: string, productShortName = "苹果", skuCode = `C-${id}`) => ({
  id,
  specName,
  productShortName,
  skuCode,
});

beforeEach(() => localStorage.clear());

describe("the display fields setting", () => {
  it.each<[string, string | null, string[]]>([
    ["nothing stored", null, ["specName", "productShortName", "skuCode"]],
    ["the text null", "null", ["specName", "productShortName", "skuCode"]],
    ["only unknown ids", JSON.stringify(["price", 3]), ["specName", "productShortName", "skuCode"]],
    ["not JSON", "[", ["specName", "productShortName", "skuCode"]],
    ["repeats and unknown ids", JSON.stringify(["skuCode", "x", "specName", "skuCode"]), ["skuCode", "specName"]],
  ])("reads %s", (_name, stored, want) => {
    if (stored !== null) localStorage.setItem(SKU_DISPLAY_FIELDS_KEY, stored);
    expect(loadSkuDisplayFields()).toEqual(want);
  });

  it("stores a cleaned list and announces it, and ignores an empty one", () => {
    const announced = vi.fn();
    window.addEventListener(SKU_DISPLAY_CHANGED_EVENT, announced);
    saveSkuDisplayFields(["skuCode", "skuCode", "specName"]);
    saveSkuDisplayFields(["nothing"]);
    window.removeEventListener(SKU_DISPLAY_CHANGED_EVENT, announced);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(SKU_DISPLAY_FIELDS_KEY)).toBe('["skuCode","specName"]');
  });
});

describe("display and search texts", () => {
  it("joins the chosen fields and leaves out blank ones without doubling the separator", () => {
    expect(skuDisplayText(sku("a", "5斤", "苹果", "A-1"), ["skuCode", "specName"])).toBe("A-1 · 5斤");
    expect(skuDisplayText(sku("a", "5斤", " ", "A-1"), ["specName", "productShortName", "skuCode"])).toBe("5斤 · A-1");
    expect(skuDisplayText(undefined, ["specName"])).toBe("");
  });

  it("searches all three fields in lower case", () => {
    expect(skuSearchText(sku("a", "5KG", "", "AB-1"))).toBe("5kg ab-1");
  });
});

describe("picker options", () => {
  it("lists the 5斤 SKU before the 10斤 one for 5斤装", () => {
    const options = pickerOptions([sku("ten", "10斤"), sku("five", "5斤")], "", "5斤装");
    expect(options.map((option) => option.id)).toEqual(["five", "ten"]);
  });

  it("offers only the candidates, in their order unless likeness says otherwise", () => {
    const skus = [sku("A", "礼盒"), sku("B", "散装"), sku("C", "其他")];
    const only = { skuIds: ["B", "A"], only: true };
    expect(pickerOptions(skus, "", "", only).map((option) => option.id)).toEqual(["B", "A"]);
    expect(pickerOptions(skus, "", "礼盒装", only).map((option) => option.id)).toEqual(["A", "B"]);
    expect(pickerNote(only)).toBe("检测到 2 个符合当前规格的候选，请人工选择。");
    expect(pickerNote({ ...only, hint: "提示" })).toBe("提示");
    expect(pickerNote()).toBe("相似候选仅排序推荐，不会自动绑定。");
  });

  it("keeps the SKUs whose search text holds the trimmed search", () => {
    const skus = [sku("A", "5斤", "苹果", "APL-5"), sku("B", "5斤", "橙子", "ORG-5")];
    expect(pickerOptions(skus, "  apl ", "").map((option) => option.id)).toEqual(["A"]);
  });
});
