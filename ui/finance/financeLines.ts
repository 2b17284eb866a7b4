// How the finance screens read one business line: its match status, its agent subtotal and its
// profit. Prices are integer cents or null.

export interface FinanceLine {
  matchStatus?: string | null;
  agentPriceCents: number | null;
  retailPriceCents: number | null;
  costPriceCents: number | null;
  quantity: number;
}

// Nothing for a matched line.
export function matchStatusLabel(status: string | null | undefined): string | null {
  switch (status) {
    case "matched":
      return null;
    case "ambiguous":
      return "规格存在歧义";
    case "disabled":
      return "已绑定停用规格";
    case "missing":
      return "原绑定规格已不存在";
    default:
      return "未匹配货品";
  }
}

export function matchStatusText(status: string | null | undefined): string {
  return matchStatusLabel(status) ?? "已匹配";
}

export function agentSubtotal(line: FinanceLine): { subtotalCents: number | null; note: string | null } {
  if (line.agentPriceCents === null) return { subtotalCents: null, note: "代理价未设置" };
  return { subtotalCents: line.agentPriceCents * line.quantity, note: null };
}

export type ProfitMode = "agent_minus_cost" | "retail_minus_cost";

export interface ProfitLine {
  salePriceCents: number | null;
  unitProfitCents: number | null;
  subtotalCents: number | null;
  note: string | null;
}

export function profitLine(line: FinanceLine, mode: ProfitMode): ProfitLine {
  const sale = mode === "agent_minus_cost" ? line.agentPriceCents : line.retailPriceCents;
  if (line.costPriceCents === null)
    return { salePriceCents: sale, unitProfitCents: null, subtotalCents: null, note: "成本价未设置" };
  if (sale === null) {
    const note = mode === "agent_minus_cost" ? "代理价未设置" : "零售价未设置";
    return { salePriceCents: null, unitProfitCents: null, subtotalCents: null, note };
  }
  const unit = sale - line.costPriceCents;
  return { salePriceCents: sale, unitProfitCents: unit, subtotalCents: unit * line.quantity, note: null };
}
