import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { cellKey, type GridColumn, type PastePlan } from "../lib/grid";
import { useOrderGridEditing, type OrderGridEditingOptions } from "./useOrderGridEditing";

interface Order {
  id: string;
  name: string;
  quantity: string;
  province: string;
}

const order = (id: string, name: string, quantity = "1"): Order => ({ id, name, quantity, province: "浙江省" });
const columns: GridColumn<Order>[] = [
  { id: "name", label: "收件人", width: 80, value: (o) => o.name, pasteable: true },
  { id: "quantity", label: "数量", width: 80, value: (o) => o.quantity, pasteable: true },
  { id: "province", label: "省", width: 80, value: (o) => o.province },
];

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({ handlers: {} });
  fake.handleShell("dialog.message", () => "确认修改");
});
afterEach(() => fake.uninstall());

function setup(loaded: Order[]) {
  const stores: Array<{ orders: Order[]; done: ReturnType<typeof deferred> }> = [];
  const options: OrderGridEditingOptions<Order> = {
    loaded,
    viewKey: "v1",
    columns,
    editing: {
      store: vi.fn((orders: readonly Order[]) => {
        const done = deferred();
        stores.push({ orders: [...orders], done });
        return done.promise;
      }),
      sameRecord: (a, b) => JSON.stringify(a) === JSON.stringify(b),
      writeCells: (o, cells) => ({ ...o, ...Object.fromEntries(cells.map((cell) => [cell.columnId, cell.value])) }),
    },
    refresh: vi.fn(),
    setStatus: vi.fn(),
    onStoreError: vi.fn(),
  };
  const hook = renderHook((props: OrderGridEditingOptions<Order>) => useOrderGridEditing(props), {
    initialProps: options,
  });
  return { hook, options, stores };
}

const rename = (name: string) => (o: Order) => ({ ...o, name });

describe("order grid editing", () => {
  it("stores two quick edits of different orders one after the other, refreshing after each", async () => {
    const { hook, options, stores } = setup([order("a", "甲"), order("b", "乙")]);
    act(() => hook.result.current.edit("a", rename("甲2")));
    act(() => hook.result.current.edit("b", rename("乙2")));
    expect(hook.result.current.rows.map((o) => o.name)).toEqual(["甲2", "乙2"]);
    await vi.waitFor(() => expect(stores).toHaveLength(1));
    expect(stores[0].orders.map((o) => o.id)).toEqual(["a"]);
    await act(async () => stores[0].done.resolve());
    await vi.waitFor(() => expect(stores).toHaveLength(2));
    expect(stores[1].orders.map((o) => o.id)).toEqual(["b"]);
    expect(options.refresh).toHaveBeenCalledTimes(1);
    await act(async () => stores[1].done.resolve());
    expect(options.refresh).toHaveBeenCalledTimes(2);
  });

  it("undoes an edit by storing the old values again, after a reload of the stored ones", async () => {
    const { hook, options, stores } = setup([order("a", "甲")]);
    act(() => hook.result.current.edit("a", rename("乙")));
    await vi.waitFor(() => expect(stores).toHaveLength(1));
    await act(async () => stores[0].done.resolve());
    hook.rerender({ ...options, loaded: [order("a", "乙")] });
    expect(hook.result.current.canUndo).toBe(true);
    act(() => hook.result.current.undo());
    expect(hook.result.current.rows[0].name).toBe("甲");
    await vi.waitFor(() => expect(stores).toHaveLength(2));
    expect(stores[1].orders).toEqual([order("a", "甲")]);
    expect(hook.result.current.canRedo).toBe(true);
  });

  it("undoes with Ctrl+Z and redoes with Ctrl+Shift+Z, but not while typing", () => {
    const { hook } = setup([order("a", "甲")]);
    act(() => hook.result.current.edit("a", rename("乙")));
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, cancelable: true })));
    expect(hook.result.current.rows[0].name).toBe("乙");
    input.remove();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, cancelable: true })));
    expect(hook.result.current.rows[0].name).toBe("甲");
    act(
      () =>
        void window.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Z", metaKey: true, shiftKey: true, cancelable: true }),
        ),
    );
    expect(hook.result.current.rows[0].name).toBe("乙");
  });

  it("reports a failed store, keeps the unstored value and goes on with the next store", async () => {
    const { hook, options, stores } = setup([order("a", "甲"), order("b", "乙")]);
    act(() => hook.result.current.edit("a", rename("甲2")));
    act(() => hook.result.current.edit("b", rename("乙2")));
    await vi.waitFor(() => expect(stores).toHaveLength(1));
    await act(async () => stores[0].done.reject(new Error("订单已更新，请刷新后重新编辑")));
    expect(options.onStoreError).toHaveBeenCalledWith("订单已更新，请刷新后重新编辑");
    expect(hook.result.current.rows[0].name).toBe("甲2");
    await vi.waitFor(() => expect(stores).toHaveLength(2));
  });

  it("forgets undo when the view changes, and leaves an edit that changes nothing out of it", () => {
    const { hook, options } = setup([order("a", "甲")]);
    act(() => hook.result.current.edit("a", (o) => o));
    expect(hook.result.current.canUndo).toBe(false);
    act(() => hook.result.current.edit("a", rename("乙")));
    expect(hook.result.current.canUndo).toBe(true);
    hook.rerender({ ...options, viewKey: "v2", loaded: [order("a", "乙")] });
    expect(hook.result.current.canUndo).toBe(false);
  });

  it("cancels a paste that touches a read-only column and writes a paste that does not", () => {
    const { hook, options } = setup([order("a", "甲"), order("b", "乙")]);
    const plan = (cells: Array<[string, string, string]>, overflowCount = 0): PastePlan => ({
      text: "",
      matrix: [],
      anchor: null,
      targetCells: cells.map(([rowId, columnId, value]) => ({ rowId, columnId, value, rowOffset: 0, columnOffset: 0 })),
      overflowCount,
    });
    act(() =>
      hook.result.current.onPaste(
        plan([
          ["a", "name", "丙"],
          ["a", "province", "江苏省"],
        ]),
      ),
    );
    expect(options.setStatus).toHaveBeenLastCalledWith(
      "粘贴已取消，未修改任何数据：「省」为只读字段，不能通过粘贴修改。",
    );
    expect(hook.result.current.rows[0].name).toBe("甲");
    act(() =>
      hook.result.current.onPaste(
        plan(
          [
            ["a", "name", "丙"],
            ["b", "quantity", "3"],
          ],
          2,
        ),
      ),
    );
    expect(hook.result.current.rows.map((o) => [o.name, o.quantity])).toEqual([
      ["丙", "1"],
      ["乙", "3"],
    ]);
    expect(options.setStatus).toHaveBeenLastCalledWith("粘贴单元格：已处理 2 格，忽略表格范围外 2 格。");
    act(() => hook.result.current.onPaste(plan([["gone", "name", "丁"]])));
    expect(options.setStatus).toHaveBeenLastCalledWith("粘贴没有命中可写单元格。");
  });

  it("fills a quantity series after the confirmation as one undoable change", async () => {
    const { hook, options, stores } = setup([
      order("a", "甲", "1"),
      order("b", "乙", "2"),
      order("c", "丙", ""),
      order("d", "丁", ""),
    ]);
    const keys = (ids: string[]) => ids.map((id) => cellKey(id, "quantity"));
    expect(hook.result.current.fillPreviewLabel(keys(["a", "b"]), keys(["a", "b", "c", "d"]))).toBe(
      "填充单元格（绿色） · 2 格，松开后确认",
    );
    let result: unknown;
    await act(async () => {
      result = await hook.result.current.onFill(keys(["a", "b"]), keys(["a", "b", "c", "d"]));
    });
    expect(result).toEqual({ keys: keys(["c", "d"]), kind: "fill" });
    expect(hook.result.current.rows.map((o) => o.quantity)).toEqual(["1", "2", "3", "4"]);
    expect(options.setStatus).toHaveBeenLastCalledWith("填充单元格：已处理 2 格。");
    await vi.waitFor(() => expect(stores).toHaveLength(1));
    expect(stores[0].orders.map((o) => o.id)).toEqual(["c", "d"]);
    act(() => hook.result.current.undo());
    expect(hook.result.current.rows.map((o) => o.quantity)).toEqual(["1", "2", "", ""]);
  });
});
