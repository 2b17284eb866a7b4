import { describe, expect, it, vi } from "vitest";
import { calibrateOrders, type CalibrationRun, type OrderCalibrator, type CalibrationMerge } from "./orderCalibration";

interface Order {
  id: string;
  name: string;
  updatedAtMs: number;
}

const order = (id: string, name: string, updatedAtMs = 1): Order => ({ id, name, updatedAtMs });

// Like the workbench's merge: an order that is not the very version read is skipped and counted.
function merge(
  current: readonly Order[],
  read: ReadonlyMap<string, Order>,
  answers: readonly unknown[],
  ids: readonly string[],
): CalibrationMerge<Order> {
  const byId = new Map((answers as Array<{ id: string; name: string }>).map((answer) => [answer.id, answer]));
  let changed = 0;
  let skipped = 0;
  const records = current.map((o) => {
    const answer = byId.get(o.id);
    if (!answer || !ids.includes(o.id)) return o;
    if (read.get(o.id) !== o) {
      skipped++;
      return o;
    }
    changed++;
    return { ...o, name: answer.name };
  });
  return { records, changed, fieldCount: changed, skipped };
}

function setup(shown: Order[], options: { issues?: string[]; usable?: boolean; database?: Order[] } = {}) {
  const state = { shown, database: options.database ?? shown, counts: new Map<string, number>(), view: "v1" };
  let answer: (orders: readonly Order[]) => unknown[] = (orders) =>
    orders.map((o) => ({ id: o.id, name: `${o.name}*` }));
  const calibrator: OrderCalibrator<Order> = {
    usable: () => options.usable ?? true,
    problemIds: () => new Set(options.issues ?? []),
    calibrate: vi.fn(async (orders) => answer(orders)),
    merge,
    summary: (m) => `changed ${m.changed} skipped ${m.skipped}.`,
  };
  const statuses: string[] = [];
  const run: CalibrationRun<Order> = {
    calibrator,
    readAll: vi.fn(async () => state.database),
    filter: { query: "" },
    comparisonRows: null,
    shownRows: () => state.shown,
    viewKey: () => state.view,
    editCount: (id) => state.counts.get(id) ?? 0,
    sameRecord: (a, b) => a.name === b.name,
    updatedAt: (o) => o.updatedAtMs,
    drained: async () => {},
    enqueue: async (step) => step(),
    applyRows: vi.fn((rows: Order[]) => {
      state.shown = rows;
    }),
    store: vi.fn(async () => {}),
    refresh: vi.fn(),
    setStatus: (message) => statuses.push(message),
    describeError: String,
  };
  const duringAi = (change: () => void) => {
    answer = (orders) => {
      change();
      return orders.map((o) => ({ id: o.id, name: `${o.name}*` }));
    };
  };
  return { state, run, calibrator, statuses, duringAi };
}

describe("AI calibration of formal orders", () => {
  it("skips an order edited in the grid meanwhile and keeps the edit", async () => {
    const { state, run, statuses, duringAi } = setup([order("a", "甲"), order("b", "乙")]);
    duringAi(() => {
      state.shown = [{ ...state.shown[0], name: "手改" }, state.shown[1]];
      state.counts.set("a", 1);
    });
    await calibrateOrders({ kind: "orders", ids: ["a", "b"] }, run);
    expect(state.shown.map((o) => o.name)).toEqual(["手改", "乙*"]);
    expect(statuses.at(-1)).toBe("changed 1 skipped 1.");
  });

  it("writes an order that only came back unchanged from a refresh", async () => {
    const { state, run, statuses, duringAi } = setup([order("a", "甲")]);
    duringAi(() => (state.shown = [{ ...state.shown[0] }]));
    await calibrateOrders({ kind: "orders", ids: ["a"] }, run);
    expect(state.shown[0].name).toBe("甲*");
    expect(statuses.at(-1)).toBe("changed 1 skipped 0.");
  });

  it("skips an order stored by someone else meanwhile, though its content is the same", async () => {
    const { state, run, statuses, duringAi } = setup([order("a", "甲")]);
    duringAi(() => (state.shown = [order("a", "甲", 2)]));
    await calibrateOrders({ kind: "orders", ids: ["a"] }, run);
    expect(run.applyRows).not.toHaveBeenCalled();
    expect(statuses.at(-1)).toBe("changed 0 skipped 1.");
  });

  it("stores the calibration of all orders under the filter and counts those deleted meanwhile", async () => {
    const { state, run, statuses, duringAi } = setup([order("a", "甲"), order("b", "乙"), order("c", "丙")]);
    duringAi(() => (state.database = [state.database[0], state.database[2]]));
    await calibrateOrders({ kind: "all" }, run);
    expect(run.store).toHaveBeenCalledWith(
      [order("a", "甲*"), order("c", "丙*")],
      [order("a", "甲*"), order("c", "丙*")],
    );
    expect(run.refresh).toHaveBeenCalled();
    expect(statuses.at(-1)).toBe("changed 2 skipped 0.另有 1 条已删除或离开原筛选范围，未写入。");
  });

  it("goes the stored way for given orders when the view changed meanwhile", async () => {
    const { state, run, duringAi } = setup([order("a", "甲"), order("b", "乙")]);
    duringAi(() => (state.view = "v2"));
    await calibrateOrders({ kind: "orders", ids: ["b"] }, run);
    expect(run.applyRows).not.toHaveBeenCalled();
    expect(run.store).toHaveBeenCalledWith([order("b", "乙*")], [order("a", "甲"), order("b", "乙*")]);
  });

  it.each([
    ["problems without issues", { kind: "problems" } as const, {}, "当前视图没有需要 AI 校准的问题记录。"],
    [
      "an own key not saved",
      { kind: "all" } as const,
      { usable: false },
      "请先在 AI 设置中保存 API Key，再进行 AI 校准。",
    ],
    ["no orders", { kind: "orders", ids: ["x"] } as const, {}, "当前没有可校准的正式订单。"],
  ])("stops before the AI on %s", async (_name, request, options, message) => {
    const { run, calibrator, statuses } = setup([order("a", "甲")], options);
    await calibrateOrders(request, run);
    expect(calibrator.calibrate).not.toHaveBeenCalled();
    expect(statuses.at(-1)).toBe(message);
  });

  it("calibrates only the problem orders", async () => {
    const { run, calibrator } = setup([order("a", "甲"), order("b", "乙")], { issues: ["b"] });
    await calibrateOrders({ kind: "problems" }, run);
    expect(calibrator.calibrate).toHaveBeenCalledWith([order("b", "乙")], expect.any(Function));
  });

  it("reports a failed store and leaves the rest to the database", async () => {
    const { run, statuses } = setup([order("a", "甲")]);
    run.store = vi.fn(async () => {
      throw new Error("库存不足");
    });
    await calibrateOrders({ kind: "all" }, { ...run, describeError: (e) => (e as Error).message });
    expect(statuses.at(-1)).toBe("AI 校准失败：库存不足");
    expect(run.refresh).not.toHaveBeenCalled();
  });
});
