import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AiResult } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { create_address_record, type AddressRecord } from "../records/address_record";
import {
  aiFieldState,
  calibrateInChunks,
  calibrationSummary,
  localBaseline,
  mergeCalibration,
  toggleAiField,
  type CalibrationRow,
} from "./ai_calibration";
import { normalizeAiSettings } from "./ai_settings";

const ai = normalizeAiSettings({ mode: "byok", baseUrl: "https://ai.example.cn/v1", model: "qwen", hasApiKey: true });
let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

function answer(rows: CalibrationRow[]): AiResult {
  return {
    rows,
    error: null,
    inputContent: "",
    outputContent: "",
    usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 },
    mode: "byok",
    requestId: "",
    model: "qwen",
    billing: null,
    timings: null,
  };
}

function numbered(count: number): AddressRecord[] {
  return Array.from({ length: count }, (_, i) => create_address_record({ id: `r${i}`, recipient_name: `收件人${i}` }));
}

const sentIds = (call: { args: Record<string, unknown> }) =>
  (JSON.parse(call.args.payload as string) as Array<{ record_id: string }>).map((entry) => entry.record_id);

describe("calibrateInChunks", () => {
  it("keeps two chunks of 20 in flight, reports progress after each pair and returns rows in order", async () => {
    bridge.hold("calibrate_addresses_with_ai");
    const messages: string[] = [];
    const run = calibrateInChunks(numbered(45), ai, undefined, (m) => messages.push(m));
    const answerHeld = async (expected: number) => {
      await expect
        .poll(() => bridge.held("calibrate_addresses_with_ai").filter((c) => !c.settled).length)
        .toBe(expected);
      for (const call of bridge.held("calibrate_addresses_with_ai").filter((c) => !c.settled)) {
        call.resolve(answer(sentIds(call).map((id) => ({ record_id: id }))));
      }
    };
    await answerHeld(2);
    await expect.poll(() => messages).toEqual(["AI 校准进行中：已完成 40 / 45 条"]);
    await answerHeld(1);
    const rows = await run;
    expect(messages).toEqual(["AI 校准进行中：已完成 40 / 45 条", "AI 校准进行中：已完成 45 / 45 条"]);
    expect(bridge.held("calibrate_addresses_with_ai").map((call) => sentIds(call).length)).toEqual([20, 20, 5]);
    expect(rows.map((row) => row.record_id)).toEqual(numbered(45).map((record) => record.id));
  });

  it("fails the whole run on the first failing chunk and sends no later pair", async () => {
    bridge.hold("calibrate_addresses_with_ai");
    const run = calibrateInChunks(numbered(45), ai, undefined, () => undefined);
    await expect.poll(() => bridge.held("calibrate_addresses_with_ai").length).toBe(2);
    const [first, second] = bridge.held("calibrate_addresses_with_ai");
    first.resolve(answer([{ record_id: "r0", recipient_name: "新名" }]));
    second.reject(new Error("AI 校准失败：HTTP 500"));
    await expect(run).rejects.toThrow("AI 校准失败：HTTP 500");
    expect(bridge.held("calibrate_addresses_with_ai")).toHaveLength(2);
  });
});

describe("mergeCalibration", () => {
  const local = (id: string, fields: Partial<AddressRecord> = {}) =>
    create_address_record({
      id,
      recipient_name: "张三",
      phone: "13800138000",
      province: "广东省",
      city: "深圳市",
      district: "南山区",
      detail_address: "科苑路15号",
      spec_name: "苹果",
      quantity: "3",
      ...fields,
    });

  it("applies the table of row cases to records that did not change meanwhile", () => {
    const cases: Array<{
      name: string;
      row: CalibrationRow;
      before?: Record<string, string>;
      after?: Record<string, string>;
    }> = [
      { name: "a phone with spaces is its mobile number", row: { phone: "138 0013 8000" } },
      { name: "a phone without a mobile number keeps the local one", row: { phone: "无" } },
      {
        name: "a null member clears the value",
        row: { remark: null, recipient_name: null },
        before: { recipient_name: "张三" },
        after: { recipient_name: "" },
      },
      {
        name: "a detail that cleans back to the local text is no change",
        row: { detail_address: "广东省深圳市南山区科苑路15号" },
      },
      {
        name: "a township goes in front of the detail",
        row: { township: "粤海街道" },
        before: { detail_address: "科苑路15号" },
        after: { detail_address: "粤海街道科苑路15号" },
      },
      {
        name: "a new name is a change",
        row: { recipient_name: " 张叁 ", reason: "", confidence: 0.9 },
        before: { recipient_name: "张三" },
        after: { recipient_name: "张叁" },
      },
    ];
    for (const c of cases) {
      const record = local("a");
      const result = mergeCalibration(
        [record],
        new Map([["a", record]]),
        [{ record_id: "a", ...c.row }],
        ["a"],
        {},
        77,
      );
      const merged = result.records[0];
      expect(merged.ai_calibrated_at_ms, c.name).toBe(77);
      if (!c.before) {
        expect(merged.ai_calibration, c.name).toBeUndefined();
        expect(result.changed, c.name).toBe(0);
        continue;
      }
      expect(merged.ai_calibration?.before, c.name).toEqual(c.before);
      expect(merged.ai_calibration?.after, c.name).toEqual(c.after);
      for (const [field, value] of Object.entries(c.after!))
        expect(merged[field as keyof AddressRecord], c.name).toBe(value);
    }
  });

  it("skips and counts records edited meanwhile, keeps locked quantities and leaves unrequested or unanswered ones", () => {
    const edited = local("edited");
    const locked = local("locked", { quantity: "1", quantity_locked: true });
    const earlier = { ...local("earlier"), ai_calibrated_at_ms: 5 };
    const other = local("other");
    const snapshot = new Map([edited, locked, earlier, other].map((r) => [r.id, r]));
    const current = [{ ...edited, recipient_name: "手改" }, locked, earlier, other];
    const rows = [
      { record_id: "edited", recipient_name: "AI名" },
      { record_id: "locked", quantity: "5", remark: "早上送" },
      { record_id: "other", recipient_name: "不该改" },
    ];
    const result = mergeCalibration(
      current,
      snapshot,
      rows,
      ["edited", "locked", "earlier"],
      {
        lockQuantity: (record) => record.quantity_locked === true,
      },
      9,
    );
    expect(result.records[0]).toBe(current[0]);
    expect(result.records[1].quantity).toBe("1");
    expect(result.records[1].ai_calibration?.changedFields).toEqual(["remark"]);
    expect(result.records[2]).toBe(earlier);
    expect(result.records[3]).toBe(other);
    expect(result).toMatchObject({ changed: 1, fieldCount: 1, skipped: 1 });
    expect(calibrationSummary(result)).toBe(
      "AI 校准完成：发现 1 条、1 个字段存在差异，已默认采用 AI 校准结果；可点击红色 AI / 本地角标逐字段切换。另有 1 条在校准期间发生变化，已跳过，请重新校准。",
    );
    expect(calibrationSummary({ changed: 0, fieldCount: 0, skipped: 0 })).toBe("AI 校准完成，未发现差异");
  });

  it("starts a new calibration from the local values", () => {
    const record = local("a");
    const first = mergeCalibration(
      [record],
      new Map([["a", record]]),
      [{ record_id: "a", recipient_name: "李四" }],
      ["a"],
    );
    const calibrated = first.records[0];
    expect(localBaseline(calibrated).recipient_name).toBe("张三");
    const second = mergeCalibration(
      [calibrated],
      new Map([["a", calibrated]]),
      [{ record_id: "a", remark: "放门口" }],
      ["a"],
    );
    expect(second.records[0].recipient_name).toBe("张三");
    expect(second.records[0].ai_calibration?.changedFields).toEqual(["remark"]);
  });
});

describe("field review", () => {
  const record = create_address_record({
    id: "a",
    recipient_name: "张三",
    province: "广东省",
    city: "深圳市",
    district: "南山区",
  });
  const [calibrated] = mergeCalibration(
    [record],
    new Map([["a", record]]),
    [{ record_id: "a", recipient_name: "李四", district: "福田区" }],
    ["a"],
  ).records;

  it("cycles a calibrated field AI → local → AI and re-reads the region codes", () => {
    expect(aiFieldState(calibrated, ["district"])).toBe("calibrated");
    const local = toggleAiField(calibrated, "district");
    expect(local.district).toBe("南山区");
    expect(aiFieldState(local, ["district"])).toBe("local");
    expect(local.recipient_name).toBe("李四");
    const back = toggleAiField(local, "district");
    expect(back.district).toBe("福田区");
    expect(back.district_code).not.toBe(local.district_code);
  });

  it("cycles a typed value typed → AI → local → typed", () => {
    const typed = { ...calibrated, recipient_name: "王五" };
    expect(aiFieldState(typed, ["recipient_name"])).toBe("manual");
    const steps = [typed];
    for (let i = 0; i < 3; i++) steps.push(toggleAiField(steps[steps.length - 1], "recipient_name"));
    expect(steps.map((step) => step.recipient_name)).toEqual(["王五", "李四", "张三", "王五"]);
    expect(toggleAiField(typed, "phone")).toBe(typed);
  });
});
