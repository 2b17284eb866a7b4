import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { aiFieldBadge, regionCellClass } from "./recordColumns";

const REGION = { provinceCode: "", cityCode: "", districtCode: "", township: "", townshipCode: "" };

function record(fields: Partial<AddressRecord>): AddressRecord {
  return create_address_record({ id: "r1", province: "广东省", city: "深圳市", district: "南山区", ...fields });
}

const aiFilledCity = record({
  region_candidates: [
    { ...REGION, source: "ai", appliedFields: ["city"], province: "广东省", city: "深圳市", district: "南山区" },
  ],
});
const inferredProvince = record({ inferred_fields: ["province"] });
const calibratedDistrict = record({
  ai_calibration: {
    before: { district: "宝安区", detail_address: "科技园" },
    after: { district: "南山区", detail_address: "科苑路15号" },
    changedFields: ["district", "detail_address"],
    reason: "",
    confidence: "",
    calibratedAtMs: 1,
  },
  detail_address: "科苑路15号",
});

// What the badge over a cell reads and says on hover; null without one.
function badge(row: AddressRecord, column: string): [string, string] | null {
  const node = aiFieldBadge(row, column, () => undefined);
  if (!node) return null;
  const { container } = render(node as ReactElement);
  const element = container.firstElementChild as HTMLElement;
  return [element.dataset.label ?? element.textContent ?? "", element.title];
}

describe("region cells", () => {
  it.each([
    ["AI-filled", aiFilledCity, "city", "region-ai-filled", ["AI补全", "此字段由 AI 辅助补全，请对照原文核对"]],
    [
      "filled by local rules",
      inferredProvince,
      "province",
      "region-inferred",
      ["本地补全", "此字段由本地规则补全（上级行政区或功能区映射），原文未直接写明"],
    ],
    ["written in the text", inferredProvince, "city", "", null],
    ["a level the AI did not fill", aiFilledCity, "district", "", null],
    [
      "changed by calibration, whose version badge wins",
      calibratedDistrict,
      "district",
      "region-ai-filled",
      ["AI校准", "当前采用AI校准值；点击切换到本地识别版本（仅此字段）"],
    ],
  ])("%s", (_, row, column, cellClass, want) => {
    expect(regionCellClass(row, column)).toBe(cellClass);
    expect(badge(row, column)).toEqual(want);
  });

  it("marks no cell outside the region columns, and names the merged detail column's scope", () => {
    expect(regionCellClass(inferredProvince, "recipient_name")).toBe("");
    expect(badge(inferredProvince, "recipient_name")).toBeNull();
    expect(badge(calibratedDistrict, "detail_address")).toEqual([
      "AI校准",
      "当前采用AI校准值；点击切换到本地识别版本（仅本合并列的差异字段）",
    ]);
  });
});
