// The drawer that edits one widget's title and configuration. It edits a copy: the canvas shows
// the copy 400 ms after the last change (or at once on "应用并预览"), and only "保存" stores it.
import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import type { SenderSummary } from "../lib/generalSettings";
import { findSource, NUMBER_FORMATS, type NumberFormat, type Widget, type WidgetConfig } from "./dashboardModel";
import type { FinanceCatalogue } from "./financeTypes";
import {
  allowedAggregations,
  columnsFromEntry,
  CUSTOMER_PRICES,
  DEFAULT_LIMIT,
  EDITOR_AGGREGATIONS,
  filterFields,
  gaugeMaxFromEntry,
  limitFromEntry,
  priceCustomer,
  valuesFromLines,
  withDimension,
  withMetric,
  withPriceCustomer,
  withSource,
  withTimeGrain,
} from "./widgetEditing";
import { checkConfig, PALETTES } from "./widgetTypes";

export const PREVIEW_DELAY_MS = 400;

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
const FORMAT_LABELS: Record<NumberFormat, string> = {
  cny: "人民币（¥）",
  int: "整数",
  decimal: "小数",
  percent: "百分比",
  compact: "紧凑（1.2万）",
};
const DRILLDOWN_LABELS = [
  ["statement", "代理对账"],
  ["profit", "利润分析"],
  ["warehouse", "仓库管理"],
  ["none", "不跳转"],
] as const;

export interface WidgetEditorProps {
  widget: Widget;
  catalogue: FinanceCatalogue | null;
  customers: readonly SenderSummary[];
  onPreview: (title: string, config: WidgetConfig) => void;
  onSave: (title: string, config: WidgetConfig) => void;
  onClose: () => void;
}

function customerLabel(customer: SenderSummary): string {
  const name = customer.customerAlias || customer.name || "";
  return [customer.customerCode ?? "", name].filter((part) => part !== "").join(" · ") || "未命名客户";
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="finance-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function WidgetEditor({ widget, catalogue, customers, onPreview, onSave, onClose }: WidgetEditorProps) {
  const [title, setTitle] = useState(widget.title);
  const [config, setConfig] = useState<WidgetConfig>(() => structuredClone(widget.config));
  const [error, setError] = useState("");
  const [limitText, setLimitText] = useState(String(widget.config.limit ?? DEFAULT_LIMIT));
  const [columnsText, setColumnsText] = useState(() =>
    (widget.config.columns.length > 0
      ? widget.config.columns
      : [...widget.config.dimensions, ...widget.config.metrics]
    ).join(", "),
  );
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const preview = useRef(onPreview);
  preview.current = onPreview;
  useEffect(() => () => clearTimeout(timer.current), []);

  const change = (nextTitle: string, next: WidgetConfig) => {
    setTitle(nextTitle);
    setConfig(next);
    setError("");
    clearTimeout(timer.current);
    timer.current = setTimeout(() => preview.current(nextTitle, next), PREVIEW_DELAY_MS);
  };
  const update = (next: WidgetConfig) => change(title, next);

  const type = widget.type;
  const hasData = type !== "text" && type !== "filter";
  const sourceId = config.dataSource ?? "business";
  const source = findSource(catalogue, sourceId);
  const aggregations = allowedAggregations(catalogue, sourceId, config.metrics);
  const grains = catalogue?.timeGrains ?? [];
  const grainSet = config.timeGrain !== undefined && config.timeGrain !== "none";
  const fields = filterFields(catalogue, sourceId);
  const ownFilters = config.filters
    .map((filter, index) => ({ filter, index }))
    .filter(({ filter }) => sourceId !== CUSTOMER_PRICES || filter.dimension !== "customer_id");
  const sortFields = [
    ...(grainSet ? [{ id: config.timeGrain as string, label: "时间" }] : []),
    ...config.dimensions.map((id) => ({ id, label: source?.dimensions.find((entry) => entry.id === id)?.label ?? id })),
    ...config.metrics.map((id) => ({ id, label: source?.metrics.find((entry) => entry.id === id)?.label ?? id })),
  ];
  const styled = CHART_TYPES.has(type) || ["rank", "stat", "gauge", "table"].includes(type);

  const setFilter = (index: number, change: Partial<WidgetConfig["filters"][number]>) =>
    update({
      ...config,
      filters: config.filters.map((filter, at) => (at === index ? { ...filter, ...change } : filter)),
    });

  const save = () => {
    const problem = checkConfig(type, config, catalogue);
    if (problem) {
      setError(problem);
      return;
    }
    clearTimeout(timer.current);
    onSave(title.trim() || widget.title, config);
  };

  return (
    <div className="finance-backdrop drawer" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <aside className="finance-drawer" role="dialog" aria-label="组件设置">
        <header>
          <h3>组件设置</h3>
          <button type="button" title="关闭" aria-label="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="finance-drawer-body">
          <section>
            <h4>基础</h4>
            <label className="finance-form-row">
              <span>标题</span>
              <input value={title} onChange={(event) => change(event.target.value, config)} />
            </label>
            <label className="finance-form-row">
              <span>说明</span>
              <input
                placeholder="可选"
                value={config.subtitle ?? ""}
                onChange={(event) => {
                  const next: WidgetConfig = { ...config, subtitle: event.target.value };
                  if (event.target.value === "") delete next.subtitle;
                  update(next);
                }}
              />
            </label>
          </section>
          {hasData && (
            <section>
              <h4>数据</h4>
              <label className="finance-form-row">
                <span>数据源</span>
                <select value={sourceId} onChange={(event) => update(withSource(config, event.target.value))}>
                  {(catalogue?.sources ?? []).map((entry) => (
                    <option key={entry.id} value={entry.id}>
                      {entry.label}
                    </option>
                  ))}
                </select>
              </label>
              <div className="finance-form-row">
                <span>维度</span>
                <div className="finance-chips" role="group" aria-label="维度">
                  {(source?.dimensions ?? []).map((entry) => (
                    <Check
                      key={entry.id}
                      label={entry.label}
                      checked={config.dimensions.includes(entry.id)}
                      onChange={() => update(withDimension(config, entry.id, catalogue))}
                    />
                  ))}
                </div>
              </div>
              <div className="finance-form-row">
                <span>指标</span>
                <div className="finance-chips" role="group" aria-label="指标">
                  {(source?.metrics ?? []).map((entry) => (
                    <Check
                      key={entry.id}
                      label={entry.label}
                      checked={config.metrics.includes(entry.id)}
                      onChange={() => update(withMetric(config, entry.id, catalogue))}
                    />
                  ))}
                </div>
              </div>
              <label className="finance-form-row">
                <span>聚合方式</span>
                {aggregations.length === 0 ? (
                  <span className="finance-hint-text">当前指标不支持修改聚合方式。</span>
                ) : (
                  <select
                    aria-label="聚合方式"
                    value={config.aggregation ?? ""}
                    onChange={(event) => {
                      const next = { ...config };
                      if (event.target.value === "") delete next.aggregation;
                      else next.aggregation = event.target.value as WidgetConfig["aggregation"];
                      update(next);
                    }}
                  >
                    <option value="">自动（按指标默认）</option>
                    {EDITOR_AGGREGATIONS.filter((entry) => aggregations.includes(entry.id)).map((entry) => (
                      <option key={entry.id} value={entry.id}>
                        {entry.label}
                      </option>
                    ))}
                  </select>
                )}
              </label>
              <label className="finance-form-row">
                <span>时间粒度</span>
                <select
                  aria-label="时间粒度"
                  value={config.timeGrain ?? "none"}
                  onChange={(event) => update(withTimeGrain(config, event.target.value as WidgetConfig["timeGrain"]))}
                >
                  <option value="none">不按时间分组</option>
                  {grains.map((grain) => (
                    <option key={grain.id} value={grain.id}>
                      按{grain.label}
                    </option>
                  ))}
                </select>
              </label>
              {config.dimensions.length > 1 && (
                <label className="finance-form-row">
                  <span>系列 / 分组</span>
                  <select
                    aria-label="系列 / 分组"
                    value={config.series ?? ""}
                    onChange={(event) => {
                      const next = { ...config };
                      if (event.target.value === "") delete next.series;
                      else next.series = event.target.value;
                      update(next);
                    }}
                  >
                    <option value="">不拆分系列</option>
                    {config.dimensions.map((id) => (
                      <option key={id} value={id}>
                        {source?.dimensions.find((entry) => entry.id === id)?.label ?? id}
                      </option>
                    ))}
                  </select>
                </label>
              )}
            </section>
          )}
          {hasData && (
            <section>
              <h4>筛选（与全局筛选为 AND 关系）</h4>
              {ownFilters.map(({ filter, index }) => (
                <div key={index} className="finance-filter-line">
                  <select
                    aria-label="筛选字段"
                    value={filter.dimension}
                    onChange={(event) => setFilter(index, { dimension: event.target.value })}
                  >
                    {fields.map((field) => (
                      <option key={field.id} value={field.id}>
                        {field.label}
                      </option>
                    ))}
                  </select>
                  <textarea
                    placeholder="每行一个取值"
                    aria-label="每行一个取值"
                    rows={2}
                    defaultValue={filter.values.join("\n")}
                    onChange={(event) => setFilter(index, { values: valuesFromLines(event.target.value) })}
                  />
                  <Check label="排除" checked={filter.exclude} onChange={(on) => setFilter(index, { exclude: on })} />
                  <button
                    type="button"
                    onClick={() => update({ ...config, filters: config.filters.filter((_, at) => at !== index) })}
                  >
                    移除
                  </button>
                </div>
              ))}
              <button
                type="button"
                disabled={fields.length === 0}
                onClick={() =>
                  update({
                    ...config,
                    filters: [...config.filters, { dimension: fields[0].id, values: [], exclude: false }],
                  })
                }
              >
                添加局部筛选
              </button>
            </section>
          )}
          {hasData && sourceId === CUSTOMER_PRICES && (
            <section>
              <h4>客户（当前客户价格）</h4>
              <label className="finance-form-row">
                <span>选择客户</span>
                <select
                  aria-label="选择客户"
                  value={priceCustomer(config)}
                  onChange={(event) => update(withPriceCustomer(config, event.target.value))}
                >
                  <option value="">全部 SKU（默认代理价）</option>
                  {customers.map((customer) => (
                    <option key={customer.id} value={customer.id}>
                      {customerLabel(customer)}
                    </option>
                  ))}
                </select>
              </label>
              <p className="finance-hint-text">
                当前生效价 = 客户专属价（未设置专属价时取 SKU 默认代理价）。这里一次只能选择一个客户，多客户 /
                排除客户请在其它数据源里分析。
              </p>
            </section>
          )}
          {hasData && (
            <section>
              <h4>排序与 Top N</h4>
              <label className="finance-form-row">
                <span>排序字段</span>
                <select
                  aria-label="排序字段"
                  value={config.sort?.field ?? ""}
                  onChange={(event) => {
                    const next = { ...config };
                    if (event.target.value === "") delete next.sort;
                    else next.sort = { field: event.target.value, direction: config.sort?.direction ?? "desc" };
                    update(next);
                  }}
                >
                  <option value="">默认</option>
                  {sortFields.map((field) => (
                    <option key={field.id} value={field.id}>
                      {field.label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="finance-form-row">
                <span>方向</span>
                <select
                  aria-label="方向"
                  value={config.sort?.direction ?? "desc"}
                  disabled={!config.sort}
                  onChange={(event) =>
                    config.sort &&
                    update({
                      ...config,
                      sort: { ...config.sort, direction: event.target.value === "asc" ? "asc" : "desc" },
                    })
                  }
                >
                  <option value="desc">降序</option>
                  <option value="asc">升序</option>
                </select>
              </label>
              <label className="finance-form-row">
                <span>Top N</span>
                <input
                  type="number"
                  min={1}
                  max={2000}
                  value={limitText}
                  onChange={(event) => {
                    setLimitText(event.target.value);
                    update({ ...config, limit: limitFromEntry(event.target.value) });
                  }}
                  onBlur={() => setLimitText(String(config.limit ?? DEFAULT_LIMIT))}
                />
              </label>
            </section>
          )}
          {styled && (
            <section>
              <h4>格式与样式</h4>
              <label className="finance-form-row">
                <span>数值格式</span>
                <select
                  aria-label="数值格式"
                  value={config.numberFormat ?? ""}
                  onChange={(event) => {
                    const next = { ...config };
                    if (event.target.value === "") delete next.numberFormat;
                    else next.numberFormat = event.target.value as NumberFormat;
                    update(next);
                  }}
                >
                  <option value="">自动（按指标类型）</option>
                  {NUMBER_FORMATS.map((format) => (
                    <option key={format} value={format}>
                      {FORMAT_LABELS[format]}
                    </option>
                  ))}
                </select>
              </label>
              <p className="finance-hint-text">
                多指标表格 / 排行榜里，手动格式只会对语义兼容的指标生效（例如箱数不会被强制显示成金额）。
              </p>
              {(CHART_TYPES.has(type) || type === "rank") && (
                <div className="finance-chips">
                  <Check label="图例" checked={config.legend} onChange={(on) => update({ ...config, legend: on })} />
                  <Check
                    label="数据标签"
                    checked={config.labels}
                    onChange={(on) => update({ ...config, labels: on })}
                  />
                  <Check label="坐标轴" checked={config.axis} onChange={(on) => update({ ...config, axis: on })} />
                  <Check
                    label="标题显示"
                    checked={config.showTitle}
                    onChange={(on) => update({ ...config, showTitle: on })}
                  />
                </div>
              )}
              <label className="finance-form-row">
                <span>{CHART_TYPES.has(type) || type === "rank" ? "基础主题" : "主题"}</span>
                <select
                  aria-label={CHART_TYPES.has(type) || type === "rank" ? "基础主题" : "主题"}
                  value={config.theme}
                  onChange={(event) => update({ ...config, theme: event.target.value as WidgetConfig["theme"] })}
                >
                  {Object.entries(PALETTES).map(([id, entry]) => (
                    <option key={id} value={id}>
                      {entry.label}
                    </option>
                  ))}
                </select>
              </label>
              {type === "gauge" && (
                <label className="finance-form-row">
                  <span>仪表上限</span>
                  <input
                    type="number"
                    min={1}
                    placeholder="自动"
                    defaultValue={config.gaugeMax ?? ""}
                    onChange={(event) => {
                      const next = { ...config };
                      const value = gaugeMaxFromEntry(event.target.value);
                      if (value === undefined) delete next.gaugeMax;
                      else next.gaugeMax = value;
                      update(next);
                    }}
                  />
                </label>
              )}
              {type === "table" && (
                <>
                  <label className="finance-form-row">
                    <span>显示字段（ID，逗号分隔）</span>
                    <input
                      value={columnsText}
                      onChange={(event) => {
                        setColumnsText(event.target.value);
                        update({ ...config, columns: columnsFromEntry(event.target.value) });
                      }}
                    />
                  </label>
                  <label className="finance-form-row">
                    <span>查看更多跳转</span>
                    <select
                      aria-label="查看更多跳转"
                      value={config.drilldownTarget ?? "statement"}
                      onChange={(event) =>
                        update({ ...config, drilldownTarget: event.target.value as WidgetConfig["drilldownTarget"] })
                      }
                    >
                      {DRILLDOWN_LABELS.map(([id, label]) => (
                        <option key={id} value={id}>
                          {label}
                        </option>
                      ))}
                    </select>
                  </label>
                </>
              )}
            </section>
          )}
          {hasData && (
            <section>
              <h4>交互</h4>
              <Check
                label="跟随全局筛选器"
                checked={config.followGlobalFilters}
                onChange={(on) => update({ ...config, followGlobalFilters: on })}
              />
              <p className="finance-hint-text">
                开启后，本组件会随顶部日期 / 客户 / SKU 等全局条件联动；组件自身筛选与全局筛选是「并且」关系。
              </p>
            </section>
          )}
          {type === "text" && (
            <section>
              <h4>文本内容</h4>
              <textarea
                aria-label="文本内容"
                rows={6}
                value={config.text ?? ""}
                onChange={(event) => update({ ...config, text: event.target.value })}
              />
            </section>
          )}
        </div>
        <footer>
          {error && (
            <p className="finance-drawer-error" role="alert">
              {error}
            </p>
          )}
          <button
            type="button"
            onClick={() => {
              clearTimeout(timer.current);
              onPreview(title, config);
            }}
          >
            应用并预览
          </button>
          <button type="button" className="primary-button" onClick={save}>
            保存
          </button>
        </footer>
      </aside>
    </div>
  );
}
