// The report screens' reading of the loaded business lines: the filter bounds of the chosen days,
// the column filters, the sorting and the totals of the lines on show.
import type { BusinessFilter } from "../lib/commands";
import { agentSubtotal, profitLine, type FinanceLine, type ProfitMode } from "./financeLines";

export type ReportView = "statement" | "profit";

export const BLANK_CHOICE = "（空白）";

// Chinese collation with numeric ordering, for choices and text sorting.
const collator = new Intl.Collator("zh-Hans-CN", { numeric: true });

export type ReportFilter = BusinessFilter;

// A "YYYY-MM-DD" day as the filter holds it: a start as its local midnight, an end as the local
// midnight of the day after it, so the whole end day is included.
export function dayBound(text: string, edge: "from" | "to"): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  return new Date(year, month, day + (edge === "to" ? 1 : 0)).getTime();
}

export function filterText(text: string): string {
  return text === "" ? BLANK_CHOICE : text;
}

export function filterChoices<T>(lines: readonly T[], textOf: (line: T) => string): string[] {
  return filterChoiceCounts(lines, textOf).map((choice) => choice.value);
}

// The choices with the number of lines of each, for the filter panel's shortcuts.
export function filterChoiceCounts<T>(
  lines: readonly T[],
  textOf: (line: T) => string,
): Array<{ value: string; count: number }> {
  const counts = new Map<string, number>();
  for (const line of lines) {
    const text = filterText(textOf(line));
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  return [...counts]
    .sort(([a], [b]) => collator.compare(a, b))
    .map(([value, count]) => ({ value, count }));
}

// A line is shown when, for every column with a choice, its filter text is among the chosen.
export function applyColumnFilters<T>(
  lines: readonly T[],
  choices: ReadonlyArray<{ textOf: (line: T) => string; chosen: readonly string[] }>,
): T[] {
  const active = choices
    .filter((choice) => choice.chosen.length > 0)
    .map((choice) => ({ ...choice, set: new Set(choice.chosen) }));
  if (active.length === 0) return [...lines];
  return lines.filter((line) => active.every((choice) => choice.set.has(filterText(choice.textOf(line)))));
}

const DECIMAL = /^-?\d+(\.\d+)?$/;

// Numbers compare as numbers when every text of the column is one, else by collation; empty
// texts come last in both directions. Ties keep their order.
export function sortLines<T>(lines: readonly T[], textOf: (line: T) => string, direction: "asc" | "desc"): T[] {
  const filled: Array<{ line: T; text: string; index: number }> = [];
  const empty: T[] = [];
  let numeric = true;
  lines.forEach((line, index) => {
    const text = textOf(line);
    if (text === "") empty.push(line);
    else {
      filled.push({ line, text, index });
      if (numeric && !DECIMAL.test(text)) numeric = false;
    }
  });
  const sign = direction === "asc" ? 1 : -1;
  if (numeric) {
    const keyed = filled.map((entry) => ({ ...entry, number: Number(entry.text) }));
    keyed.sort((a, b) => sign * (a.number - b.number) || a.index - b.index);
    return [...keyed.map((entry) => entry.line), ...empty];
  }
  filled.sort((a, b) => sign * collator.compare(a.text, b.text) || a.index - b.index);
  return [...filled.map((entry) => entry.line), ...empty];
}

export interface ReportTotals {
  quantity: number;
  costCents: number;
  salesCents: number;
  profitCents: number;
  statementCents: number;
  missingCost: number;
  missingAgent: number;
  missingRetail: number;
  unmatched: number;
  // The boxes of the lines each count covers.
  missingCostBoxes: number;
  missingAgentBoxes: number;
  missingRetailBoxes: number;
  unmatchedBoxes: number;
}

const UNMATCHED = new Set(["unmatched", "missing", "ambiguous"]);

export function salePrice(line: FinanceLine, view: ReportView, mode: ProfitMode): number | null {
  return view === "statement" || mode === "agent_minus_cost" ? line.agentPriceCents : line.retailPriceCents;
}

export function reportTotals(lines: readonly FinanceLine[], view: ReportView, mode: ProfitMode): ReportTotals {
  const totals: ReportTotals = {
    quantity: 0,
    costCents: 0,
    salesCents: 0,
    profitCents: 0,
    statementCents: 0,
    missingCost: 0,
    missingAgent: 0,
    missingRetail: 0,
    unmatched: 0,
    missingCostBoxes: 0,
    missingAgentBoxes: 0,
    missingRetailBoxes: 0,
    unmatchedBoxes: 0,
  };
  for (const line of lines) {
    const sale = salePrice(line, view, mode);
    const cost = line.costPriceCents;
    totals.quantity += line.quantity;
    if (cost !== null) totals.costCents += cost * line.quantity;
    if (sale !== null) totals.salesCents += sale * line.quantity;
    if (sale !== null && cost !== null) totals.profitCents += (sale - cost) * line.quantity;
    totals.statementCents += agentSubtotal(line).subtotalCents ?? 0;
    if (cost === null) {
      totals.missingCost += 1;
      totals.missingCostBoxes += line.quantity;
    }
    if (line.agentPriceCents === null) {
      totals.missingAgent += 1;
      totals.missingAgentBoxes += line.quantity;
    }
    if (line.retailPriceCents === null) {
      totals.missingRetail += 1;
      totals.missingRetailBoxes += line.quantity;
    }
    if (UNMATCHED.has(line.matchStatus ?? "")) {
      totals.unmatched += 1;
      totals.unmatchedBoxes += line.quantity;
    }
  }
  return totals;
}

// The line's note in a view: the statement's or the profit mode's, else "正常".
export function priceState(line: FinanceLine, view: ReportView, mode: ProfitMode): string {
  const note = view === "statement" ? agentSubtotal(line).note : profitLine(line, mode).note;
  return note ?? "正常";
}

// The chosen batch stays only while the answer still lists it.
export function keptBatch(chosen: string, batches: ReadonlyArray<{ exportEventId: string }>): string {
  return chosen !== "" && batches.some((batch) => batch.exportEventId === chosen) ? chosen : "";
}
