import { act, renderHook } from "@testing-library/react";
import { useRef, useState } from "react";
import { create_address_record, type AddressRecord } from "../records/address_record";
import type { GeneralSettings } from "../lib/generalSettings";
import { installFakeBridge, type FakeBridge, type HeldCall } from "../lib/fakeBridge";
import { useWorkspaceAutosave } from "./useWorkspaceAutosave";
import type { ImportContext, Workspace } from "./workspace";

// A bridge whose answers the test gives by hand, in any order.
let fake: FakeBridge | undefined;

function installBridge(): HeldCall[] {
  fake = installFakeBridge({ unanswered: "hold" });
  return fake.held("workspace_save");
}

const general: GeneralSettings = {
  defaultSenderId: "s1",
  defaultExportDirectory: "",
  filenamePattern: "{date}",
  revealAfterExport: true,
  autoCompleteRegions: true,
  oneBoxPerRow: true,
};

function useHarness(desktop = true) {
  const [source, setSource] = useState("");
  const [records, setRecords] = useState<AddressRecord[]>([]);
  const [mode, setMode] = useState("rule");
  const [accumulate, setAccumulate] = useState(false);
  const [settings, setGeneral] = useState(general);
  const [batchSenderId, setBatchSenderId] = useState("s1");
  const [importContext, setImportContext] = useState<ImportContext | null>(null);
  const [savingCenter, setSavingCenter] = useState(false);
  const [message, setMessage] = useState("");
  const sessionRef = useRef("");
  const ids = useRef(0);
  const autosave = useWorkspaceAutosave({
    workbench: { reset: setRecords },
    source,
    setSource,
    records,
    mode,
    setMode,
    accumulate,
    setAccumulate,
    oneBoxPerRow: settings.oneBoxPerRow,
    setGeneral,
    batchSenderId,
    setBatchSenderId,
    importContext,
    setImportContext,
    savingCenter,
    sessionRef,
    setMessage,
    desktop,
    now: () => 1_000,
    newId: () => `id-${++ids.current}`,
  });
  return {
    autosave,
    state: { source, records, mode, accumulate, settings, batchSenderId, importContext, message, session: sessionRef.current },
    setSource,
    setRecords,
    setSavingCenter,
  };
}

const saves = (calls: HeldCall[]) => calls.filter((c) => c.name === "workspace_save");
const saved = (call: HeldCall) => call.args.workspace as Record<string, unknown>;

beforeEach(() => vi.useFakeTimers());
afterEach(async () => {
  // The save queue is shared by the whole window: answer what is left so the next test starts clear.
  for (let round = 0; round < 10; round++) {
    for (const call of fake?.held("workspace_save").filter((c) => !c.settled) ?? []) call.resolve();
    await vi.runAllTimersAsync();
  }
  vi.useRealTimers();
  fake?.uninstall();
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("useWorkspaceAutosave", () => {
  it("saves nothing before the restore has finished", async () => {
    const calls = installBridge();
    const { result } = renderHook(() => useHarness());
    expect(result.current.autosave.workspaceReady).toBe(false);
    act(() => result.current.setSource("张三 13800000000"));
    await advance(5_000);
    expect(saves(calls)).toHaveLength(0);
    act(() => result.current.autosave.setWorkspaceReady(true));
    await advance(399);
    expect(saves(calls)).toHaveLength(0);
    await advance(1);
    expect(saves(calls)).toHaveLength(1);
  });

  it("saves once, 400 ms after the last of three changes 100 ms apart", async () => {
    const calls = installBridge();
    const { result } = renderHook(() => useHarness());
    act(() => result.current.autosave.setWorkspaceReady(true));
    await advance(400);
    saves(calls)[0].resolve();
    calls.length = 0;
    for (const text of ["张", "张三", "张三 1"]) {
      act(() => result.current.setSource(text));
      await advance(100);
    }
    expect(saves(calls)).toHaveLength(0);
    await advance(300);
    expect(saves(calls)).toHaveLength(1);
    expect(saved(saves(calls)[0])).toMatchObject({ sourceText: "张三 1", sessionId: "id-1", updatedAtMs: 1_000 });
  });

  it("sends saves in the order made, one at a time, and goes on after a failure", async () => {
    const calls = installBridge();
    const { result } = renderHook(() => useHarness());
    act(() => result.current.autosave.setWorkspaceReady(true));
    act(() => result.current.setSource("第一"));
    await advance(400);
    act(() => result.current.setSource("第二"));
    await advance(400);
    // The second save waits behind the first, still unanswered.
    expect(saves(calls).map((c) => saved(c).sourceText)).toEqual(["第一"]);
    await act(async () => saves(calls)[0].reject("磁盘已满"));
    expect(result.current.state.message).toBe("工作台自动保存失败，请勿关闭软件并检查本机存储权限。");
    expect(saves(calls).map((c) => saved(c).sourceText)).toEqual(["第一", "第二"]);
  });

  it("holds saves back while the order center saves, then saves the workbench as it is", async () => {
    const calls = installBridge();
    const { result } = renderHook(() => useHarness());
    act(() => result.current.autosave.setWorkspaceReady(true));
    act(() => result.current.setSavingCenter(true));
    act(() => result.current.setSource("保存中改的"));
    await advance(2_000);
    expect(saves(calls)).toHaveLength(0);
    act(() => result.current.setSavingCenter(false));
    await advance(400);
    expect(saves(calls).map((c) => saved(c).sourceText)).toEqual(["保存中改的"]);
  });

  it("drops the session id when the workbench empties, and makes a new one after", async () => {
    const calls = installBridge();
    const { result } = renderHook(() => useHarness());
    act(() => result.current.autosave.setWorkspaceReady(true));
    act(() => result.current.setRecords([create_address_record({ id: "r1", batch_id: "b1" }), create_address_record({ id: "r2", batch_id: "b1" }), create_address_record({ id: "r3", batch_id: "" })]));
    await advance(400);
    act(() => result.current.setRecords([]));
    await advance(400);
    act(() => result.current.setSource("新的"));
    await advance(400);
    for (let round = 0; round < 3; round++) {
      for (const call of saves(calls).filter((c) => !c.settled)) call.resolve();
      await advance(0);
    }
    const sent = saves(calls).map(saved);
    expect(sent.map((w) => w.sessionId)).toEqual(["id-1", "", "id-2"]);
    expect(sent[0].currentBatchIds).toEqual(["b1"]);
    expect((sent[0].records as unknown[])).toHaveLength(3);
    expect(sent[1]).toMatchObject({ sourceText: "", records: [], sessionId: "" });
    expect(sent[1]).not.toHaveProperty("importedAtMs");
  });

  it("does nothing outside the desktop application", async () => {
    const { result } = renderHook(() => useHarness(false));
    expect(result.current.autosave.workspaceReady).toBe(true);
    act(() => result.current.setSource("x"));
    await advance(1_000);
    await act(() => result.current.autosave.saveNow());
  });

  it("saves now only a non-empty workbench, and swallows the failure", async () => {
    const calls = installBridge();
    const { result } = renderHook(() => useHarness());
    await act(() => result.current.autosave.saveNow());
    expect(saves(calls)).toHaveLength(0);
    act(() => result.current.setSource("更新前"));
    let done = false;
    act(() => {
      void result.current.autosave.saveNow().then(() => (done = true));
    });
    await advance(0);
    expect(saved(saves(calls)[0])).toMatchObject({ sourceText: "更新前", sessionId: "id-1" });
    await act(async () => saves(calls)[0].reject("坏了"));
    await advance(0);
    expect(done).toBe(true);
  });
});

describe("restoreWorkspaceState", () => {
  const workspace: Workspace = {
    sourceText: "张三 13800000000 浙江省杭州市",
    records: [create_address_record({ id: "r1" })],
    mode: "ai",
    accumulate: false,
    oneBoxPerRow: false,
    defaultSenderId: "s2",
    currentBatchIds: [],
    importedAtMs: 1_700_000_000_000,
    timezoneOffsetMinutes: null,
    inputMethod: "system_paste",
    sourceBatchId: "old-batch",
    sessionId: "sess-1",
    updatedAtMs: 1,
  };

  it("puts the workspace back, accumulate always on, with a new import batch id", () => {
    installBridge();
    const { result } = renderHook(() => useHarness());
    act(() => result.current.autosave.restoreWorkspaceState(workspace));
    const { state } = result.current;
    expect(state).toMatchObject({
      source: workspace.sourceText,
      mode: "ai",
      accumulate: true,
      batchSenderId: "s2",
      session: "sess-1",
      message: "已恢复上次未完成的工作台。",
    });
    expect(state.settings).toEqual({ ...general, oneBoxPerRow: false });
    expect(state.records.map((r) => r.id)).toEqual(["r1"]);
    expect(state.importContext).toEqual({
      batchId: "id-1",
      importedAtMs: 1_700_000_000_000,
      timezoneOffsetMinutes: new Date(1_700_000_000_000).getTimezoneOffset(),
      inputMethod: "system_paste",
      sourceBatchId: "old-batch",
    });
  });

  it.each<[string, Partial<Workspace>]>([
    ["a null input method", { inputMethod: null }],
    ["a zero import time", { importedAtMs: 0 }],
  ])("clears the import context for %s", (_name, patch) => {
    installBridge();
    const { result } = renderHook(() => useHarness());
    act(() => result.current.autosave.restoreWorkspaceState({ ...workspace, ...patch }));
    expect(result.current.state.importContext).toBeNull();
  });

  it("keeps the batch sender and says nothing for an empty workspace", () => {
    installBridge();
    const { result } = renderHook(() => useHarness());
    act(() =>
      result.current.autosave.restoreWorkspaceState({ ...workspace, sourceText: "", records: [], defaultSenderId: "", sessionId: "" }),
    );
    expect(result.current.state).toMatchObject({ batchSenderId: "s1", message: "", session: "" });
  });
});
