import { create_address_record } from "../records/address_record";
import {
  dateBounds,
  historyFilter,
  ignoredLabels,
  outcomeLabel,
  senderLines,
  snapshotTemplateName,
  structuredAddress,
} from "./exportHistoryView";

const NOW = new Date(2026, 11, 17, 10, 30, 0);
const MIDNIGHT = new Date(2026, 11, 17).getTime();
const DAY = 86_400_000;

describe("the export history's filter", () => {
  it.each([
    ["all", "", "", {}],
    ["today", "", "", { dateFromMs: MIDNIGHT, dateToMs: MIDNIGHT + DAY - 1 }],
    ["yesterday", "", "", { dateFromMs: MIDNIGHT - DAY, dateToMs: MIDNIGHT - 1 }],
    ["7d", "", "", { dateFromMs: MIDNIGHT - 6 * DAY, dateToMs: NOW.getTime() }],
    ["30d", "", "", { dateFromMs: MIDNIGHT - 29 * DAY, dateToMs: NOW.getTime() }],
    ["custom", "2026-12-01", "", { dateFromMs: new Date(2026, 11, 1).getTime() }],
    ["custom", "", "2026-12-02", { dateToMs: new Date(2026, 11, 2, 23, 59, 59, 999).getTime() }],
    ["custom", "", "", {}],
  ] as const)("%s from %s to %s", (preset, from, to, want) => {
    expect(dateBounds(preset, from, to, NOW)).toEqual(want);
  });

  it("leaves out the unit bounds that are not set and sends the search untrimmed", () => {
    expect(historyFilter(" 王 ", "", null, 5, {})).toEqual({ query: " 王 ", outcome: "", maxUnits: 5 });
    expect(historyFilter("", "success", 0, null, { dateFromMs: 1 })).toEqual({
      query: "",
      outcome: "success",
      minUnits: 0,
      dateFromMs: 1,
    });
  });
});

describe("the export history's texts", () => {
  it.each([
    ["success", "成功", "success"],
    ["failed", "失败", "danger"],
    ["cancelled", "已取消", "danger"],
    ["pending", "未完成", "warning"],
    ["导出成功", "导出成功", "danger"],
    ["", "未知结果", "danger"],
  ])("outcome %s reads %s", (outcome, label, style) => expect(outcomeLabel(outcome)).toEqual({ label, style }));

  it.each([
    ["{}", "旧版兼容模板"],
    ["not json", "旧版兼容模板"],
    ["null", "旧版兼容模板"],
    ['{"profile":{"templateName":""}}', "旧版兼容模板"],
    ['{"profile":{"templateName":"标准快递"}}', "标准快递"],
  ])("template of %s is %s", (json, name) => expect(snapshotTemplateName(json)).toBe(name));

  it("writes the structured address, the sender and the ignored issues of a frozen record", () => {
    const record = create_address_record({
      id: "a",
      province: "浙江省",
      city: "杭州市",
      district: "西湖区",
      township: "转塘街道",
      detail_address: "象山路1号",
      region_status: "ambiguous",
      sender_name: "李四",
      sender_phone: "139",
      sender_address: "上海市浦东新区",
      quality_ignored: ["duplicate", "made_up"],
    });
    expect(structuredAddress(record)).toBe("浙江省杭州市西湖区转塘街道象山路1号（有歧义）");
    expect(senderLines(record)).toEqual(["李四 139", "上海市浦东新区"]);
    expect(ignoredLabels(record)).toBe("高度疑似重复、made_up");
    expect(ignoredLabels(create_address_record({ id: "b" }))).toBe("—");
  });
});
