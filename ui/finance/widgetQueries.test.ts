import { defaultGlobalFilters, normalizeConfig } from "./dashboardModel";
import type { FinanceQuerySpec, QueryEntry, QueryResult } from "./financeTypes";
import { CATALOGUE } from "./testdata/catalogue";
import { WidgetQueries, type QueryStates } from "./widgetQueries";

const widget = (id: string, type = "stat") => ({
  id,
  type,
  config: normalizeConfig({ dataSource: "business", metrics: ["quantity"] }),
});
const result = (value: number) =>
  ({ rows: [{ keys: [], labels: [], values: { quantity: value } }] }) as unknown as QueryResult;

function deferred() {
  let resolve!: (entries: QueryEntry[]) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<QueryEntry[]>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe("widget query passes", () => {
  let seen: QueryStates[];
  let calls: { specs: readonly FinanceQuerySpec[]; answer: ReturnType<typeof deferred> }[];
  let queries: WidgetQueries;
  beforeEach(() => {
    seen = [];
    calls = [];
    queries = new WidgetQueries(
      (specs) => {
        const answer = deferred();
        calls.push({ specs, answer });
        return answer.promise;
      },
      (states) => seen.push(states),
    );
  });
  const last = () => seen[seen.length - 1];

  it("sends one batch without the text widgets and shows only the latest of two passes", async () => {
    const widgets = [widget("a"), widget("t", "text"), widget("b")];
    const first = queries.run(widgets, defaultGlobalFilters(), CATALOGUE);
    const second = queries.run(widgets, defaultGlobalFilters("all"), CATALOGUE);
    expect(calls).toHaveLength(2);
    expect(calls[0].specs).toHaveLength(2);
    expect([...last().keys()]).toEqual(["a", "b"]);
    calls[1].answer.resolve([
      { ok: true, result: result(2) },
      { ok: true, result: result(3) },
    ]);
    await second;
    calls[0].answer.resolve([
      { ok: true, result: result(9) },
      { ok: true, result: result(9) },
    ]);
    await first;
    expect(last().get("a")).toEqual({ loading: false, result: result(2), error: null });
    expect(last().get("b")?.result).toEqual(result(3));
  });

  it("keeps the previous result while loading and gives each failing or missing entry its error", async () => {
    const widgets = [widget("a"), widget("b"), widget("c")];
    const first = queries.run(widgets, defaultGlobalFilters(), CATALOGUE);
    calls[0].answer.resolve([
      { ok: true, result: result(1) },
      { ok: false, error: "未知指标" },
    ]);
    await first;
    expect(last().get("b")?.error).toBe("未知指标");
    expect(last().get("c")?.error).toBe("查询失败");
    const again = queries.run(widgets, defaultGlobalFilters(), CATALOGUE);
    expect(last().get("a")).toEqual({ loading: true, result: result(1), error: null });
    expect(last().get("b")).toEqual({ loading: true, result: null, error: null });
    calls[1].answer.reject("数据库已锁定");
    await again;
    expect([...last().values()].map((state) => state.error)).toEqual(["数据库已锁定", "数据库已锁定", "数据库已锁定"]);
  });

  it("sends nothing when no widget is queried, and drops answers after stopping", async () => {
    await queries.run([widget("t", "text")], defaultGlobalFilters(), CATALOGUE);
    expect(calls).toHaveLength(0);
    expect(last().size).toBe(0);
    const pending = queries.run([widget("a")], defaultGlobalFilters(), CATALOGUE);
    queries.stop();
    calls[0].answer.resolve([{ ok: true, result: result(1) }]);
    await pending;
    expect(last().get("a")?.loading).toBe(true);
  });
});
