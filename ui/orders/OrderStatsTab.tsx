// "业务统计": the fulfilment overview under the current filter (views, failures, this computer's
// waybill records of today) and the business statistics of the formal orders.

import type { FormalOrderStats, FulfilmentCounts, TodayWaybillMetrics } from "../lib/commands";
import { FULFILMENT_VIEWS } from "./fulfilmentViews";

export interface OrderStatsTabProps {
  stats: FormalOrderStats | null;
  counts: FulfilmentCounts | null;
  today: TodayWaybillMetrics | null;
  onView: (view: string) => void;
}

const count = (value: unknown) => (typeof value === "number" ? value : "—");

export function OrderStatsTab({ stats, counts, today, onView }: OrderStatsTabProps) {
  return (
    <section className="order-stats" aria-label="业务统计">
      <h3>电子面单履约概览</h3>
      <p className="muted">当前筛选范围；履约卡片忽略当前履约视图，其它筛选保留。</p>
      <div className="order-center-views">
        {FULFILMENT_VIEWS.filter(([view]) => view !== "").map(([view, label]) => (
          <button key={view} type="button" onClick={() => onView(view)}>
            {label}：{count(counts?.[view])}
          </button>
        ))}
      </div>
      <p>
        打印失败：{count(counts?.printFailed)} · 取号失败：{count(counts?.acquireFailed)}
      </p>
      {today && (
        <p>
          本机今日记录（全本机，不是菜鸟官方全账户统计）：取号 {count(today.acquired)} · 打印成功{" "}
          {count(today.printSucceeded)} · 打印失败 {count(today.printFailed)} · 作废 {count(today.discarded)}
        </p>
      )}
      <h3>正式订单业务统计</h3>
      <p className="muted">仅统计主动保存的正式订单；不包含草稿及团队接收的历史打单摘要。</p>
      <p>
        客户数 {count(stats?.customerCount)} · 员工数 {count(stats?.operatorCount)}
      </p>
      <table className="order-stats-table">
        <thead>
          <tr>
            <th>SKU / 规格</th>
            <th>订单数</th>
            <th>件数</th>
          </tr>
        </thead>
        <tbody>
          {(stats?.groups ?? []).map((group) => (
            <tr key={`${group.id}\u0000${group.name}`}>
              <td>{group.name || "未绑定"}</td>
              <td>{group.count}</td>
              <td>{group.units}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
