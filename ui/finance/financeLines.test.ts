import { agentSubtotal, matchStatusLabel, matchStatusText, profitLine, type FinanceLine } from "./financeLines";

const line = (prices: Partial<FinanceLine>): FinanceLine => ({
  agentPriceCents: null,
  retailPriceCents: null,
  costPriceCents: null,
  quantity: 3,
  ...prices,
});

describe("finance line rules", () => {
  it.each([
    ["matched", null, "已匹配"],
    ["ambiguous", "规格存在歧义", "规格存在歧义"],
    ["disabled", "已绑定停用规格", "已绑定停用规格"],
    ["missing", "原绑定规格已不存在", "原绑定规格已不存在"],
    ["unmatched", "未匹配货品", "未匹配货品"],
    [null, "未匹配货品", "未匹配货品"],
  ])("match status %s", (status, label, text) => {
    expect(matchStatusLabel(status)).toBe(label);
    expect(matchStatusText(status)).toBe(text);
  });

  it("adds up the agent subtotal only with an agent price", () => {
    expect(agentSubtotal(line({ agentPriceCents: 800 }))).toEqual({ subtotalCents: 2400, note: null });
    expect(agentSubtotal(line({}))).toEqual({ subtotalCents: null, note: "代理价未设置" });
  });

  it.each([
    [
      { costPriceCents: 500, agentPriceCents: 800 },
      "agent_minus_cost",
      { salePriceCents: 800, unitProfitCents: 300, subtotalCents: 900, note: null },
    ],
    [
      { costPriceCents: 500, retailPriceCents: 450 },
      "retail_minus_cost",
      { salePriceCents: 450, unitProfitCents: -50, subtotalCents: -150, note: null },
    ],
    // Without a cost the note is the cost's even when the sale price is missing too.
    [
      {},
      "agent_minus_cost",
      { salePriceCents: null, unitProfitCents: null, subtotalCents: null, note: "成本价未设置" },
    ],
    [
      { agentPriceCents: 800 },
      "agent_minus_cost",
      { salePriceCents: 800, unitProfitCents: null, subtotalCents: null, note: "成本价未设置" },
    ],
    [
      { costPriceCents: 500 },
      "agent_minus_cost",
      { salePriceCents: null, unitProfitCents: null, subtotalCents: null, note: "代理价未设置" },
    ],
    [
      { costPriceCents: 500, agentPriceCents: 800 },
      "retail_minus_cost",
      { salePriceCents: null, unitProfitCents: null, subtotalCents: null, note: "零售价未设置" },
    ],
  ] as const)("profit of %j in %s", (prices, mode, expected) => {
    expect(profitLine(line(prices), mode)).toEqual(expected);
  });
});
