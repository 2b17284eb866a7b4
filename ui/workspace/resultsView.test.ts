import { create_address_record } from "../capture/address_record";
import { acceptsFilledValue, fillValue, pasteCancelledMessage, readOnlyPasteColumn, searchHits, sourceGroupMarks, visibleRecords, type ResultsViewState } from "./resultsView";

const columns = [
  { id: "recipient_name", label: "收件人", pasteable: true, value: (r: { recipient_name: string }) => r.recipient_name },
  { id: "province", label: "省", pasteable: false, value: (r: { province: string }) => r.province },
  { id: "quantity", label: "数量", pasteable: true, value: (r: { quantity: string }) => r.quantity },
];

const view = (overrides: Partial<ResultsViewState> = {}): ResultsViewState => ({
  sortBy: "parsed_at",
  direction: "desc",
  search: "",
  problemFilter: "all",
  columnFilters: {},
  ...overrides,
});

describe("results view", () => {
  it("cancels a paste that touches a read-only column, naming it", () => {
    const targets = [
      { columnId: "recipient_name" },
      { columnId: "province" },
    ];
    expect(readOnlyPasteColumn(targets, columns)).toBe("省");
    expect(pasteCancelledMessage("省")).toBe("粘贴已取消，未修改任何数据：「省」为只读字段，不能通过粘贴修改。");
    expect(readOnlyPasteColumn([{ columnId: "quantity" }], columns)).toBeNull();
  });

  it("fills number series and copies everything else, phones included", () => {
    expect([2, 3, 4].map((k) => fillValue("quantity", ["1", "2"], k).value)).toEqual(["3", "4", "5"]);
    expect(fillValue("quantity", ["1", "2"], 2).series).toBe(true);
    expect([2, 3].map((k) => fillValue("phone", ["13800138000", "13900139000"], k).value)).toEqual(["13800138000", "13900139000"]);
    expect(fillValue("remark", ["甲"], -1)).toEqual({ value: "甲", series: false });
    expect(fillValue("confidence", ["0.1", "0.2"], 2).value).toBe("0.3");
    expect(acceptsFilledValue("quantity", "0")).toBe(false);
    expect(acceptsFilledValue("quantity", "100001")).toBe(false);
    expect(acceptsFilledValue("confidence", "1.1")).toBe(false);
    expect(acceptsFilledValue("remark", "")).toBe(true);
  });

  it("keeps source groups together by time and marks them only in the default view", () => {
    const records = [
      create_address_record({ id: "a1", parsed_at: 1, source_group_id: "g" }),
      create_address_record({ id: "b", parsed_at: 5, recipient_name: "乙" }),
      create_address_record({ id: "a2", parsed_at: 1, source_group_id: "g" }),
    ];
    const rows = visibleRecords(records, new Map(), columns, view());
    expect(rows.map((r) => r.id)).toEqual(["b", "a1", "a2"]);
    expect([...sourceGroupMarks(rows, view())]).toEqual([
      ["a1", "start"],
      ["a2", "end"],
    ]);
    expect(sourceGroupMarks(rows, view({ search: "乙" })).size).toBe(0);
    expect(visibleRecords(records, new Map(), columns, view({ search: "乙" })).map((r) => r.id)).toEqual(["b"]);
  });

  it("finds every occurrence of the search text in row then column order", () => {
    const rows = [create_address_record({ id: "a", recipient_name: "李李", province: "李" })];
    expect(searchHits(rows, columns, "李").map((hit) => `${hit.columnId}@${hit.offset}`)).toEqual([
      "recipient_name@0",
      "recipient_name@1",
      "province@0",
    ]);
  });
});
