import { describe, expect, it } from "vitest";
import { fromFormalOrder } from "../records/formalOrder";
import { formalOrderColumns } from "./formalOrderColumns";

const orders = [
  fromFormalOrder({
    id: "a",
    recipientName: "张三",
    qualityIssues: [{ code: "phone", label: "手机号异常", reason: "位数不对", blocking: true }],
  }),
  fromFormalOrder({ id: "b", recipientName: "李四", qualityIssues: [] }),
];

describe("formalOrderColumns", () => {
  it("shows each order's stored quality issues in the issue column", () => {
    const issue = formalOrderColumns({ customers: [], skus: [], orders }).find((column) => column.id === "issue");
    expect(orders.map((order) => issue?.value(order))).toEqual(["手机号异常", "正常"]);
  });

  it("offers no editing, fill or paste without edit handlers", () => {
    const columns = formalOrderColumns({ customers: [], skus: [], orders });
    expect(columns.filter((column) => column.editor || column.fillable || column.pasteable)).toEqual([]);
    expect(columns.map((column) => column.id)).toContain("recipient_name");
  });
});
