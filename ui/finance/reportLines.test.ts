import { reportColumns } from "./reportLines";
import { filterChoices, sortLines, type ReportView } from "./reportModel";
import { businessLine } from "./testdata/businessLines";

const textOf = (view: ReportView, id: string, line = businessLine()) =>
  reportColumns(view)
    .find((column) => column.id === id)!
    .text(line, "agent_minus_cost");

describe("report columns", () => {
  it.each([
    ["customer", businessLine({ customerCode: "", customerName: "" }), "未指定客户"],
    ["customer", businessLine({ customerCode: "", customerName: "华东客户" }), "华东客户"],
    ["detailAddress", businessLine({ township: "孝陵卫街道", detailAddress: "孝陵卫街道 2 号" }), "孝陵卫街道 2 号"],
    ["senderDetailAddress", businessLine({ senderTownship: "蒋村街道", senderDetailAddress: "1 号" }), "蒋村街道1 号"],
    ["agentPriceCents", businessLine({ agentPriceCents: 1200 }), "12"],
    ["agentPriceCents", businessLine({ agentPriceCents: 1250 }), "12.50"],
    ["agentPriceCents", businessLine({ agentPriceCents: null }), ""],
    ["subtotal", businessLine({ agentPriceCents: 1250, quantity: 3 }), "37.50"],
    ["exportedAtMs", businessLine({ exportedAtMs: 0 }), ""],
    // Shown on the wall clock of the zone it was imported in, wherever the report is read.
    [
      "importedAtMs",
      businessLine({ importedAtMs: Date.UTC(2026, 4, 20, 1), importedTimezoneOffsetMinutes: -480 }),
      "2026-05-20 09:00:00",
    ],
    ["matchStatus", businessLine({ matchStatus: "disabled" }), "已绑定停用规格"],
    ["priceState", businessLine({ agentPriceCents: null }), "代理价未设置"],
  ])("reads %s as its text", (id, line, expected) => {
    expect(textOf("statement", id, line)).toBe(expected);
  });

  it("names the status column by its view and puts the profit's status before the sender", () => {
    const headers = (view: ReportView) => reportColumns(view).map((column) => column.header);
    expect(headers("statement").slice(16, 21)).toEqual(["寄件人", "寄件电话", "寄件地址", "匹配状态", "价格状态"]);
    expect(headers("profit").slice(20, 25)).toEqual(["匹配状态", "利润状态", "寄件人", "寄件电话", "寄件地址"]);
  });

  it("sorts the quantity column by number, 10 before 9 going down, and offers the blank remark", () => {
    const lines = [9, 10, 2].map((quantity) => businessLine({ quantity, remark: quantity === 2 ? "" : "加急" }));
    const quantity = (line: (typeof lines)[number]) => textOf("profit", "quantity", line);
    expect(sortLines(lines, quantity, "desc").map((line) => line.quantity)).toEqual([10, 9, 2]);
    expect(filterChoices(lines, (line) => textOf("statement", "remark", line))).toEqual(["（空白）", "加急"]);
  });
});
