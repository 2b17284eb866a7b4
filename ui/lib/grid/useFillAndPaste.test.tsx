import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import type { PastePlan } from "./clipboardTable";
import { NO_FILL_TARGET_MESSAGE, NO_PASTE_TARGET_MESSAGE, pasteCancelledMessage } from "./recordFill";
import { cellKey } from "./selectionMath";
import type { GridColumn } from "./types";
import { useFillAndPaste, type CellWriteRequest } from "./useFillAndPaste";

interface Row {
  id: string;
  name: string;
  note: string;
}

const rows: Row[] = [
  { id: "a", name: "张三", note: "甲" },
  { id: "b", name: "李四", note: "乙" },
];
const columns: GridColumn<Row>[] = [
  { id: "name", label: "收件人", width: 80, value: (row) => row.name, fillable: true, pasteable: true },
  { id: "note", label: "备注", width: 80, value: (row) => row.note },
];

function setup(written?: number) {
  const writes: CellWriteRequest[][] = [];
  const status = vi.fn();
  const writeCells = (cells: readonly CellWriteRequest[]) => {
    writes.push([...cells]);
    return written ?? cells.length;
  };
  const hook = renderHook(() =>
    useFillAndPaste<Row>({ rows, columns, writeCells, setStatus: status, fillNote: "，原始历史快照不变" }),
  );
  return { hook: hook.result, writes, status };
}

const cell = (rowId: string, columnId: string, value: string) => ({
  rowId,
  columnId,
  value,
  rowOffset: 0,
  columnOffset: 0,
});
const paste = (targetCells: PastePlan["targetCells"], overflowCount = 0): PastePlan => ({
  text: "",
  matrix: [],
  anchor: null,
  targetCells,
  overflowCount,
});

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({ handlers: {} });
  // The fill's overwrite question is confirmed.
  fake.handleShell("dialog.message", () => "确认修改");
});
afterEach(() => fake.uninstall());

describe("fill and paste of a record table", () => {
  it.each<[string, PastePlan, number | undefined, string, number]>([
    ["reaches no cell", paste([]), undefined, NO_PASTE_TARGET_MESSAGE, 0],
    [
      "reaches a column that takes no paste",
      paste([cell("a", "name", "王五"), cell("a", "note", "丙")]),
      undefined,
      pasteCancelledMessage("备注"),
      0,
    ],
    ["writes nothing it reaches", paste([cell("a", "name", "王五")]), 0, NO_PASTE_TARGET_MESSAGE, 1],
    [
      "writes its cells",
      paste([cell("b", "name", "王五")], 2),
      undefined,
      "粘贴单元格：已处理 1 格，忽略表格范围外 2 格。",
      1,
    ],
  ])("a paste that %s says so", (_, plan, written, message, writeCount) => {
    const { hook, writes, status } = setup(written);
    act(() => hook.current.onPaste(plan));
    expect(status).toHaveBeenLastCalledWith(message);
    expect(writes).toHaveLength(writeCount);
  });

  it("fills down in one write with the caller's note, and refuses a fill with no target", async () => {
    const { hook, writes, status } = setup();
    const source = [cellKey("a", "name")];
    const filled = await act(() => hook.current.onFill(source, [cellKey("b", "name")]));
    expect(writes).toEqual([[expect.objectContaining({ rowId: "b", columnId: "name", value: "张三" })]]);
    expect(filled).toEqual({ keys: [cellKey("b", "name")], kind: "copy" });
    expect(status).toHaveBeenLastCalledWith(expect.stringMatching(/已处理 1 格，原始历史快照不变。$/));
    expect(hook.current.fillPreviewLabel(source, [cellKey("b", "name")])).not.toBe("");

    expect(await act(() => hook.current.onFill([cellKey("a", "note")], [cellKey("b", "note")]))).toBeUndefined();
    expect(status).toHaveBeenLastCalledWith(NO_FILL_TARGET_MESSAGE);
    expect(writes).toHaveLength(1);
  });
});
