// The framed widget of a dashboard cell and the renderers of each widget type. Texts from the data
// are set as text nodes, never as markup.
import { memo, useMemo } from "react";
import { Copy, Filter, GripVertical, Settings, Trash2 } from "lucide-react";
import { ChartHost } from "./ChartHost";
import { chartOption, gaugeOption, SANKEY_MESSAGE, rowLabel } from "./chartOptions";
import { companionOf, dimensionLabel, metricLabel, sourceOf, type Widget, type WidgetConfig } from "./dashboardModel";
import type { FinanceCatalogue, MetricKind, QueryResult } from "./financeTypes";
import { coverageText, formatValue } from "./valueFormat";
import { checkConfig } from "./widgetTypes";
import "./finance.css";

export type SeeMoreTarget = "statement" | "profit" | "warehouse";

export interface RenderContext {
  widget: Pick<Widget, "type" | "title" | "config">;
  result: QueryResult | null;
  catalogue: FinanceCatalogue | null;
  onSeeMore?: (target: SeeMoreTarget) => void;
}

const CHART_TYPES = new Set([
  "bar",
  "hbar",
  "line",
  "area",
  "pie",
  "donut",
  "barLine",
  "scatter",
  "funnel",
  "radar",
  "sankey",
]);

function resultKind(result: QueryResult, metricId: string): MetricKind {
  return result.metrics.find((metric) => metric.id === metricId)?.kind ?? "count";
}

// The first configured metric as the result names it, else the result's first.
function leadMetric(result: QueryResult, config: WidgetConfig) {
  return result.metrics.find((metric) => metric.id === config.metrics[0]) ?? result.metrics[0];
}

export function StatCard({ widget, result }: RenderContext) {
  if (!result) return null;
  const { config } = widget;
  const metric = leadMetric(result, config);
  const value = metric ? formatValue(result.totals[metric.id], metric.kind, config.numberFormat) : "—";
  const companion = companionOf(sourceOf(config), metric?.id);
  let foot = config.subtitle ?? "";
  if (companion) {
    const total = result.totals.quantity;
    const part = result.totals[companion.companion];
    const covered = companion.negate && typeof total === "number" && typeof part === "number" ? total - part : part;
    foot = coverageText(covered, total) || foot;
  }
  return (
    <div className={`finance-stat theme-${config.theme}`}>
      {config.showTitle && (
        <span className="finance-stat-label" title={widget.title}>
          {widget.title}
        </span>
      )}
      <strong className="finance-stat-value">{value}</strong>
      {foot && <span className="finance-stat-foot">{foot}</span>}
    </div>
  );
}

export function gaugeCentre(result: QueryResult, config: WidgetConfig): string {
  const metric = leadMetric(result, config);
  const value = metric ? result.totals[metric.id] : null;
  if (typeof value !== "number" || !Number.isFinite(value) || !metric) return "—";
  return metric.kind === "rate" ? `${(value * 100).toFixed(1)}%` : formatValue(value, metric.kind, "compact");
}

function Gauge({ widget, result }: RenderContext) {
  const option = useMemo(
    () => (result ? gaugeOption(result, widget.config, gaugeCentre(result, widget.config)) : null),
    [result, widget.config],
  );
  return option ? <ChartHost option={option} /> : null;
}

export function RankList({ widget, result }: RenderContext) {
  if (!result) return null;
  const { config } = widget;
  return (
    <ol className="finance-rank">
      {result.rows.map((row, index) => {
        const name = row.labels.filter((label) => label !== "").join(" · ") || "未命名";
        return (
          <li key={`${index}-${row.keys.join("\u0000")}`} className={index < 3 ? `top-${index + 1}` : undefined}>
            <span className="finance-rank-place">{index + 1}</span>
            <span className="finance-rank-name" title={name}>
              {name}
            </span>
            {result.metrics.map((metric) => (
              <span key={metric.id} className="finance-rank-value">
                {formatValue(row.values[metric.id], metric.kind, config.numberFormat)}
              </span>
            ))}
          </li>
        );
      })}
    </ol>
  );
}

const SEE_MORE_TEXT: Record<SeeMoreTarget, string> = {
  statement: "前往代理对账",
  profit: "前往利润分析",
  warehouse: "前往仓库管理",
};

export function FinanceTable({ widget, result, catalogue, onSeeMore }: RenderContext) {
  if (!result) return null;
  const { config } = widget;
  const source = sourceOf(config);
  const ids = config.columns.length > 0 ? config.columns : [...config.dimensions, ...config.metrics];
  const columns = ids.map((id) => {
    if (config.metrics.includes(id)) {
      return {
        id,
        metric: true,
        header: metricLabel(catalogue, source, id),
        kind: resultKind(result, id),
        position: -1,
      };
    }
    const position = result.dimensions.findIndex((dimension) => dimension.id === id);
    return { id, metric: false, header: dimensionLabel(catalogue, source, id), kind: "count" as MetricKind, position };
  });
  const firstDimension = columns.findIndex((column) => !column.metric);
  const target = config.drilldownTarget ?? "statement";
  return (
    <div className="finance-table-wrap">
      <div className="finance-table-scroll">
        <table className="finance-table">
          <thead>
            <tr>
              {columns.map((column) => (
                <th key={column.id} className={column.metric ? "metric" : undefined}>
                  {column.header}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {result.rows.map((row, index) => (
              <tr key={`${index}-${row.keys.join("\u0000")}`}>
                {columns.map((column) => (
                  <td key={column.id} className={column.metric ? "metric" : undefined}>
                    {column.metric
                      ? formatValue(row.values[column.id], column.kind, config.numberFormat)
                      : column.position >= 0
                        ? rowLabel(row, column.position)
                        : ""}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
          {result.totals && (
            <tfoot>
              <tr>
                {columns.map((column, index) => (
                  <td key={column.id} className={column.metric ? "metric" : undefined}>
                    {column.metric
                      ? formatValue(result.totals[column.id], column.kind, config.numberFormat)
                      : index === firstDimension
                        ? "合计"
                        : ""}
                  </td>
                ))}
              </tr>
            </tfoot>
          )}
        </table>
      </div>
      {target !== "none" && result.hasMore && (
        <button type="button" className="finance-see-more" onClick={() => onSeeMore?.(target)}>
          查看更多（{SEE_MORE_TEXT[target]}）
        </button>
      )}
    </div>
  );
}

function Chart({ widget, result }: RenderContext) {
  const option = useMemo(() => (result ? chartOption(widget.type, result, widget.config) : null), [result, widget]);
  if (!option) return <p className="finance-widget-message">{SANKEY_MESSAGE}</p>;
  return <ChartHost option={option} />;
}

function TextWidget({ widget }: RenderContext) {
  return <p className="finance-text">{widget.config.text ?? widget.config.subtitle ?? "双击配置文本内容"}</p>;
}

function FilterHint() {
  return (
    <p className="finance-filter-hint">
      <Filter size={16} aria-hidden="true" />
      使用顶部「全局筛选器」统一筛选日期、客户、SKU 等条件，本组件会随之联动。
    </p>
  );
}

export function WidgetBody(props: RenderContext & { error: string | null; loading: boolean }) {
  const { widget, result, error, loading, catalogue } = props;
  const problem = checkConfig(widget.type, widget.config, catalogue);
  if (problem) {
    return (
      <p className="finance-widget-message">
        组件配置不完整，请进入编辑模式重新配置
        <br />
        {problem}
      </p>
    );
  }
  if (loading) return <p className="finance-widget-message">加载中…</p>;
  if (error) return <p className="finance-widget-message error">查询失败：{error}</p>;
  if (widget.type === "text") return <TextWidget {...props} />;
  if (widget.type === "filter") return <FilterHint />;
  if (!result || result.rows.length === 0) return <p className="finance-widget-message">暂无数据</p>;
  switch (widget.type) {
    case "stat":
      return <StatCard {...props} />;
    case "gauge":
      return <Gauge {...props} />;
    case "rank":
      return <RankList {...props} />;
    case "table":
      return <FinanceTable {...props} />;
    default:
      return CHART_TYPES.has(widget.type) ? <Chart {...props} /> : <p className="finance-widget-message">暂无数据</p>;
  }
}

export interface WidgetCardProps {
  widget: Widget;
  editing: boolean;
  catalogue: FinanceCatalogue | null;
  result: QueryResult | null;
  error: string | null;
  loading: boolean;
  onConfigure?: () => void;
  onDuplicate?: () => void;
  onDelete?: () => void;
  onSeeMore?: (target: SeeMoreTarget) => void;
}

export const WidgetCard = memo(function WidgetCard(props: WidgetCardProps) {
  const { widget, editing, onConfigure, onDuplicate, onDelete } = props;
  const { config } = widget;
  // A title switched off stays visible while editing, so the widget can still be told apart; a
  // stat card shows its title as its own label.
  const showTitle = editing || (config.showTitle && widget.type !== "stat");
  return (
    <section className={`finance-widget type-${widget.type}`} aria-label={widget.title}>
      {showTitle && (
        <header className="finance-widget-head">
          {editing && (
            <span className="finance-drag-handle" title="拖动调整位置">
              <GripVertical size={14} aria-hidden="true" />
            </span>
          )}
          <h3 className="finance-widget-title" title={widget.title}>
            {widget.title}
          </h3>
          {!editing && config.subtitle && <span className="finance-widget-subtitle">{config.subtitle}</span>}
          {editing && (
            <span className="finance-widget-tools">
              <button type="button" title="配置" aria-label="配置" onClick={onConfigure}>
                <Settings size={14} aria-hidden="true" />
              </button>
              <button type="button" title="复制" aria-label="复制" onClick={onDuplicate}>
                <Copy size={14} aria-hidden="true" />
              </button>
              <button type="button" title="删除" aria-label="删除" onClick={onDelete}>
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </span>
          )}
        </header>
      )}
      <div className="finance-widget-body">
        <WidgetBody {...props} />
      </div>
    </section>
  );
});
