// Business items for the exchange center's tests: one operator's priced line unless told otherwise.
import type { TeamBusinessItem } from "../lib/commands";

let serial = 0;
export function businessItem(fields: Partial<TeamBusinessItem> = {}): TeamBusinessItem {
  serial += 1;
  return {
    globalItemId: `["team","ws-a","ev-1",${serial}]`,
    originTeamId: "team",
    globalOrderId: "",
    originWorkstationId: "ws-a",
    originWorkstationName: "A 电脑",
    originOperatorId: "op-1",
    originOperatorEmployeeNo: "E01",
    originOperatorName: "王五",
    originExportEventId: "ev-1",
    originOrderIndex: serial,
    originCreatedAtMs: new Date(2026, 2, 10, 12).getTime(),
    customerId: "c-1",
    customerCode: "K001",
    customerName: "果园",
    senderId: "",
    senderCustomerAlias: "",
    senderName: "张寄",
    skuId: "",
    skuCode: "",
    productShortName: "苹果",
    specName: "5斤",
    quantity: 1,
    costPriceCents: 100,
    agentPriceCents: 300,
    retailPriceCents: 500,
    matchStatus: "matched",
    ...fields,
  };
}
