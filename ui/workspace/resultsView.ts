// What the results table shows of the workbench's records: the visible rows (review view, problem
// filter, column filters, search), their order (by time in source groups, or by one field with
// Chinese collation), the source-group markers of the default view, the search hits.
// Pure: no React, no DOM.

import type { AddressRecord } from "../records/address_record";
import { matches_problem_filter, type ProblemFilter, type RecordAssessment } from "../capture/quality_audit";
import { zhCollator } from "../lib/collator";
import type { GridColumn, SortDirection } from "../lib/grid";

export interface ResultsViewState {
  sortBy: string;
  direction: SortDirection;
  search: string;
  problemFilter: ProblemFilter;
  columnFilters: Readonly<Record<string, readonly string[]>>;
  reviewIds?: readonly string[] | null;
}

export const DEFAULT_SORT = { sortBy: "parsed_at", direction: "desc" as SortDirection };

type Column = Pick<GridColumn<AddressRecord>, "id" | "value" | "label">;

function filtered(
  records: readonly AddressRecord[],
  assessments: ReadonlyMap<string, RecordAssessment>,
  columns: readonly Column[],
  view: ResultsViewState,
): AddressRecord[] {
  if (view.reviewIds) {
    const ids = new Set(view.reviewIds);
    return records.filter((record) => ids.has(record.id));
  }
  const byId = new Map(columns.map((column) => [column.id, column]));
  const filters = Object.entries(view.columnFilters)
    .map(([id, values]) => ({ column: byId.get(id), values: new Set(values) }))
    .filter((entry): entry is { column: Column; values: Set<string> } => entry.column !== undefined);
  const needle = view.search.trim().toLowerCase();
  return records.filter((record) => {
    if (!matches_problem_filter(record, assessments.get(record.id), view.problemFilter)) return false;
    if (!filters.every(({ column, values }) => values.has(column.value(record)))) return false;
    return needle === "" || columns.some((column) => column.value(record).toLowerCase().includes(needle));
  });
}

interface TimeGroup {
  first: AddressRecord;
  position: number;
  rows: AddressRecord[];
}

// Runs after every edit: the groups are looked up by the records' own id strings (no key is built)
// and a record without a source group is a group of its own.
function sortedByTime(rows: AddressRecord[], direction: SortDirection): AddressRecord[] {
  const groups: TimeGroup[] = [];
  const bySourceGroup = new Map<string, TimeGroup>();
  rows.forEach((record, position) => {
    const id = record.source_group_id;
    const group = id ? bySourceGroup.get(id) : undefined;
    if (group) {
      group.rows.push(record);
      return;
    }
    const started = { first: record, position, rows: [record] };
    groups.push(started);
    if (id) bySourceGroup.set(id, started);
  });
  const sign = direction === "asc" ? 1 : -1;
  groups.sort((a, b) => sign * (a.first.parsed_at - b.first.parsed_at || a.position - b.position));
  const sorted: AddressRecord[] = [];
  for (const group of groups) for (const record of group.rows) sorted.push(record);
  return sorted;
}

export function visibleRecords(
  records: readonly AddressRecord[],
  assessments: ReadonlyMap<string, RecordAssessment>,
  columns: readonly Column[],
  view: ResultsViewState,
): AddressRecord[] {
  const rows = filtered(records, assessments, columns, view);
  if (view.sortBy === "parsed_at") return sortedByTime(rows, view.direction);
  const sign = view.direction === "asc" ? 1 : -1;
  const field = view.sortBy as keyof AddressRecord;
  const text = (record: AddressRecord) => String(record[field] ?? "");
  return rows
    .map((record, index) => ({ record, index }))
    .sort((a, b) => sign * zhCollator.compare(text(a.record), text(b.record)) || a.index - b.index)
    .map((entry) => entry.record);
}

export function isDefaultView(view: ResultsViewState): boolean {
  return (
    view.sortBy === "parsed_at" &&
    view.search.trim() === "" &&
    Object.keys(view.columnFilters).length === 0 &&
    view.problemFilter === "all" &&
    !view.reviewIds
  );
}

export type GroupMark = "start" | "middle" | "end";

// Consecutive rows of one source group, in the default view only.
export function sourceGroupMarks(rows: readonly AddressRecord[], view: ResultsViewState): Map<string, GroupMark> {
  const marks = new Map<string, GroupMark>();
  if (!isDefaultView(view)) return marks;
  let start = 0;
  for (let i = 1; i <= rows.length; i++) {
    const group = rows[start].source_group_id;
    if (i < rows.length && group && rows[i].source_group_id === group) continue;
    if (i - start >= 2) {
      for (let k = start; k < i; k++) marks.set(rows[k].id, k === start ? "start" : k === i - 1 ? "end" : "middle");
    }
    start = i;
  }
  return marks;
}

export interface SearchHit {
  recordId: string;
  columnId: string;
  offset: number;
}

export function searchHits(rows: readonly AddressRecord[], columns: readonly Column[], search: string): SearchHit[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [];
  const hits: SearchHit[] = [];
  for (const record of rows) {
    for (const column of columns) {
      const value = column.value(record).toLowerCase();
      for (let at = value.indexOf(needle); at >= 0; at = value.indexOf(needle, at + needle.length)) {
        hits.push({ recordId: record.id, columnId: column.id, offset: at });
      }
    }
  }
  return hits;
}
