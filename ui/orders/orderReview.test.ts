import { describe, expect, it } from "vitest";
import {
  duplicatedRows,
  ignoreDuplicatesLabel,
  ignoreReminders,
  neighbour,
  originalText,
  toggleReview,
  type OrderAssessment,
  type OrderChecks,
} from "./orderReview";

type Order = { id: string; ignored: string[]; mark: boolean } & Record<string, unknown>;

const checks: OrderChecks<Order> = {
  assess: () => new Map(),
  ignorableCodes: (assessment) => (assessment?.issues ?? []).filter((i) => !i.blocking).map((i) => i.code),
  ignore: (order, codes) => ({ ...order, ignored: [...order.ignored, ...codes] }),
  reviewed: (order) => order.mark,
  markReviewed: (order, reviewed) => ({ ...order, mark: reviewed }),
};

const issue = (code: string, blocking = false) => ({ code, label: code, reason: "", blocking });
const assessed = (recordId: string, ...issues: ReturnType<typeof issue>[]): OrderAssessment => ({
  recordId,
  issues,
  blocking: issues.some((i) => i.blocking),
});
const order = (id: string, fields: Partial<Order> = {}): Order => ({ id, ignored: [], mark: false, ...fields });

describe("reviewing the shown orders", () => {
  const rows = [order("a"), order("b"), order("c")];

  it.each([
    ["the next of the first", "a", 1, "b"],
    ["the previous of the second", "b", -1, "a"],
    ["nothing after the last", "c", 1, undefined],
    ["nothing before the first", "a", -1, undefined],
    ["the first when none is inspected", "", 1, "a"],
    ["the first when the inspected order left the page", "gone", -1, "a"],
  ] as const)("steps to %s", (_name, from, by, to) => {
    expect(neighbour(rows, from, by)?.id).toBe(to);
  });

  it("ignores the reminders that do not block, and says when there are none", () => {
    const both = ignoreReminders(
      order("a"),
      assessed("a", issue("phone_missing", true), issue("low_confidence")),
      checks,
    );
    expect(both).toEqual({
      order: order("a", { ignored: ["low_confidence"] }),
      message: "已忽略当前记录的非阻断提醒；阻断问题仍需修正。",
    });
    expect(ignoreReminders(order("a"), assessed("a", issue("phone_missing", true)), checks)).toEqual({
      order: null,
      message: "当前记录没有可忽略的非阻断提醒。",
    });
    expect(ignoreReminders(order("a"), undefined, checks).order).toBeNull();
  });

  it("marks an unreviewed order and takes a valid mark back", () => {
    expect(toggleReview(order("a"), checks)).toEqual({
      order: order("a", { mark: true }),
      message: "已标记人工核对无误；修改内容后核对状态会自动失效。",
    });
    expect(toggleReview(order("a", { mark: true }), checks)).toEqual({
      order: order("a"),
      message: "已撤销人工核对；修改内容后需要重新核对。",
    });
  });

  it("offers to ignore duplicate reminders on the distinct duplicated rows only", () => {
    const assessments = new Map([
      ["a", assessed("a", issue("duplicate"))],
      ["b", assessed("b", issue("low_confidence"))],
      ["c", assessed("c", issue("duplicate"), issue("phone_missing", true))],
    ]);
    expect(duplicatedRows(["a", "b", "c", "a"], assessments)).toEqual(["a", "c"]);
    expect(duplicatedRows(["b", "d"], assessments)).toEqual([]);
    expect(ignoreDuplicatesLabel(2)).toBe("忽略选中行重复提醒（2）");
    expect(ignoreDuplicatesLabel(1)).toBe("忽略当前行重复提醒");
  });

  it("copies the source text, or the original address of an order saved without it", () => {
    expect(originalText({ id: "a", source_text: "张三 138", original_address: "杭州" })).toBe("张三 138");
    expect(originalText({ id: "a", source_text: "", original_address: "杭州" })).toBe("杭州");
  });
});
