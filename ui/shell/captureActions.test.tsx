import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { create_address_record } from "../records/address_record";
import type { Capture } from "../capture/auto_capture";
import { division_by_code } from "../capture/division_dataset";
import { AutoCaptureBar } from "../workspace/AutoCaptureBar";
import { useWorkbench } from "../workspace/useWorkbench";
import { captureActions, FAILED_CAPTURE_SHOWN, regionPatch } from "./captureActions";

afterEach(cleanup);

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

function useHarness() {
  const messages = useRef<string[]>([]);
  const workbench = useWorkbench({
    general: { oneBoxPerRow: false, autoCompleteRegions: true },
    setGeneral: () => undefined,
    batchSenderId: "",
    setBatchSenderId: () => undefined,
    sessionRef: useRef(""),
    setMessage: (message) => messages.current.push(message),
    desktop: false,
  });
  return {
    workbench,
    messages,
    actions: captureActions(
      workbench,
      [],
      (m) => messages.current.push(m),
      () => undefined,
    ),
  };
}

const capture = (id: string, text: string, error?: string): Capture => ({
  id,
  sessionId: "s",
  capturedAt: Date.UTC(2026, 0, 2, 3, 4, 5),
  text,
  error,
});

describe("review and browse from the overlay in the workbench", () => {
  it("marks the ids for review, shows a capture view instead, and leaves both for all records", () => {
    const { result } = renderHook(() => useHarness());
    act(() => {
      result.current.workbench.records.setRecords([
        create_address_record({ id: "a" }),
        create_address_record({ id: "b" }),
      ]);
      result.current.workbench.view.setSearch("张");
      result.current.workbench.view.setProblemFilter("phone_invalid");
    });
    act(() => result.current.actions.onReview(["gone", "b"], null));
    expect(result.current.workbench.view.reviewIds).toEqual(["gone", "b"]);
    expect(result.current.workbench.view.inspectedId).toBe("b");
    expect([result.current.workbench.view.search, result.current.workbench.view.problemFilter]).toEqual(["", "all"]);

    act(() => result.current.actions.onBrowse(["a"], [capture("c1", "张三 13800000000")], "苹果"));
    expect(result.current.workbench.view.reviewIds).toBeNull();
    expect(result.current.workbench.view.captureView).toEqual({
      ids: ["a"],
      captures: [{ id: "c1", capturedAt: Date.UTC(2026, 0, 2, 3, 4, 5), text: "张三 13800000000", error: undefined }],
      title: "苹果",
    });
    expect(result.current.workbench.view.inspectedId).toBe("a");

    act(() => result.current.actions.onReview(["a"], null));
    expect(result.current.workbench.view.captureView).toBeNull();
    act(() => result.current.workbench.view.showAllRecords());
    expect([result.current.workbench.view.reviewIds, result.current.workbench.view.captureView]).toEqual([null, null]);
  });

  it("puts a failed capture's text into the message box when none of the ids is left", () => {
    const { result } = renderHook(() => useHarness());
    act(() => result.current.actions.onReview(["gone"], capture("c9", "李四 13900000000 乱码")));
    expect(result.current.workbench.view.reviewIds).toEqual(["gone"]);
    expect(result.current.workbench.records.source).toBe("李四 13900000000 乱码");
    expect(result.current.workbench.records.importContext).toMatchObject({
      batchId: "c9",
      inputMethod: "clipboard_button",
    });
    expect(result.current.messages.current.at(-1)).toBe(FAILED_CAPTURE_SHOWN);
  });

  it("shows the capture view's title, records still there and copies, and returns to all records", () => {
    const { result } = renderHook(() => useHarness());
    act(() => {
      result.current.workbench.records.setRecords([create_address_record({ id: "a" })]);
      result.current.actions.onBrowse(
        ["a", "deleted"],
        [capture("c1", "张三 13800000000"), capture("c2", "", "剪贴板读取失败")],
        "本次采集明细",
      );
    });
    const { rerender } = render(<AutoCaptureBar workbench={result.current.workbench} />);
    expect(screen.getByText("本次采集明细 · 1 条记录")).toBeTruthy();
    expect(screen.getByText("查看对应采集原文／排队记录（2 次）")).toBeTruthy();
    expect(screen.getByText("采集原文")).toBeTruthy();
    expect(screen.getByText("剪贴板读取失败")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "返回全部记录" }));
    rerender(<AutoCaptureBar workbench={result.current.workbench} />);
    expect(result.current.workbench.view.captureView).toBeNull();
    expect(screen.queryByText(/条记录/)).toBeNull();
  });
});
