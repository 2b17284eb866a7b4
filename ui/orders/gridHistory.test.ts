import { describe, expect, it } from "vitest";
import {
  HISTORY_STEPS,
  applyRows,
  clearHistory,
  initialGridHistory,
  redoRows,
  showRows,
  undoRows,
  type GridHistoryState,
} from "./gridHistory";

interface Row {
  id: string;
  name: string;
}

const same = (a: Row, b: Row) => a.name === b.name;
const rows = (...names: string[]): Row[] => names.map((name, index) => ({ id: `o${index}`, name }));
const edit = (list: readonly Row[], id: string, name: string) =>
  list.map((row) => (row.id === id ? { ...row, name } : row));

describe("order grid history", () => {
  it("stores only the orders whose record form changed and counts their edits", () => {
    const start = initialGridHistory(rows("甲", "乙"));
    // A new object with the same content is no change.
    const next = [{ ...start.rows[0] }, { id: "o1", name: "丙" }];
    const change = applyRows(start, next, same)!;
    expect(change.changed.map((row) => row.id)).toEqual(["o1"]);
    expect(change.state.editCounts.get("o1")).toBe(1);
    expect(change.state.editCounts.has("o0")).toBe(false);
    expect(applyRows(change.state, change.state.rows, same)).toBeNull();
  });

  it("undoes to the old values and stores them again, and redoes", () => {
    const start = initialGridHistory(rows("甲"));
    const edited = applyRows(start, edit(start.rows, "o0", "乙"), same)!.state;
    // The page reloads what the database holds after the store.
    const reloaded = showRows(edited, [{ id: "o0", name: "乙" }]);
    const undone = undoRows(reloaded, same)!;
    expect(undone.state.rows[0].name).toBe("甲");
    expect(undone.changed).toEqual([{ id: "o0", name: "甲" }]);
    expect(undone.state.redo).toHaveLength(1);
    const redone = redoRows(undone.state, same)!;
    expect(redone.changed).toEqual([{ id: "o0", name: "乙" }]);
    expect(redone.state.editCounts.get("o0")).toBe(3);
    expect(undoRows(initialGridHistory(rows("甲")), same)).toBeNull();
    expect(redoRows(redone.state, same)).toBeNull();
  });

  it("keeps only the last ten of eleven edits and empties redo on a new edit", () => {
    let state: GridHistoryState<Row> = initialGridHistory(rows("0"));
    for (let n = 1; n <= 11; n++) state = applyRows(state, edit(state.rows, "o0", String(n)), same)!.state;
    let undos = 0;
    for (let change = undoRows(state, same); change; change = undoRows(state, same)) {
      state = change.state;
      undos++;
    }
    expect(undos).toBe(HISTORY_STEPS);
    expect(state.rows[0].name).toBe("1");
    expect(state.redo).toHaveLength(HISTORY_STEPS);
    state = applyRows(state, edit(state.rows, "o0", "x"), same)!.state;
    expect(state.redo).toHaveLength(0);
  });

  it("starts a new view without history", () => {
    const edited = applyRows(initialGridHistory(rows("甲")), rows("乙"), same)!.state;
    const cleared = clearHistory(edited);
    expect(cleared.undo).toHaveLength(0);
    expect(cleared.rows).toBe(edited.rows);
    expect(cleared.editCounts.get("o0")).toBe(1);
  });
});
