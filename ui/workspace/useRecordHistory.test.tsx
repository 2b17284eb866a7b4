import { act, renderHook } from "@testing-library/react";
import { create_address_record, type AddressRecord } from "../records/address_record";
import { UNDO_LIMIT, useRecordHistory } from "./useRecordHistory";

const record = (id: string, name = "") => create_address_record({ id, recipient_name: name });

function rename(list: AddressRecord[], id: string, name: string): AddressRecord[] {
  return list.map((r) => (r.id === id ? { ...r, recipient_name: name } : r));
}

function focusInput(): HTMLInputElement {
  const input = document.createElement("input");
  document.body.appendChild(input);
  input.focus();
  return input;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("useRecordHistory", () => {
  it("takes typing in one field as one step and two fields as two", () => {
    const { result } = renderHook(() => useRecordHistory([record("a"), record("b")]));
    const first = focusInput();
    for (const text of ["张", "张三", "张三丰"]) {
      act(() => result.current.setRecords((list) => rename(list, "a", text), { coalesce: true }));
    }
    first.blur();
    focusInput();
    act(() => result.current.setRecords((list) => rename(list, "b", "李"), { coalesce: true }));
    act(() => result.current.undo());
    expect(result.current.records.map((r) => r.recipient_name)).toEqual(["张三丰", ""]);
    act(() => result.current.undo());
    expect(result.current.records.map((r) => r.recipient_name)).toEqual(["", ""]);
    expect(result.current.canUndo).toBe(false);
  });

  it("keeps ten steps of eleven edits and clears redo with a new edit", () => {
    const { result } = renderHook(() => useRecordHistory([record("a", "0")]));
    for (let i = 1; i <= 11; i++) act(() => result.current.setRecords((list) => rename(list, "a", String(i))));
    let undone = 0;
    while (result.current.canUndo) {
      act(() => result.current.undo());
      undone++;
    }
    expect(undone).toBe(UNDO_LIMIT);
    expect(result.current.records[0].recipient_name).toBe("1");
    act(() => result.current.redo());
    expect(result.current.records[0].recipient_name).toBe("2");
    expect(result.current.canRedo).toBe(true);
    act(() => result.current.setRecords((list) => rename(list, "a", "新")));
    expect(result.current.canRedo).toBe(false);
  });

  it("makes a transaction one step and ignores a change to the same objects", () => {
    const { result } = renderHook(() => useRecordHistory([record("a"), record("b")]));
    act(() => result.current.setRecords((list) => [...list]));
    expect(result.current.canUndo).toBe(false);
    act(() =>
      result.current.transaction(() => {
        result.current.setRecords((list) => rename(list, "a", "甲"));
        result.current.setRecords((list) => rename(list, "b", "乙"));
      }),
    );
    act(() => result.current.undo());
    expect(result.current.records.map((r) => r.recipient_name)).toEqual(["", ""]);
    expect(result.current.canUndo).toBe(false);
  });

  it("leaves selection changes out of the history and clears it on reset", () => {
    const { result } = renderHook(() => useRecordHistory([record("a")]));
    act(() => result.current.setRecords((list) => [{ ...list[0], selected: true }], { record: false }));
    expect(result.current.canUndo).toBe(false);
    act(() => result.current.setRecords((list) => rename(list, "a", "甲")));
    act(() => result.current.reset([record("z")]));
    expect(result.current.canUndo).toBe(false);
    expect(result.current.records[0].id).toBe("z");
  });
});
