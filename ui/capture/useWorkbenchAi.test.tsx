import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AiResult } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { normalizeAiSettings } from "./ai_settings";
import { CALIBRATION_NEEDS_KEY, NOTHING_TO_CALIBRATE, useWorkbenchCalibration } from "./useWorkbenchCalibration";
import { REGION_ASSIST_OFF, REGIONS_COMPLETE, useWorkbenchRegionAssist } from "./useWorkbenchRegionAssist";

const ai = normalizeAiSettings({ mode: "byok", baseUrl: "https://ai.example.cn/v1", model: "qwen", hasApiKey: true });
let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

function answer(rows: Array<Record<string, unknown>>): AiResult {
  return {
    rows,
    error: null,
    inputContent: "",
    outputContent: "",
    usage: {},
    mode: "byok",
    requestId: "",
    model: "qwen",
    billing: null,
    timings: null,
  };
}

// A record list that behaves like the workbench's: updates run at once against the current list.
function recordList(initial: AddressRecord[]) {
  const list = { current: initial, messages: [] as string[] };
  const setRecords = (update: (current: AddressRecord[]) => AddressRecord[]) => {
    list.current = update(list.current);
  };
  return { list, setRecords, setMessage: (m: string) => list.messages.push(m) };
}

const complete = create_address_record({
  id: "ok",
  recipient_name: "张三",
  phone: "13800138000",
  province: "广东省",
  city: "深圳市",
  district: "南山区",
  detail_address: "科苑路15号",
  spec_name: "苹果",
  confidence: "0.95",
  sender_name: "王五",
  sender_phone: "13700137000",
  sender_address: "广东省深圳市福田区深南大道1号",
  region_status: "exact",
});

describe("workbench calibration", () => {
  it("asks for a key first and says when no record has an issue", async () => {
    const { list, setRecords, setMessage } = recordList([complete]);
    const noKey = renderHook(() =>
      useWorkbenchCalibration({
        records: list.current,
        setRecords,
        ai: { ...ai, hasApiKey: false },
        setMessage,
        lockQuantity: true,
      }),
    );
    await act(() => noKey.result.current.calibrateRecords("all"));
    const withKey = renderHook(() =>
      useWorkbenchCalibration({ records: list.current, setRecords, ai, setMessage, lockQuantity: true }),
    );
    await act(() => withKey.result.current.calibrateRecords("problems"));
    expect(list.messages).toEqual([CALIBRATION_NEEDS_KEY, NOTHING_TO_CALIBRATE]);
    expect(bridge.names).toEqual([]);
  });

  it("leaves the records untouched when the run fails", async () => {
    const { list, setRecords, setMessage } = recordList([complete]);
    bridge.answer("calibrate_addresses_with_ai", { ok: answer([]) });
    bridge.fail("calibrate_addresses_with_ai", new Error("AI 校准请求失败，请检查网络和 API 地址"));
    const { result } = renderHook(() =>
      useWorkbenchCalibration({ records: list.current, setRecords, ai, setMessage, lockQuantity: true }),
    );
    await act(() => result.current.calibrateRecords("all"));
    expect(list.current[0]).toBe(complete);
    expect(list.messages.at(-1)).toBe("AI 校准失败：AI 校准请求失败，请检查网络和 API 地址；本地识别结果未被覆盖。");
    expect(result.current.calibrating).toBe(false);
    expect(JSON.parse(bridge.argsOf("calibrate_addresses_with_ai")[0].payload as string)[0].quantity_mode).toBe(
      "one_box_per_row",
    );
  });
});

describe("region assist", () => {
  const missing = (id: string, detail: string) =>
    create_address_record({ id, province: "广东省", detail_address: detail });

  it("keeps records changed while the request ran and counts them", async () => {
    const a = missing("a", "科苑路15号");
    const b = missing("b", "深南大道100号");
    const { list, setRecords, setMessage } = recordList([a, b]);
    bridge.hold("parse_address_with_ai");
    const parsing = { current: false };
    const states: boolean[] = [];
    const { result } = renderHook(() =>
      useWorkbenchRegionAssist({
        recordsRef: {
          get current() {
            return list.current;
          },
        },
        setRecords,
        aiAssist: true,
        ai,
        setMessage,
        parseRunning: parsing,
        savingCenterRef: { current: false },
        calibrating: false,
        setParsing: (on) => states.push(on),
      }),
    );
    let run!: Promise<void>;
    act(() => {
      run = result.current.assistCurrentRegions();
    });
    await expect.poll(() => bridge.held("parse_address_with_ai").length).toBe(1);
    expect(parsing.current).toBe(true);
    list.current = [a, { ...b, remark: "手改" }];
    bridge
      .held("parse_address_with_ai")[0]
      .resolve(answer([{ province: "广东省", city: "深圳市", district: "南山区" }]));
    await expect.poll(() => bridge.held("parse_address_with_ai").length).toBe(2);
    bridge
      .held("parse_address_with_ai")[1]
      .resolve(answer([{ province: "广东省", city: "深圳市", district: "福田区" }]));
    await act(() => run);
    expect(list.current.map((r) => r.district)).toEqual(["南山区", ""]);
    expect(list.current[1].remark).toBe("手改");
    expect(list.messages.at(-1)).toBe(
      "AI 已补全：市 = 深圳市、区县 = 南山区；AI 已补全：市 = 深圳市、区县 = 福田区 1 条在请求期间发生变化，已保留现值，请重试。",
    );
    expect(states).toEqual([true, false]);
    expect(parsing.current).toBe(false);
  });

  it("says when nothing is missing or AI assist is off", async () => {
    for (const [aiAssist, expected] of [
      [true, REGIONS_COMPLETE],
      [false, REGION_ASSIST_OFF],
    ] as const) {
      const { list, setRecords, setMessage } = recordList([complete]);
      const { result } = renderHook(() =>
        useWorkbenchRegionAssist({
          recordsRef: list,
          setRecords,
          aiAssist,
          ai,
          setMessage,
          parseRunning: { current: false },
          savingCenterRef: { current: false },
          calibrating: false,
          setParsing: () => undefined,
        }),
      );
      await act(() => result.current.assistCurrentRegions());
      expect(list.messages.at(-1)).toBe(expected);
    }
  });
});
