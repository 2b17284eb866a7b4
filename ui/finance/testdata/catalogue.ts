// A small catalogue in the back end's form: enough sources, dimensions and metrics of each kind
// for the model's and the renderers' tests.
import type { FinanceCatalogue, MetricKind } from "../financeTypes";

const metric = (id: string, label: string, kind: MetricKind) => ({ id, label, kind, aggregations: [] });

export const CATALOGUE: FinanceCatalogue = {
  sources: [
    {
      id: "business",
      label: "历史经营明细",
      supportsTime: true,
      dimensions: [
        { id: "customer_id", label: "客户" },
        { id: "product", label: "货品" },
        { id: "spec", label: "规格" },
        { id: "province", label: "省" },
      ],
      filters: [{ id: "sender_id", label: "客户 ID（旧配置兼容）" }],
      metrics: [
        metric("quantity", "总箱数", "count"),
        metric("agent_revenue", "可计算代理销售额", "money"),
        metric("cost_amount", "可计算成本", "money"),
        metric("agent_gross_profit", "可计算代理毛利润", "money"),
        metric("agent_margin", "代理毛利率", "rate"),
        metric("missing_agent_price_quantity", "缺代理价箱数", "count"),
        metric("agent_profit_computable_quantity", "代理可计算利润箱数", "count"),
      ],
    },
    {
      id: "inventory",
      label: "当前库存",
      supportsTime: false,
      dimensions: [
        { id: "sku", label: "SKU" },
        { id: "product", label: "货品" },
      ],
      filters: [],
      metrics: [metric("current_stock_quantity", "当前库存", "count")],
    },
    {
      id: "stock_movements",
      label: "库存流水",
      supportsTime: true,
      dimensions: [{ id: "sku", label: "SKU" }],
      filters: [],
      metrics: [metric("period_stock_in", "期内入库", "count")],
    },
  ],
  timeGrains: [
    { id: "day", label: "日" },
    { id: "month", label: "月" },
  ],
};

// The business metrics with the aggregations the back end allows: counts are never averaged and a
// rate is computed, not aggregated.
export const EDITING_CATALOGUE: FinanceCatalogue = {
  ...CATALOGUE,
  sources: [
    ...CATALOGUE.sources.map((source) =>
      source.id !== "business"
        ? source
        : {
            ...source,
            metrics: source.metrics.map((metric) => ({
              ...metric,
              aggregations:
                metric.kind === "money" ? ["SUM", "AVG", "MAX", "MIN"] : metric.kind === "count" ? ["SUM", "MAX", "MIN"] : [],
            })),
          },
    ),
    {
      id: "customer_prices",
      label: "客户价格",
      supportsTime: false,
      dimensions: [
        { id: "customer_id", label: "客户" },
        { id: "sku", label: "SKU" },
      ],
      filters: [{ id: "sender_id", label: "旧客户" }],
      metrics: [{ id: "effective_price", label: "当前生效价", kind: "money", aggregations: ["AVG", "MAX", "MIN"] }],
    },
  ],
};
