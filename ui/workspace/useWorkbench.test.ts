import { act, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { create_address_record } from "../capture/address_record";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { useWorkbench } from "./useWorkbench";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

function useHarness() {
  const sessionRef = useRef("session-1");
  const workbench = useWorkbench({
    oneBoxPerRow: false,
    setGeneral: () => undefined,
    batchSenderId: "s1",
    setBatchSenderId: () => undefined,
    sessionRef,
    setMessage: () => undefined,
  });
  return { workbench, sessionRef };
}

describe("useWorkbench", () => {
  it("discards into an empty saved workspace at once, keeping mode, accumulation and sender", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    const { result } = renderHook(() => useHarness());
    act(() => {
      result.current.workbench.setSource("张三 13800000000");
      result.current.workbench.setRecords([create_address_record({ id: "r1" })]);
      result.current.workbench.setMode("ai");
      result.current.workbench.setAccumulate(true);
    });
    await act(async () => {
      await result.current.workbench.discard();
    });
    expect(result.current.workbench.records).toEqual([]);
    expect(result.current.workbench.source).toBe("");
    expect(result.current.sessionRef.current).toBe("");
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
});
