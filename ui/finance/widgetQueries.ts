// The canvas's query passes: every widget of the dashboard in one batch command, each pass
// numbered so that an answer arriving after a newer pass started is dropped.
import { errorText } from "../lib/errors";
import { buildSpec, type GlobalFilters, type Widget } from "./dashboardModel";
import type { FinanceCatalogue, FinanceQuerySpec, QueryEntry, QueryResult } from "./financeTypes";

export interface WidgetQueryState {
  loading: boolean;
  result: QueryResult | null;
  error: string | null;
}

export type QueryStates = ReadonlyMap<string, WidgetQueryState>;

export type BatchQuery = (specs: readonly FinanceQuerySpec[]) => Promise<QueryEntry[]>;

export class WidgetQueries {
  private pass = 0;
  private states: Map<string, WidgetQueryState> = new Map();

  constructor(
    private readonly query: BatchQuery,
    private readonly onChange: (states: QueryStates) => void,
  ) {}

  private publish(states: Map<string, WidgetQueryState>) {
    this.states = states;
    this.onChange(states);
  }

  async run(
    widgets: readonly Pick<Widget, "id" | "type" | "config">[],
    filters: GlobalFilters,
    catalogue: FinanceCatalogue | null,
  ): Promise<void> {
    const queried = widgets.flatMap((widget) => {
      const spec = buildSpec(widget, filters, catalogue);
      return spec ? [{ id: widget.id, spec }] : [];
    });
    this.pass += 1;
    const pass = this.pass;
    const loading = new Map<string, WidgetQueryState>();
    for (const { id } of queried) {
      loading.set(id, { loading: true, result: this.states.get(id)?.result ?? null, error: null });
    }
    this.publish(loading);
    if (queried.length === 0) return;
    let answers: QueryEntry[];
    try {
      answers = await this.query(queried.map((item) => item.spec));
    } catch (error) {
      if (pass !== this.pass) return;
      const text = errorText(error);
      this.publish(new Map(queried.map(({ id }) => [id, { loading: false, result: null, error: text }])));
      return;
    }
    if (pass !== this.pass) return;
    const done = new Map<string, WidgetQueryState>();
    queried.forEach(({ id }, index) => {
      const entry = answers[index];
      if (entry?.ok) done.set(id, { loading: false, result: entry.result, error: null });
      else done.set(id, { loading: false, result: null, error: entry ? entry.error : "查询失败" });
    });
    this.publish(done);
  }

  // The page goes away: answers still on their way are dropped.
  stop(): void {
    this.pass += 1;
  }
}
