// The summary tab of the exchange center: the date range and filters that choose the items, the
// totals, and the items grouped by one dimension. The center owns the state; this only shows it.

import { useMemo } from "react";
import {
  DIMENSIONS,
  MAIN_DIMENSIONS,
  OTHER_DIMENSIONS,
  dimensionLabel,
  filterChoices,
  filterLineText,
  groupRows,
  moneyText,
  moreMetrics,
  type DimensionFilters,
  type DimensionKey,
  type TeamBusinessItem,
  type Totals,
} from "./exchangeSummary";

export interface StatsView {
  start: string;
  end: string;
  filters: DimensionFilters;
  grouping: DimensionKey;
  moreFilters: boolean;
  moreMetrics: boolean;
}

export interface ExchangeStatsTabProps {
  items: readonly TeamBusinessItem[];
  selected: readonly TeamBusinessItem[];
  rangeError: string;
  labels: readonly string[];
  totals: Totals;
  view: StatsView;
  busy: boolean;
  canShare: boolean;
  onView: (change: Partial<StatsView>) => void;
  onShortcut: (shortcut: "today" | "yesterday" | "month" | "all") => void;
  onReceive: () => void;
  onShare: () => void;
  onDetail: (label: string, items: readonly TeamBusinessItem[]) => void;
}

const SHORTCUTS = [
  ["today", "今天"],
  ["yesterday", "昨天"],
  ["month", "本月"],
  ["all", "全部日期"],
] as const;

function countText(totals: Totals): string {
  return `${totals.count} / ${totals.quantity}`;
}

function FilterPanel({ items, view, onView }: Pick<ExchangeStatsTabProps, "items" | "view" | "onView">) {
  const choices = useMemo(
    () =>
      DIMENSIONS.filter(({ key }) => key !== "date").map((dimension) => ({
        ...dimension,
        choices: filterChoices(items, dimension.key),
      })),
    [items],
  );
  const setFilter = (key: DimensionKey, index: string) => {
    const filters = { ...view.filters };
    const choice = choices.find((entry) => entry.key === key)?.choices[Number(index)];
    if (index === "" || !choice) delete filters[key];
    else filters[key] = choice.value;
    onView({ filters });
  };
  return (
    <div className="exchange-filters">
      {choices.map(({ key, label, choices: options }) => {
        const chosen = view.filters[key];
        const index = chosen === undefined ? -1 : options.findIndex((option) => option.value === chosen);
        return (
          <label key={key} className="exchange-field">
            <span>{label}</span>
            <select value={index < 0 ? "" : String(index)} onChange={(event) => setFilter(key, event.target.value)}>
              <option value="">{`全部${label}`}</option>
              {options.map((option, position) => (
                <option key={position} value={String(position)}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
        );
      })}
      <button type="button" className="exchange-link" onClick={() => onView({ filters: {} })}>
        清除筛选
      </button>
    </div>
  );
}

function Totals({ totals }: { totals: Totals }) {
  return (
    <dl className="exchange-totals">
      {(
        [
          ["单数 / 件数", countText(totals)],
          ["代理应收", moneyText(totals.agent)],
          ["成本", moneyText(totals.cost)],
          ["利润", moneyText(totals.profit)],
        ] as const
      ).map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function MoreMetrics({ selected }: { selected: readonly TeamBusinessItem[] }) {
  const metrics = useMemo(() => moreMetrics(selected), [selected]);
  return (
    <div className="exchange-more-metrics">
      <p>
        {`客户 ${metrics.customers} 位 · 员工 ${metrics.operators} 位 · 来源电脑 ${metrics.computers} 台 · 零售价总额 ${moneyText(metrics.retail)}`}
      </p>
      <p className="muted">
        利润 = 代理应收 −
        成本；缺少价格的业务不计入该金额，金额后会注明缺价条数。保存被取消或失败的导出不计入。旧版本未记录的员工和来源电脑显示为“历史未记录”。
      </p>
    </div>
  );
}

function GroupTable({
  selected,
  view,
  onView,
  onDetail,
}: Pick<ExchangeStatsTabProps, "selected" | "view" | "onView" | "onDetail">) {
  const rows = useMemo(() => groupRows(selected, view.grouping), [selected, view.grouping]);
  const label = dimensionLabel(view.grouping);
  return (
    <div className="exchange-table-wrap">
      <table className="exchange-table">
        <thead>
          <tr>
            <th>{label}</th>
            <th>单数 / 件数</th>
            <th>代理应收</th>
            <th>成本</th>
            <th>利润</th>
            <th aria-label="操作" />
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.key}>
              <td>
                <button type="button" className="exchange-link" onClick={() => onDetail(row.label, row.items)}>
                  {row.label || "未记录"}
                </button>
              </td>
              <td>{countText(row.totals)}</td>
              <td>{moneyText(row.totals.agent)}</td>
              <td>{moneyText(row.totals.cost)}</td>
              <td>{moneyText(row.totals.profit)}</td>
              <td>
                <button
                  type="button"
                  className="exchange-link"
                  onClick={() => onView({ filters: { ...view.filters, [view.grouping]: row.key } })}
                >
                  只看此组
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function ExchangeStatsTab(props: ExchangeStatsTabProps) {
  const { items, selected, rangeError, labels, totals, view, busy, canShare, onView } = props;
  const filterCount = Object.keys(view.filters).length;
  return (
    <section className="exchange-section" aria-label="业务汇总">
      <div className="exchange-section-head">
        <div>
          <h3>业务汇总</h3>
          <p className="muted">汇总本机与已接收的业务，重复数据只计算一次。</p>
        </div>
        <div className="exchange-actions">
          <button type="button" onClick={props.onReceive} disabled={busy}>
            接收数据
          </button>
          <button type="button" className="primary-button" onClick={props.onShare} disabled={!canShare}>
            分享数据
          </button>
        </div>
      </div>

      <div className="exchange-range">
        <div className="exchange-shortcuts">
          {SHORTCUTS.map(([shortcut, label]) => (
            <button key={shortcut} type="button" onClick={() => props.onShortcut(shortcut)}>
              {label}
            </button>
          ))}
        </div>
        <label className="exchange-field exchange-date">
          <span>开始日期</span>
          <input type="date" value={view.start} onChange={(event) => onView({ start: event.target.value })} />
        </label>
        <label className="exchange-field exchange-date">
          <span>结束日期</span>
          <input type="date" value={view.end} onChange={(event) => onView({ end: event.target.value })} />
        </label>
        <button
          type="button"
          aria-expanded={view.moreFilters}
          onClick={() => onView({ moreFilters: !view.moreFilters })}
        >
          {filterCount ? `更多筛选（${filterCount}）` : "更多筛选"}
        </button>
      </div>
      {rangeError && (
        <p className="exchange-alert" role="alert">
          {rangeError}
        </p>
      )}
      {view.moreFilters && <FilterPanel items={items} view={view} onView={onView} />}

      <p className="exchange-filter-line">{filterLineText(view.start, view.end, labels, selected.length)}</p>
      <Totals totals={totals} />
      <button
        type="button"
        className="exchange-link"
        aria-expanded={view.moreMetrics}
        onClick={() => onView({ moreMetrics: !view.moreMetrics })}
      >
        {view.moreMetrics ? "收起更多指标" : "更多指标与计算说明"}
      </button>
      {view.moreMetrics && <MoreMetrics selected={selected} />}

      <div className="exchange-grouping" role="group" aria-label="统计分组">
        {MAIN_DIMENSIONS.map(({ key, label }) => (
          <button
            key={key}
            type="button"
            aria-pressed={view.grouping === key}
            className={view.grouping === key ? "active" : ""}
            onClick={() => onView({ grouping: key })}
          >
            {`按${label}`}
          </button>
        ))}
        <select
          aria-label="其他统计分组"
          value={OTHER_DIMENSIONS.some(({ key }) => key === view.grouping) ? view.grouping : ""}
          onChange={(event) => event.target.value && onView({ grouping: event.target.value as DimensionKey })}
        >
          <option value="">其他分组</option>
          {OTHER_DIMENSIONS.map(({ key, label }) => (
            <option key={key} value={key}>{`按${label}`}</option>
          ))}
        </select>
        <button
          type="button"
          className="exchange-link"
          disabled={selected.length === 0}
          onClick={() => props.onDetail("当前筛选业务", selected)}
        >
          查看全部明细
        </button>
      </div>

      {selected.length > 0 ? (
        <GroupTable selected={selected} view={view} onView={onView} onDetail={props.onDetail} />
      ) : items.length > 0 ? (
        <div className="exchange-empty">
          <strong>这个范围还没有业务</strong>
          <p className="muted">试试扩大日期范围或清除筛选。</p>
        </div>
      ) : (
        <div className="exchange-empty">
          <strong>还没有可汇总的业务</strong>
          <p className="muted">本机成功打单后会自动出现，也可以接收其他电脑分享的数据。</p>
        </div>
      )}
    </section>
  );
}
