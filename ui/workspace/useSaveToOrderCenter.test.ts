import { act, renderHook } from "@testing-library/react";
import { useRef, useState } from "react";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { queueWorkspaceSave } from "./workspace";
import { useSaveToOrderCenter } from "./useSaveToOrderCenter";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

const complete = create_address_record({
  id: "r1",
  recipient_name: "张三",
  phone: "13800000000",
  province: "浙江省",
  city: "杭州市",
  district: "西湖区",
  detail_address: "文三路 100 号",
  spec_name: "苹果 5斤装",
  quantity: "2",
  sender_id: "s1",
  sender_name: "李四",
  sender_phone: "13900000000",
  sender_address: "浙江省杭州市西湖区文二路 1 号",
});
const withoutPhone = create_address_record({ id: "r2", recipient_name: "王五", detail_address: "文三路 1 号" });

function useHarness(initial: AddressRecord[], flags: { parsing?: boolean } = {}) {
  const [records, setRecords] = useState(initial);
  const [message, setMessage] = useState("");
  const [refreshes, setRefreshes] = useState(0);
  const sessionRef = useRef("session-1");
  const center = useSaveToOrderCenter({
    records,
    parsing: flags.parsing ?? false,
    calibrating: false,
    batchSenderId: "s1",
    sessionRef,
    setMessage,
    clearAfterSave: () => setRecords([]),
    refreshHistory: () => setRefreshes((n) => n + 1),
  });
  return { center, records, message, refreshes };
}

describe("useSaveToOrderCenter", () => {
  it("reports success without calling the back end for an empty workbench", async () => {
    fake = installFakeBridge();
    const { result } = renderHook(() => useHarness([]));
    let saved: boolean | undefined;
    await act(async () => {
      saved = await result.current.center.save();
    });
    expect(saved).toBe(true);
    expect(fake.names.filter((name) => name !== "set_app_update_guard")).toEqual([]);
  });

  it("saves the records with their quality under the current operator and empties the workbench", async () => {
    fake = installFakeBridge({
      handlers: {
        team_current_origin: () => ({ operatorId: "op-7", teamId: "t" }),
        data_center_save_batch: () => "dc-1",
        set_app_update_guard: () => null,
      },
    });
    const { result } = renderHook(() => useHarness([complete, withoutPhone]));
    await act(async () => {
      expect(await result.current.center.save()).toBe(true);
    });
    const [args] = fake.argsOf("data_center_save_batch");
    expect(args).toMatchObject({ senderId: "s1", operator: "op-7", sessionId: "session-1" });
    expect(typeof args.savedAtMs).toBe("number");
    const records = args.records as Array<Record<string, unknown>>;
    expect(records.map((r) => [r.id, r.qualityStatus])).toEqual([
      ["r1", "normal"],
      ["r2", "problem"],
    ]);
    expect(records[0].qualityIssues).toEqual([]);
    expect(records[1].qualityIssues).toContain("手机号为空");
    expect(fake.names.indexOf("team_current_origin")).toBeLessThan(fake.names.indexOf("data_center_save_batch"));
    expect(result.current.records).toEqual([]);
    expect(result.current.refreshes).toBe(1);
    expect(result.current.message).toBe("已保存到订单中心：2 条，批次 dc-1；当前工作台已清空。");
    expect(result.current.center.feedback).toBe(result.current.message);
    expect(result.current.center.saving).toBe(false);
  });

  it("keeps the records and says so when the save fails", async () => {
    fake = installFakeBridge({
      handlers: { team_current_origin: () => ({ operatorId: "" }), set_app_update_guard: () => null },
    });
    fake.fail("data_center_save_batch", "仓库规格不存在");
    const { result } = renderHook(() => useHarness([complete]));
    await act(async () => {
      expect(await result.current.center.save()).toBe(false);
    });
    expect(result.current.records).toHaveLength(1);
    expect(result.current.refreshes).toBe(0);
    expect(result.current.message).toBe("保存到订单中心失败：仓库规格不存在；当前草稿已保留，可重试。");
  });

  it("starts no save while a parse runs or another save is running", async () => {
    fake = installFakeBridge({ handlers: { set_app_update_guard: () => null } });
    const parsing = renderHook(() => useHarness([complete], { parsing: true }));
    await act(async () => {
      expect(await parsing.result.current.center.save()).toBe(false);
    });
    expect(fake.names).not.toContain("team_current_origin");

    fake.uninstall();
    fake = installFakeBridge({ handlers: { set_app_update_guard: () => null, team_current_origin: () => ({}) } });
    fake.hold("data_center_save_batch");
    const { result } = renderHook(() => useHarness([complete]));
    let first: Promise<boolean> | undefined;
    await act(async () => {
      first = result.current.center.save();
      expect(await result.current.center.save()).toBe(false);
    });
    expect(result.current.center.saving).toBe(true);
    expect(fake.argsOf("set_app_update_guard").at(-1)).toEqual({ key: "订单中心保存", active: true });
    expect(result.current.message).toBe("");
    expect(result.current.center.feedback).toBe("正在保存 1 条地址到订单中心…");
    await act(async () => {
      fake!.held("data_center_save_batch")[0].resolve("dc-2");
      expect(await first).toBe(true);
    });
    expect(fake.argsOf("data_center_save_batch")).toHaveLength(1);
    expect(fake.argsOf("set_app_update_guard").at(-1)).toEqual({ key: "订单中心保存", active: false });
  });

  it("waits behind a workspace write still in the save queue", async () => {
    fake = installFakeBridge({ handlers: { set_app_update_guard: () => null, team_current_origin: () => ({}) } });
    fake.hold("workspace_save");
    fake.handle("data_center_save_batch", () => "dc-3");
    const earlier = queueWorkspaceSave({
      sourceText: "",
      records: [],
      mode: "rule",
      accumulate: false,
      oneBoxPerRow: true,
      defaultSenderId: "",
      currentBatchIds: [],
      sessionId: "",
      updatedAtMs: 1,
    });
    const { result } = renderHook(() => useHarness([complete]));
    let saving: Promise<boolean> | undefined;
    await act(async () => {
      saving = result.current.center.save();
      await Promise.resolve();
    });
    expect(fake.names).not.toContain("data_center_save_batch");
    await act(async () => {
      fake!.held("workspace_save")[0].resolve();
      await earlier;
      expect(await saving).toBe(true);
    });
    expect(fake.names.indexOf("workspace_save")).toBeLessThan(fake.names.indexOf("data_center_save_batch"));
  });
});
