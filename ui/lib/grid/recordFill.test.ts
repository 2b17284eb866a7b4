import { describe, expect, it } from "vitest";
import {
  acceptsFilledValue,
  fillPreviewText,
  fillQuestion,
  fillStillValid,
  fillValue,
  pasteCancelledMessage,
  pastedMessage,
  planFill,
  readOnlyPasteColumn,
} from "./recordFill";
import { cellKey } from "./selectionMath";

type Row = { id: string } & Record<string, string>;

const columns = [
  { id: "recipient_name", label: "收件人", pasteable: true, value: (r: Row) => r.recipient_name ?? "" },
  { id: "province", label: "省", pasteable: false, value: (r: Row) => r.province ?? "" },
  { id: "phone", label: "手机号", pasteable: true, value: (r: Row) => r.phone ?? "" },
  { id: "quantity", label: "数量", pasteable: true, value: (r: Row) => r.quantity ?? "" },
  { id: "confidence", label: "置信度", pasteable: true, value: (r: Row) => r.confidence ?? "" },
];

const rows = (column: string, values: string[]): Row[] =>
  values.map((value, index) => ({ id: `r${index}`, [column]: value }) as Row);
const keys = (column: string, indexes: number[]) => indexes.map((index) => cellKey(`r${index}`, column));

describe("record fill and paste", () => {
  it("cancels a paste that touches a read-only column, naming it", () => {
    const targets = [{ columnId: "recipient_name" }, { columnId: "province" }];
    expect(readOnlyPasteColumn(targets, columns)).toBe("省");
    expect(pasteCancelledMessage("省")).toBe("粘贴已取消，未修改任何数据：「省」为只读字段，不能通过粘贴修改。");
    expect(readOnlyPasteColumn([{ columnId: "quantity" }], columns)).toBeNull();
    expect(pastedMessage(4, 2)).toBe("粘贴单元格：已处理 4 格，忽略表格范围外 2 格。");
    expect(pastedMessage(4, 0)).toBe("粘贴单元格：已处理 4 格。");
  });

  it("fills number series and copies everything else, phones included", () => {
    expect([2, 3, 4].map((k) => fillValue("quantity", ["1", "2"], k).value)).toEqual(["3", "4", "5"]);
    expect(fillValue("quantity", ["1", "2"], 2).series).toBe(true);
    expect([2, 3].map((k) => fillValue("phone", ["13800138000", "13900139000"], k).value)).toEqual([
      "13800138000",
      "13900139000",
    ]);
    expect(fillValue("remark", ["甲"], -1)).toEqual({ value: "甲", series: false });
    expect(fillValue("confidence", ["0.1", "0.2"], 2).value).toBe("0.3");
    expect(acceptsFilledValue("quantity", "0")).toBe(false);
    expect(acceptsFilledValue("quantity", "100001")).toBe(false);
    expect(acceptsFilledValue("confidence", "1.1")).toBe(false);
    expect(acceptsFilledValue("remark", "")).toBe(true);
  });

  // column, cell values, source rows, target rows, written values (row:value), series
  const cases: Array<[string, string[], number[], number[], string[], boolean]> = [
    ["quantity", ["1", "2", "", "", ""], [0, 1], [0, 1, 2, 3, 4], ["r2:3", "r3:4", "r4:5"], true],
    ["quantity", ["2", "2", "", ""], [0, 1], [0, 1, 2, 3], ["r2:2", "r3:2"], true],
    // Above the source the series gives -1, which is no quantity.
    ["quantity", ["", "1", "3"], [1, 2], [0, 1, 2], [], false],
    [
      "phone",
      ["13800138000", "13900139000", "", "", ""],
      [0, 1],
      [0, 1, 2, 3, 4],
      ["r2:13800138000", "r3:13900139000", "r4:13800138000"],
      false,
    ],
    ["confidence", ["0.5", "0.7", "", ""], [0, 1], [0, 1, 2, 3], ["r2:0.9"], true],
    ["recipient_name", ["甲", "乙", ""], [0, 1], [0, 1, 2], ["r2:甲"], false],
    ["province", ["浙江省", ""], [0], [0, 1], [], false],
  ];
  it.each(cases)("fills %s from %j", (column, values, source, target, written, series) => {
    const plan = planFill(rows(column, values), columns, keys(column, source), keys(column, target));
    expect(plan.cells.map((cell) => `${cell.rowId}:${cell.value}`)).toEqual(written);
    expect(plan.series).toBe(series);
  });

  it("labels the preview and the question by the kinds of fill", () => {
    const data = [
      { id: "r0", quantity: "1", phone: "1" },
      { id: "r1", quantity: "2", phone: "2" },
      { id: "r2", quantity: "", phone: "" },
    ] as Row[];
    const both = planFill(
      data,
      columns,
      [...keys("quantity", [0, 1]), ...keys("phone", [0, 1])],
      [...keys("quantity", [0, 1, 2]), ...keys("phone", [0, 1, 2])],
    );
    expect(fillPreviewText(both)).toBe("复制单元格（蓝色） / 填充单元格（绿色） · 2 格，松开后确认");
    expect(fillQuestion(both)).toBe("将填充 2 个单元格并覆盖当前值，是否继续？");
    const copy = planFill(data, columns, keys("phone", [0, 1]), keys("phone", [0, 1, 2]));
    expect(fillQuestion(copy)).toBe("将复制 1 个单元格并覆盖当前值，是否继续？");
    expect(fillPreviewText(planFill(data, columns, keys("province", [0]), keys("province", [0, 1])))).toBe(
      "拖到目标单元格预览；尚无可写目标",
    );
  });

  it("notices a source or target cell that changed while the fill was confirmed", () => {
    const data = rows("quantity", ["1", "2", ""]);
    const source = keys("quantity", [0, 1]);
    const plan = planFill(data, columns, source, keys("quantity", [0, 1, 2]));
    expect(fillStillValid(plan, source, data, columns)).toBe(true);
    const sourceEdited = data.map((row) => (row.id === "r0" ? { ...row, quantity: "5" } : row));
    expect(fillStillValid(plan, source, sourceEdited, columns)).toBe(false);
    const targetEdited = data.map((row) => (row.id === "r2" ? { ...row, quantity: "9" } : row));
    expect(fillStillValid(plan, source, targetEdited, columns)).toBe(false);
  });
});
