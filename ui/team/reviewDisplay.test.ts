import { describe, expect, it } from "vitest";
import { displayReviewValue, fieldLabel, reviewRows } from "./reviewDisplay";

describe("displayReviewValue", () => {
  it.each([
    ["a missing value", "phone", undefined, "未设置"],
    ["null", "phone", null, "未设置"],
    ["true", "enabled", true, "启用"],
    ["false in any field", "oneBoxPerRow", false, "停用"],
    ["a price in cents", "costPriceCents", 1250, "¥12.50"],
    ["a zero price", "agentPriceCents", 0, "¥0.00"],
    ["a negative price", "retailPriceCents", -5, "¥-0.05"],
    ["a number in another field", "weightGrams", 1250, "1250"],
    ["a price field holding a text", "costPriceCents", "12", "12"],
    [
      "export columns",
      "fields",
      [
        { key: "recipientName", header: "收件人", enabled: true },
        { key: "phone", header: "电话", enabled: false },
      ],
      "收件人：显示；电话：隐藏",
    ],
    ["an empty column list", "fields", [], ""],
    ["the compatible preset", "presetId", "compatible", "兼容模板"],
    ["the standard preset", "presetId", "standard", "标准模板"],
    ["the trace preset", "presetId", "trace", "追溯模板"],
    ["the custom preset", "presetId", "custom", "自定义"],
    ["an unknown preset", "presetId", "legacy", "legacy"],
    ["a list of texts and other values", "groups", ["苹果,红富士", 3, { a: 1 }, null], '苹果,红富士；3；{"a":1}；null'],
    ["an object", "customFields", { 产地: "烟台", 等级: 1 }, '{"产地":"烟台","等级":1}'],
    ["a text", "name", "张三", "张三"],
    ["an empty text", "customerAlias", "", ""],
    ["a hidden picture as the back end sends it", "imageData", "图片内容（不展开）", "图片内容（不展开）"],
  ])("shows %s", (_case, name, value, shown) => {
    expect(displayReviewValue(name, value)).toBe(shown);
  });
});

describe("reviewRows", () => {
  it("labels every field, a field without a label by its name, in the entry's order", () => {
    expect(
      reviewRows([
        { name: "phone", current: "138", incoming: "139" },
        { name: "wechat", current: null, incoming: "zs" },
        { name: "value", current: 1, incoming: 2 },
      ]),
    ).toEqual([
      { name: "phone", label: "电话", current: "138", incoming: "139" },
      { name: "wechat", label: "wechat", current: "未设置", incoming: "zs" },
      { name: "value", label: "内容", current: "1", incoming: "2" },
    ]);
    expect(fieldLabel("agentPriceCents")).toBe("客户专属价");
    expect(fieldLabel("toString")).toBe("toString");
  });

  it("folds a differing township and the detail address into one last detail-address row", () => {
    const rows = reviewRows([
      { name: "detailAddress", current: " 文三路1号 ", incoming: "西溪街道文三路2号" },
      { name: "phone", current: "138", incoming: "139" },
      { name: "township", current: " 西溪街道", incoming: "西溪街道" },
    ]);
    expect(rows).toEqual([
      { name: "phone", label: "电话", current: "138", incoming: "139" },
      // The incoming detail already holds its township, which is not put in front twice.
      { name: "detailAddress", label: "详细地址", current: "西溪街道文三路1号", incoming: "西溪街道文三路2号" },
    ]);
  });

  it("joins a township alone, and shows a side with neither as not set", () => {
    expect(reviewRows([{ name: "township", current: null, incoming: "转塘街道" }])).toEqual([
      { name: "detailAddress", label: "详细地址", current: "未设置", incoming: "转塘街道" },
    ]);
  });
});
