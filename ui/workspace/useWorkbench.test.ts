import { act, renderHook, waitFor } from "@testing-library/react";
import { useRef } from "react";
import { create_address_record } from "../records/address_record";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import {
  DISCARDED_MESSAGE,
  RESTORED_COPY_MESSAGE,
  RETRY_SAVED_MESSAGE,
  useWorkbench,
  type WorkbenchOptions,
} from "./useWorkbench";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

const ORDER = "张伟 13812345678 广东省深圳市南山区科技园科苑路15号 5斤苹果 2箱";

function useHarness(extra: Partial<WorkbenchOptions> = {}) {
  const sessionRef = useRef("session-1");
  const messages = useRef<string[]>([]);
  const workbench = useWorkbench({
    general: { oneBoxPerRow: false, autoCompleteRegions: true },
    setGeneral: () => undefined,
    batchSenderId: "s1",
    setBatchSenderId: () => undefined,
    sessionRef,
    setMessage: (message) => messages.current.push(message),
    ...extra,
  });
  return { workbench, sessionRef, messages };
}

describe("useWorkbench", () => {
  it("keeps the edits group the same object while records change, and the edits apply to the latest list", () => {
    fake = installFakeBridge({ unanswered: () => null });
    const { result } = renderHook(() => useHarness());
    const edits = result.current.workbench.edits;
    act(() =>
      result.current.workbench.records.setRecords([create_address_record({ id: "r1", recipient_name: "张三" })]),
    );
    act(() => edits.updateRecord("r1", "recipient_name", "李四"));
    act(() => edits.select(["r1"], true));
    expect(result.current.workbench.edits).toBe(edits);
    expect(result.current.workbench.records.records).toMatchObject([
      { id: "r1", recipient_name: "李四", selected: true },
    ]);
    act(() => edits.deleteRecords(["r1"]));
    expect(result.current.workbench.records.records).toEqual([]);
    expect(result.current.workbench.records.empty).toBe(true);
  });

  it("discards into an empty saved workspace at once, keeping mode, accumulation and sender", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    const { result } = renderHook(() => useHarness({ desktop: true }));
    act(() => {
      result.current.workbench.records.setSource("张三 13800000000");
      result.current.workbench.records.setRecords([create_address_record({ id: "r1" })]);
      result.current.workbench.run.setMode("ai");
      result.current.workbench.run.setAccumulate(true);
    });
    await act(async () => {
      await result.current.workbench.persistence.discard();
    });
    expect(result.current.workbench.records.records).toEqual([]);
    expect(result.current.workbench.records.source).toBe("");
    expect(result.current.sessionRef.current).toBe("");
    expect(result.current.messages.current.at(-1)).toBe(DISCARDED_MESSAGE);
    expect(fake.argsOf("workspace_save").at(-1)?.workspace).toMatchObject({
      sourceText: "",
      records: [],
      mode: "ai",
      accumulate: true,
      oneBoxPerRow: false,
      defaultSenderId: "s1",
      sessionId: "",
    });
  });

  it("appends a manual parse, clears the text and says what it did; undo takes the parse back", async () => {
    const { result } = renderHook(() => useHarness({ desktop: false }));
    act(() => result.current.workbench.records.setSource(ORDER));
    await act(async () => {
      await result.current.workbench.run.runParse();
    });
    expect(result.current.workbench.records.records).toHaveLength(1);
    expect(result.current.workbench.records.source).toBe("");
    expect(result.current.workbench.records.importContext).toBeNull();
    const batchId = result.current.workbench.records.records[0].batch_id;
    expect(result.current.messages.current.at(-1)).toBe(
      `已追加 1 条，批次 ${batchId.slice(0, 8)}，保留原始数量，未按一箱一行展开。`,
    );
    expect(result.current.workbench.records.records[0].input_method).toBe("manual_input");
    act(() => result.current.workbench.records.history.undo());
    expect(result.current.workbench.records.records).toEqual([]);
  });

  it("reports a failed manual parse and adds nothing", async () => {
    const feedback = vi.fn();
    const { result } = renderHook(() => useHarness({ desktop: false, feedback }));
    act(() => {
      result.current.workbench.records.setSource(ORDER);
      result.current.workbench.run.setMode("ai");
    });
    await act(async () => {
      await result.current.workbench.run.runParse();
    });
    expect(result.current.workbench.records.records).toEqual([]);
    expect(result.current.messages.current.at(-1)).toBe("识别失败：AI 识别：当前 AI 模式还不可用，请使用本地识别。");
    expect(feedback.mock.calls).toEqual([[{ status: "failed", records: [] }]]);
  });

  it("plays a manual parse's feedback as a repeat when a new record repeats one already there", async () => {
    const feedback = vi.fn();
    const { result } = renderHook(() => useHarness({ desktop: false, feedback }));
    for (let i = 0; i < 2; i++) {
      act(() => result.current.workbench.records.setSource(ORDER));
      await act(async () => {
        await result.current.workbench.run.runParse();
      });
    }
    const records = result.current.workbench.records.records;
    expect(feedback.mock.calls).toEqual([
      [{ status: "success", records: [records[0]] }],
      [{ status: "duplicate", records: [records[1]] }],
    ]);
  });

  it("shows a parse before the history has stored it, and the run ends once it has", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    fake.hold("history_save_batch_records");
    const feedback = vi.fn();
    const { result } = renderHook(() => useHarness({ desktop: true, feedback }));
    act(() => result.current.workbench.records.setSource(ORDER));
    let run: Promise<unknown> = Promise.resolve();
    act(() => {
      run = result.current.workbench.run.runParse();
    });
    // The rows show once the held save has been asked for; under load that is a later turn.
    await waitFor(() => {
      expect(fake!.held("history_save_batch_records")).toHaveLength(1);
      expect(result.current.workbench.records.records).toHaveLength(1);
      expect(result.current.messages.current.at(-1)).toMatch(/^已追加 1 条/);
    });
    expect(result.current.workbench.run.parsing).toBe(true);
    expect(feedback).not.toHaveBeenCalled();
    await act(async () => {
      fake!.held("history_save_batch_records")[0].resolve();
      await run;
    });
    expect(result.current.workbench.run.parsing).toBe(false);
    expect(feedback).toHaveBeenCalledWith({ status: "success", records: result.current.workbench.records.records });
  });

  it("takes a manual parse back when the history cannot store it; a capture keeps its rows for a retry", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    fake.fail("history_save_batch_records", "磁盘已满");
    const feedback = vi.fn();
    const { result } = renderHook(() => useHarness({ desktop: true, feedback }));
    act(() => result.current.workbench.records.setSource(ORDER));
    await act(async () => {
      await result.current.workbench.run.runParse();
    });
    expect(result.current.workbench.records.records).toEqual([]);
    expect(result.current.workbench.records.history.canUndo).toBe(false);
    expect(result.current.workbench.records.source).toBe(ORDER);
    expect(result.current.messages.current.at(-1)).toBe("识别失败：磁盘已满");
    expect(feedback.mock.calls).toEqual([[{ status: "failed", records: [] }]]);

    fake.fail("history_save_batch_records", "磁盘已满");
    const capture = {
      id: "cap-1",
      text: ORDER,
      capturedAtMs: 700,
      mode: "local" as const,
      sender: null,
      smartSender: false,
    };
    let outcome: unknown;
    await act(async () => {
      outcome = await result.current.workbench.run.runParse(capture);
    });
    const reason = "本地历史保存失败：磁盘已满。结果保留在表格；请勿退出，处理问题后重试保存。";
    expect(outcome).toMatchObject({ captureId: "cap-1", status: "failed", reason });
    expect(result.current.workbench.records.records).toHaveLength(1);
    expect(result.current.workbench.run.pendingCaptureIds).toEqual(["cap-1"]);
    expect(result.current.messages.current.at(-1)).toBe(reason);
    expect(feedback).toHaveBeenCalledTimes(1);
    await act(async () => {
      await result.current.workbench.run.retryAutoSave("cap-1");
    });
    expect(result.current.workbench.run.pendingCaptureIds).toEqual([]);
    expect(result.current.messages.current.at(-1)).toBe(RETRY_SAVED_MESSAGE);
  });

  it("restores history records through the unsaved-workbench guard as fresh copies", () => {
    const requests: Array<() => unknown> = [];
    const showParser = vi.fn();
    const guard = { pending: () => false, request: (action: () => unknown) => void requests.push(action) };
    const { result } = renderHook(() => useHarness({ desktop: false, guard, showParser }));
    act(() => result.current.workbench.records.setRecords([create_address_record({ id: "current" })]));
    const old = [
      create_address_record({ id: "h1", source_text: "甲", selected: true, review_signature: "sig" }),
      create_address_record({ id: "h2", source_text: "乙" }),
      create_address_record({ id: "h3", source_text: "甲" }),
    ];
    act(() => result.current.workbench.persistence.restoreWorkingCopy(old));
    expect(result.current.workbench.records.records.map((r) => r.id)).toEqual(["current"]);
    expect(requests).toHaveLength(1);
    act(() => void requests[0]());
    const restored = result.current.workbench.records.records;
    expect(restored).toHaveLength(3);
    expect(restored.some((r) => ["h1", "h2", "h3"].includes(r.id))).toBe(false);
    expect(restored.every((r) => !r.selected && r.review_signature === "")).toBe(true);
    expect(result.current.workbench.records.source).toBe("甲\n\n乙");
    expect(result.current.workbench.records.importContext?.inputMethod).toBe("history_restore");
    expect(result.current.workbench.records.history.canUndo).toBe(false);
    expect(showParser).toHaveBeenCalled();
    expect(result.current.messages.current.at(-1)).toBe(RESTORED_COPY_MESSAGE);
  });

  it("does not parse while the guard's prompt waits", async () => {
    const guard = { pending: () => true, request: () => undefined };
    const { result } = renderHook(() => useHarness({ desktop: false, guard }));
    act(() => result.current.workbench.records.setSource(ORDER));
    await act(async () => {
      await result.current.workbench.run.runParse();
    });
    expect(result.current.workbench.records.records).toEqual([]);
  });

  it("reviews every row of one expansion at once", () => {
    const { result } = renderHook(() => useHarness({ desktop: false }));
    const row = create_address_record({ id: "a", batch_id: "b", recipient_name: "甲", quantity: "1" });
    act(() =>
      result.current.workbench.records.setRecords([
        row,
        { ...row, id: "a2" },
        { ...row, id: "c", recipient_name: "乙" },
      ]),
    );
    act(() => result.current.workbench.edits.toggleReview(result.current.workbench.records.records[0]));
    expect(result.current.workbench.records.records.map((r) => r.review_signature !== "")).toEqual([true, true, false]);
  });
});
