// The report screens' reading of the loaded business lines: the filter bounds of the chosen days,
// the column filters, the sorting and the totals of the lines on show.
import { agentSubtotal, profitLine, type FinanceLine, type ProfitMode } from "./financeLines";

export type ReportView = "statement" | "profit";

export const BLANK_CHOICE = "（空白）";

// Chinese collation with numeric ordering, for choices and text sorting.
const collator = new Intl.Collator("zh-Hans-CN", { numeric: true });

export interface ReportFilter {
  dateFromMs?: number;
  dateToMs?: number;
  customerId: string;
  exportEventId: string;
}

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
  return [...new Set(lines.map((line) => filterText(textOf(line))))].sort(collator.compare);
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
// texts come last in both directions.
export function sortLines<T>(lines: readonly T[], textOf: (line: T) => string, direction: "asc" | "desc"): T[] {
  const texts = new Map(lines.map((line) => [line, textOf(line)]));
  const filled = lines.filter((line) => texts.get(line) !== "");
  const empty = lines.filter((line) => texts.get(line) === "");
  const numeric = filled.every((line) => DECIMAL.test(texts.get(line)!));
  const sign = direction === "asc" ? 1 : -1;
  const compare = numeric
    ? (a: T, b: T) => Number(texts.get(a)) - Number(texts.get(b))
    : (a: T, b: T) => collator.compare(texts.get(a)!, texts.get(b)!);
  return [...filled.sort((a, b) => sign * compare(a, b)), ...empty];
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
  };
  for (const line of lines) {
    const sale = salePrice(line, view, mode);
    const cost = line.costPriceCents;
    totals.quantity += line.quantity;
    if (cost !== null) totals.costCents += cost * line.quantity;
    if (sale !== null) totals.salesCents += sale * line.quantity;
    if (sale !== null && cost !== null) totals.profitCents += (sale - cost) * line.quantity;
    totals.statementCents += agentSubtotal(line).subtotalCents ?? 0;
    if (cost === null) totals.missingCost += 1;
    if (line.agentPriceCents === null) totals.missingAgent += 1;
    if (line.retailPriceCents === null) totals.missingRetail += 1;
    if (UNMATCHED.has(line.matchStatus ?? "")) totals.unmatched += 1;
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
