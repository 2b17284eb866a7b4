import { describe, expect, it } from "vitest";
import { create_address_record } from "../capture/address_record";
import { division_by_code } from "../capture/division_dataset";
import { regionPatch } from "./captureActions";

const record = create_address_record({
  id: "a",
  province: "广东省",
  province_code: "440000",
  city: "深圳市",
  city_code: "440300",
  district: "南山区",
  district_code: "440305",
});
// What an overlay's choice looks like once it has crossed the window boundary as JSON text.
const sent = (code: string) => JSON.parse(JSON.stringify(division_by_code(code))) as unknown;

describe("the region patch of an overlay's division choice", () => {
  it("changes the level chosen and what hangs under it, and refuses payloads that are no choice", () => {
    const cases: Array<{ level: unknown; selection: unknown; want: Record<string, string> | null }> = [
      {
        level: "county",
        selection: sent("440304"),
        want: { district: "福田区", district_code: "440304", city: "深圳市" },
      },
      { level: "prefecture", selection: sent("440100"), want: { city: "广州市", city_code: "440100", district: "" } },
      { level: "province", selection: null, want: { province: "", city: "", district: "" } },
      { level: "county", selection: "other", want: { district: "其他区", district_code: "" } },
      { level: "prefecture", selection: "other", want: null },
      { level: "county", selection: { name: "福田区" }, want: null },
      { level: "township", selection: sent("440304"), want: null },
    ];
    for (const c of cases) {
      const patch = regionPatch(record, c.level, c.selection);
      if (c.want === null) expect(patch, JSON.stringify(c)).toBeNull();
      else expect(patch, JSON.stringify(c)).toMatchObject(c.want);
    }
  });
});
