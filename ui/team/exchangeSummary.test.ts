import { describe, expect, it } from "vitest";
import {
  dateRange,
  END_BEFORE_START,
  filterChoices,
  filterLabels,
  filterLineText,
  groupItems,
  groupRows,
  itemsToShare,
  keyLabel,
  moneySum,
  moneyText,
  moreMetrics,
  pageCount,
  pageOf,
  quantitySum,
  selectItems,
  shareArguments,
  shortcutDates,
} from "./exchangeSummary";
import { businessItem } from "./exchangeItems.fixture";

const item = businessItem;

describe("money sums", () => {
  it("stay exact in integer cents past 2^53 and count missing prices", () => {
    const big = Number.MAX_SAFE_INTEGER; // 2^53 - 1 cents
    const items = [
      item({ agentPriceCents: big, quantity: 1 }),
      item({ agentPriceCents: big, quantity: 3 }),
      item({ agentPriceCents: 1, quantity: 1 }),
      item({ agentPriceCents: null }),
      // Prices and quantities that are no exact integers cannot be summed exactly either.
      item({ agentPriceCents: 2.5 }),
      item({ agentPriceCents: 2 ** 60 }),
      item({ agentPriceCents: 10, quantity: 1.5 }),
    ];
    const sum = moneySum(items, "agentPriceCents");
    expect(sum).toEqual({ cents: BigInt(big) * 4n + 1n, missing: 4 });
    // 36028797018963965 cents: a sum of numbers would have rounded it to ...64.
    expect(moneyText(sum)).toBe("¥360287970189639.65（4条缺价）");
  });

  it("sums many large terms without losing a cent", () => {
    const items = Array.from({ length: 1000 }, () => item({ costPriceCents: 2 ** 52 + 1, quantity: 7 }));
    expect(moneySum(items, "costPriceCents").cents).toBe((2n ** 52n + 1n) * 7n * 1000n);
  });

  it.each([
    { agent: 100, cost: 350, quantity: 2, text: "-¥5.00" },
    { agent: 350, cost: 100, quantity: 3, text: "¥7.50" },
    { agent: 0, cost: 1, quantity: 1, text: "-¥0.01" },
    { agent: 5, cost: 5, quantity: 9, text: "¥0.00" },
  ])("profit $agent - $cost times $quantity is $text", ({ agent, cost, quantity, text }) => {
    expect(moneyText(moneySum([item({ agentPriceCents: agent, costPriceCents: cost, quantity })], "profit"))).toBe(
      text,
    );
  });

  it("leaves a profit out when either price is missing", () => {
    const items = [
      item({ agentPriceCents: 1000, costPriceCents: 400, quantity: 2 }),
      item({ agentPriceCents: null, costPriceCents: 400 }),
      item({ agentPriceCents: 1000, costPriceCents: null }),
    ];
    expect(moneyText(moneySum(items, "profit"))).toBe("¥12.00（2条缺价）");
    expect(moneyText(moneySum(items, "costPriceCents"))).toBe("¥12.00（1条缺价）");
  });

  it("sums quantities exactly", () => {
    expect(quantitySum([item({ quantity: Number.MAX_SAFE_INTEGER }), item({ quantity: 2 })])).toBe(
      BigInt(Number.MAX_SAFE_INTEGER) + 2n,
    );
  });
});

describe("groups", () => {
  it("order larger groups first and equal ones by first appearance", () => {
    const items = [
      item({ productShortName: "梨" }),
      item({ productShortName: "桃" }),
      item({ productShortName: "苹果" }),
      item({ productShortName: "桃" }),
      item({ productShortName: "" }),
      item({ productShortName: "苹果" }),
      item({ productShortName: "橙" }),
      item({ productShortName: "" }),
    ];
    expect(groupItems(items, "product").map((group) => [group.label, group.items.length])).toEqual([
      ["桃", 2],
      ["苹果", 2],
      ["未匹配", 2],
      ["梨", 1],
      ["橙", 1],
    ]);
  });

  it("carry each group's totals", () => {
    const rows = groupRows(
      [
        item({ originOperatorId: "", originOperatorName: "", originOperatorEmployeeNo: "", quantity: 2 }),
        item({ quantity: 3, agentPriceCents: null }),
      ],
      "operator",
    );
    expect(rows.map((row) => [row.label, row.totals.count, row.totals.quantity, moneyText(row.totals.agent)])).toEqual([
      ["历史未记录", 1, 2n, "¥6.00"],
      ["王五（E01）", 1, 3n, "¥0.00（1条缺价）"],
    ]);
  });

  it.each([
    [item({ originOperatorName: "李四", originOperatorEmployeeNo: "" }), "operator", "李四"],
    [item({ customerCode: "", customerName: "小店" }), "customer", "小店"],
    [item({ customerCode: "K9", customerName: "" }), "customer", "K9"],
    [item({ senderName: "" }), "sender", "未匹配"],
    [item({ specName: "" }), "spec", "未匹配"],
    [item({ originCreatedAtMs: new Date(2026, 0, 5, 23, 59).getTime() }), "date", "2026-01-05"],
    [item({ originWorkstationName: "B 电脑" }), "station", "B 电脑"],
  ] as const)("label %#", (one, dimension, label) => {
    expect(keyLabel(one, dimension)).toBe(label);
  });
});

describe("filters", () => {
  const noCustomer = { customerId: "", customerCode: "", customerName: "" };
  const items = [
    item({ customerId: "c-1", customerCode: "K001", customerName: "果园" }),
    item(noCustomer),
    item({ customerId: "c-2", customerCode: "", customerName: "" }),
    item(noCustomer),
  ];
  const everything = { fromMs: null, toMs: null };

  it("select the items without a customer exactly as one group 未指定客户", () => {
    const [unassigned] = groupItems(items, "customer");
    expect(unassigned.label).toBe("未指定客户");
    expect(unassigned.key).toBe("");
    // "只看此组" sets the filter to the group's key value.
    const only = selectItems(items, everything, { customer: unassigned.key });
    expect(only).toEqual([items[1], items[3]]);
    expect(filterLabels(items, { customer: "" })).toEqual(["客户：未指定客户"]);
  });

  it("offer every distinct value of the whole state in first-seen order", () => {
    expect(filterChoices(items, "customer")).toEqual([
      { value: "c-1", label: "K001 · 果园" },
      { value: "", label: "未指定客户" },
      { value: "c-2", label: "未指定客户" },
    ]);
    // A workstation whose name was not recorded is offered as 未记录.
    expect(filterChoices([item({ originWorkstationName: "" })], "station")).toEqual([
      { value: "ws-a", label: "未记录" },
    ]);
  });

  it("combine across dimensions and name a value no item has 所选项", () => {
    const mixed = [item({ productShortName: "梨" }), item({ productShortName: "桃", customerId: "c-2" })];
    expect(selectItems(mixed, everything, { product: "桃", customer: "c-1" })).toEqual([]);
    expect(selectItems(mixed, everything, { product: "桃", customer: "c-2" })).toEqual([mixed[1]]);
    expect(filterLabels(mixed, { product: "桃", operator: "gone" })).toEqual(["员工：所选项", "商品：桃"]);
  });

  it("write the filter line", () => {
    expect(filterLineText("", "", [], 0)).toBe("最早 至 最新 · 全部员工、客户及商品 · 0 条业务");
    expect(filterLineText("2026-03-01", "2026-03-10", ["员工：王五（E01）", "商品：苹果"], 4)).toBe(
      "2026-03-01 至 2026-03-10 · 员工：王五（E01） · 商品：苹果 · 4 条业务",
    );
  });
});

describe("date ranges", () => {
  it("run from local midnight of the start to local midnight after the end", () => {
    expect(dateRange("2026-03-01", "2026-03-31")).toEqual({
      fromMs: new Date(2026, 2, 1).getTime(),
      toMs: new Date(2026, 3, 1).getTime(),
    });
    expect(dateRange("", "2026-12-31")).toEqual({ fromMs: null, toMs: new Date(2027, 0, 1).getTime() });
    expect(dateRange("", "")).toEqual({ fromMs: null, toMs: null });
  });

  it("include the first moment of the range and leave out the first moment after it", () => {
    const range = dateRange("2026-03-10", "2026-03-10");
    const at = (ms: number) => item({ originCreatedAtMs: ms });
    const inside = [at(new Date(2026, 2, 10).getTime()), at(new Date(2026, 2, 11).getTime() - 1)];
    const outside = [at(new Date(2026, 2, 10).getTime() - 1), at(new Date(2026, 2, 11).getTime())];
    expect(selectItems([...outside, ...inside], range, {})).toEqual(inside);
  });

  it("refuse an end before the start and select nothing then", () => {
    const range = dateRange("2026-03-10", "2026-03-09");
    expect(range).toEqual({ error: END_BEFORE_START });
    expect(selectItems([item()], range, {})).toEqual([]);
    expect(dateRange("2026-02-30", "")).toHaveProperty("error");
  });

  it("give the shortcuts on the local calendar", () => {
    const now = new Date(2026, 2, 1, 0, 30).getTime();
    expect(shortcutDates("today", now)).toEqual({ start: "2026-03-01", end: "2026-03-01" });
    expect(shortcutDates("yesterday", now)).toEqual({ start: "2026-02-28", end: "2026-02-28" });
    expect(shortcutDates("month", new Date(2026, 2, 17).getTime())).toEqual({ start: "2026-03-01", end: "2026-03-17" });
    expect(shortcutDates("all", now)).toEqual({ start: "", end: "" });
  });
});

describe("sharing", () => {
  const own = item({ originWorkstationId: "ws-a" });
  const received = item({ originWorkstationId: "ws-b" });

  it("sends only this workstation's own items when local-only is ticked", () => {
    expect(itemsToShare([own, received], true, "ws-a")).toEqual([own]);
    expect(itemsToShare([received], true, "ws-a")).toEqual([]);
    expect(itemsToShare([own, received], false, "ws-a")).toEqual([own, received]);
  });

  it("passes the scope, the day bounds and the chosen ids", () => {
    const selection = { items: [own, received], start: "2026-03-01", end: "", labels: [], workstationId: "ws-a" };
    expect(shareArguments(selection, true)).toEqual({
      scope: "local-only",
      dateFromMs: new Date(2026, 2, 1).getTime(),
      dateToMs: null,
      selectedIds: [own.globalItemId],
    });
    expect(shareArguments(selection, false).scope).toBe("known-summary");
    expect(shareArguments(selection, false).selectedIds).toEqual([own.globalItemId, received.globalItemId]);
  });
});

describe("more metrics", () => {
  it("count distinct non-empty customers and operators, and every computer", () => {
    const metrics = moreMetrics([
      item({ customerId: "", originOperatorId: "", originWorkstationId: "" }),
      item({ customerId: "c-1", originOperatorId: "op-1" }),
      item({ customerId: "c-1", originOperatorId: "op-2", retailPriceCents: null }),
    ]);
    expect([metrics.customers, metrics.operators, metrics.computers, moneyText(metrics.retail)]).toEqual([
      1,
      2,
      2,
      "¥10.00（1条缺价）",
    ]);
  });
});

describe("pages of the detail view", () => {
  it("split 101 items into 3 pages of 50", () => {
    const items = Array.from({ length: 101 }, (_, index) => index);
    expect(pageCount(items.length)).toBe(3);
    expect(pageOf(items, 2)).toEqual([100]);
    expect(pageOf(items, 1)).toHaveLength(50);
    expect(pageCount(0)).toBe(1);
  });
});
