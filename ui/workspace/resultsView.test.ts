import { create_address_record } from "../records/address_record";
import { searchHits, sourceGroupMarks, visibleRecords, type ResultsViewState } from "./resultsView";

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
