// Reviewing the shown orders: the live quality check over the rows the grid shows (not the
// issues stored at the last save), the inspected order and its neighbours, ignoring reminders and
// the review mark. How orders are judged and marked comes from the page's host.

export interface OrderIssue {
  code: string;
  label: string;
  reason: string;
  blocking: boolean;
}

export interface OrderAssessment {
  recordId: string;
  issues: readonly OrderIssue[];
  blocking: boolean;
}

export type OrderAssessments = ReadonlyMap<string, OrderAssessment>;

export interface OrderChecks<R> {
  /** The quality check over these orders together (the duplicate rule compares them with each other). */
  assess: (orders: readonly R[]) => OrderAssessments;
  /** The codes of the order's issues the seller may ignore. */
  ignorableCodes: (assessment: OrderAssessment | undefined) => string[];
  /** The order with these codes among its ignored issue codes. */
  ignore: (order: R, codes: readonly string[]) => R;
  /** Whether the order's review signature matches its current content. */
  reviewed: (order: R) => boolean;
  /** The order marked as reviewed in its current content, or with the mark cleared. */
  markReviewed: (order: R, reviewed: boolean) => R;
}

export const DUPLICATE = "duplicate";
export const IGNORED_MESSAGE = "已忽略当前记录的非阻断提醒；阻断问题仍需修正。";
export const NOTHING_TO_IGNORE = "当前记录没有可忽略的非阻断提醒。";
export const REVIEW_MARKED = "已标记人工核对无误；修改内容后核对状态会自动失效。";
export const REVIEW_CLEARED = "已撤销人工核对；修改内容后需要重新核对。";
export const SOURCE_COPIED = "原文已复制。";
export const COPY_FAILED = "复制失败，请检查剪贴板权限。";

type Row = { id: string };

// The neighbour of the inspected order among the shown rows; the first row when none is
// inspected or the inspected one is gone, nothing beyond either end.
export function neighbour<R extends Row>(rows: readonly R[], inspectedId: string, by: 1 | -1): R | undefined {
  const index = rows.findIndex((row) => row.id === inspectedId);
  return index < 0 ? rows[0] : rows[index + by];
}

// "忽略": every reminder of the inspected order that is not blocking.
export function ignoreReminders<R extends Row>(
  order: R,
  assessment: OrderAssessment | undefined,
  checks: OrderChecks<R>,
): { order: R | null; message: string } {
  const codes = checks.ignorableCodes(assessment);
  if (codes.length === 0) return { order: null, message: NOTHING_TO_IGNORE };
  return { order: checks.ignore(order, codes), message: IGNORED_MESSAGE };
}

// The review switch: a valid mark is taken back, otherwise the current content is marked.
export function toggleReview<R extends Row>(order: R, checks: OrderChecks<R>): { order: R; message: string } {
  const reviewed = checks.reviewed(order);
  return {
    order: checks.markReviewed(order, !reviewed),
    message: reviewed ? REVIEW_CLEARED : REVIEW_MARKED,
  };
}

// The rows a duplicate reminder is ignored on: of the clicked row, or of the grid's selected rows
// when the click lies inside the selection, those the check calls duplicated, each once.
export function duplicatedRows(ids: readonly string[], assessments: OrderAssessments): string[] {
  return [...new Set(ids)].filter((id) => assessments.get(id)?.issues.some((issue) => issue.code === DUPLICATE));
}

export function ignoreDuplicatesLabel(count: number): string {
  return count > 1 ? `忽略选中行重复提醒（${count}）` : "忽略当前行重复提醒";
}

// The source text the review panel copies; older orders kept only their original address.
export function originalText(order: Row & Record<string, unknown>): string {
  const source = typeof order.source_text === "string" ? order.source_text : "";
  if (source) return source;
  return typeof order.original_address === "string" ? order.original_address : "";
}
