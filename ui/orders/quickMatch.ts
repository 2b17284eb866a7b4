// Quick matching of formal orders to warehouse SKUs: on given orders by the interface's matcher
// (handed in by the page's host with the SKU list and the rules read when the page opened), or
// on every order under the filter by the back end. Pure apart from the calls handed in.

import { invokeCommand } from "../lib/bridge";

/** The id of the SKU a spec text matches, or undefined. */
export type SkuMatcher = (spec: string) => string | undefined;

export interface OrderMatching {
  /** The matching rules as stored; read once when the page opens. */
  loadRules: () => readonly object[];
  /** Reads the SKU list and prepares the matcher for these rules. */
  prepare: (rules: readonly object[]) => Promise<SkuMatcher>;
}

export const MATCH_FAILED = "仓库读取失败，原有匹配未更改，请重试。";
export const MATCHING = "正在匹配…";

type MatchRow = { id: string; spec_name?: unknown; warehouse_sku_id?: unknown };

const text = (value: unknown) => (typeof value === "string" ? value : "");

// The orders that get another SKU, and how many of the given orders have a spec at all.
export function rematched<R extends MatchRow>(
  orders: readonly R[],
  match: SkuMatcher,
): { withSpec: number; changed: R[] } {
  let withSpec = 0;
  const changed: R[] = [];
  for (const order of orders) {
    const spec = text(order.spec_name);
    if (spec.trim() === "") continue;
    withSpec++;
    const skuId = match(spec);
    if (skuId !== undefined && skuId !== text(order.warehouse_sku_id))
      changed.push({ ...order, warehouse_sku_id: skuId });
  }
  return { withSpec, changed };
}

export const matchedMessage = (withSpec: number, changed: number) =>
  `快速匹配 ${withSpec} 条，匹配成功 ${changed} 条；其余留空，原文规格不变。`;

export interface QuickMatchRun<R> {
  matching: OrderMatching;
  rules: readonly object[];
  /** Runs the step behind every queued store; the step reports its own failure. */
  enqueue: (step: () => Promise<void>) => Promise<void>;
  store: (orders: readonly R[], context: readonly R[]) => Promise<void>;
  refresh: () => void;
}

// Matches the given orders and stores those that changed (they are their own quality context);
// resolves to the status line.
export async function quickMatchOrders<R extends MatchRow>(
  orders: readonly R[],
  run: QuickMatchRun<R>,
): Promise<string> {
  let message = MATCH_FAILED;
  await run.enqueue(async () => {
    try {
      const match = await run.matching.prepare(run.rules);
      const { withSpec, changed } = rematched(orders, match);
      if (changed.length > 0) await run.store(changed, changed);
      run.refresh();
      message = matchedMessage(withSpec, changed.length);
    } catch {
      message = MATCH_FAILED;
    }
  });
  return message;
}

// Matches every order under the filter in the back end, from the spec each was saved with.
export async function quickMatchFilter(
  filter: object,
  run: Omit<QuickMatchRun<never>, "store" | "matching">,
): Promise<string> {
  let message = MATCH_FAILED;
  await run.enqueue(async () => {
    try {
      const result = await invokeCommand("data_center_match_skus", { filter, rules: run.rules });
      run.refresh();
      message = `快速匹配（当前筛选全部 ${result.total} 条）：匹配成功 ${result.updated} 条。`;
    } catch {
      message = MATCH_FAILED;
    }
  });
  return message;
}
