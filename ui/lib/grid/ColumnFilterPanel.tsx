import { useMemo, useState } from "react";
import {
  applyFilterShortcut,
  type FilterShortcut,
  type FilterValue,
  mergeFilterValues,
  shownFilterValues,
  type SortDirection,
  toggleFilterValue,
} from "./filterValues";

export interface ColumnFilterPanelProps {
  label: string;
  values: ReadonlyArray<FilterValue | string>;
  selected?: readonly string[] | null;
  onApply: (values: string[]) => void;
  onClear: () => void;
  onClose: () => void;
}

const SHORTCUTS: ReadonlyArray<[FilterShortcut, string]> = [
  ["all", "全选"],
  ["invert", "反选"],
  ["duplicates", "重复项"],
  ["unique", "唯一项"],
];

/** The distinct values of one column with counts; returns the checked values in checking order. */
export function ColumnFilterPanel({ label, values, selected, onApply, onClear, onClose }: ColumnFilterPanelProps) {
  const merged = useMemo(() => mergeFilterValues(values), [values]);
  const [search, setSearch] = useState("");
  const [direction, setDirection] = useState<SortDirection>("asc");
  // Without an active filter every value starts checked, once the values have arrived.
  const [chosen, setChosen] = useState<string[] | null>(selected ? [...selected] : null);
  const checked = chosen ?? merged.map((entry) => entry.value);
  const checkedSet = useMemo(() => new Set(checked), [checked]);
  const shown = useMemo(() => shownFilterValues(merged, search, direction), [merged, search, direction]);

  return (
    <div className="column-filter-panel">
      <h3>
        筛选 · {label}（{merged.length} 个值）
      </h3>
      <div className="filter-toolbar">
        <input
          type="search"
          aria-label="筛选值搜索"
          placeholder="搜索内容"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <button type="button" onClick={() => setDirection((d) => (d === "asc" ? "desc" : "asc"))}>
          名称{direction === "asc" ? "↑" : "↓"}
        </button>
      </div>
      <div className="filter-shortcuts">
        {SHORTCUTS.map(([shortcut, text]) => (
          <button key={shortcut} type="button" onClick={() => setChosen(applyFilterShortcut(shortcut, shown, checked))}>
            {text}
          </button>
        ))}
      </div>
      <div className="filter-value-list">
        {shown.map((entry) => (
          <label key={entry.value} title={entry.value}>
            <input
              type="checkbox"
              checked={checkedSet.has(entry.value)}
              onChange={() => setChosen(toggleFilterValue(checked, entry.value))}
            />
            <span>
              {entry.value === "" ? "（空白）" : entry.value}（{entry.count}）
            </span>
          </label>
        ))}
      </div>
      <div className="form-actions">
        <button type="button" className="primary" onClick={() => onApply([...checked])}>
          确定
        </button>
        <button type="button" onClick={onClear}>
          清除此列
        </button>
        <button type="button" onClick={onClose}>
          取消
        </button>
      </div>
    </div>
  );
}
