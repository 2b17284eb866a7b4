// @vitest-environment node
// The exchange center's summary after a filter change: 100,000 business items of 40 operators,
// 300 customers and 60 products over a year, filtered by a date range after an operator filter was cleared,
// then grouped by customer with each group's exact money sums. The anchor is a plain Map group-by
// of the same items by customer id, with no labels, filters or sums.
// Run with `cd ui && npx vitest bench --run bench/teamExchange.bench.ts`.
// Target: the regrouping under 200 ms.
import { bench, describe } from "vitest";
import type { TeamBusinessItem } from "../lib/commands";
import { dateRange, groupRows, selectItems, totalsOf } from "../team/exchangeSummary";

let seed = 78;
function random(): number {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed;
}

const START = new Date(2026, 0, 1).getTime();
const DAY = 86_400_000;

const items: TeamBusinessItem[] = Array.from({ length: 100_000 }, (_, index) => {
  const operator = random() % 40;
  const customer = random() % 300;
  const product = random() % 60;
  const cost = 500 + (random() % 5000);
  const priced = random() % 20 !== 0;
  return {
    globalItemId: `["team","ws-${operator % 5}","ev-${index >> 6}",${index & 63}]`,
    originTeamId: "team",
    globalOrderId: "",
    originWorkstationId: `ws-${operator % 5}`,
    originWorkstationName: `电脑 ${operator % 5}`,
    originOperatorId: `op-${operator}`,
    originOperatorEmployeeNo: `E${operator}`,
    originOperatorName: `员工${operator}`,
    originExportEventId: `ev-${index >> 6}`,
    originOrderIndex: index & 63,
    originCreatedAtMs: START + (random() % 365) * DAY + (random() % DAY),
    customerId: customer % 17 === 0 ? "" : `c-${customer}`,
    customerCode: customer % 17 === 0 ? "" : `K${customer}`,
    customerName: `客户${customer}`,
    senderId: "",
    senderCustomerAlias: "",
    senderName: `寄件人${customer % 50}`,
    skuId: `sku-${product}`,
    skuCode: `S${product}`,
    productShortName: `商品${product}`,
    specName: `规格${product % 12}`,
    quantity: 1 + (random() % 5),
    costPriceCents: cost,
    agentPriceCents: priced ? cost + (random() % 3000) - 500 : null,
    retailPriceCents: priced ? cost * 2 : null,
    matchStatus: "matched",
  };
});

const range = dateRange("2026-02-01", "2026-11-30");

describe("regrouping 100,000 business items after a filter change", () => {
  bench("anchor: Map group-by customer id", () => {
    const groups = new Map<string, TeamBusinessItem[]>();
    for (const item of items) {
      const group = groups.get(item.customerId);
      if (group) group.push(item);
      else groups.set(item.customerId, [item]);
    }
  });

  bench("filter, totals and groups by customer with exact sums", () => {
    // The operator filter has just been cleared: most of the year's items are selected again.
    const selected = selectItems(items, range, {});
    totalsOf(selected);
    groupRows(selected, "customer");
  });
});
