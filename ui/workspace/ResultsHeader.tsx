// The results' header: the counts, region assist and AI calibration, the search with its hits,
// the problem filter, and the task's buttons (new task, save to the order center, clear, widths).

import type { RefObject } from "react";
import { CalibrationMenu } from "../capture/CalibrationMenu";
import type { ProblemFilter } from "../capture/quality_audit";

export const PROBLEM_FILTERS: ReadonlyArray<[ProblemFilter, string]> = [
  ["all", "全部"],
  ["problems", "全部问题"],
  ["low_confidence", "低置信度"],
  ["address_incomplete", "地址不完整"],
  ["region_ambiguous", "地区歧义"],
  ["phone_invalid", "手机异常"],
  ["duplicate", "疑似重复"],
  ["sender_missing", "未指定寄件人"],
];

export interface ResultsHeaderProps {
  recordCount: number;
  selectedCount: number;
  problemCount: number;
  regionAssistReady: boolean;
  onAssistRegions: () => void;
  calibrating: boolean;
  // A parse or a save to the order center runs.
  busy: boolean;
  onCalibrate: (scope: "all" | "problems") => void;
  searchRef?: RefObject<HTMLInputElement | null>;
  search: string;
  onSearch: (text: string) => void;
  rowCount: number;
  hitCount: number;
  hitIndex: number;
  onHitIndex: (change: (index: number) => number) => void;
  problemFilter: ProblemFilter;
  onProblemFilter: (filter: ProblemFilter) => void;
  onNewTask: () => void;
  saving: boolean;
  onSave: () => void;
  onClear: () => void;
  onResetWidths: () => void;
}

export function ResultsHeader({
  recordCount,
  selectedCount,
  problemCount,
  regionAssistReady,
  onAssistRegions,
  calibrating,
  busy,
  onCalibrate,
  searchRef,
  search,
  onSearch,
  rowCount,
  hitCount,
  hitIndex,
  onHitIndex,
  problemFilter,
  onProblemFilter,
  onNewTask,
  saving,
  onSave,
  onClear,
  onResetWidths,
}: ResultsHeaderProps) {
  return (
    <header className="results-header">
      <h2>识别结果</h2>
      <span className="results-counts">{`共 ${recordCount} 条 · 已选择 ${selectedCount} 条 · 问题 ${problemCount} 条`}</span>
      <button type="button" className="secondary-button" disabled={!regionAssistReady} onClick={onAssistRegions}>
        补全当前缺失地区
      </button>
      <CalibrationMenu
        disabled={calibrating || busy}
        calibrating={calibrating}
        hasRecords={recordCount > 0}
        onCalibrateAll={() => onCalibrate("all")}
        onCalibrateProblems={() => onCalibrate("problems")}
      />
      <input
        ref={searchRef}
        className="results-search"
        type="search"
        placeholder="搜索可见字段"
        aria-label="搜索可见字段"
        value={search}
        onChange={(event) => onSearch(event.target.value)}
      />
      {search.trim() !== "" && (
        <span className="search-nav">
          {`${rowCount} 行 · ${hitCount} 处 · ${hitCount ? Math.min(hitIndex, hitCount - 1) + 1 : 0}/${hitCount}`}
          <button
            type="button"
            disabled={hitCount === 0}
            onClick={() => onHitIndex((i) => (i - 1 + hitCount) % hitCount)}
          >
            上一个
          </button>
          <button type="button" disabled={hitCount === 0} onClick={() => onHitIndex((i) => (i + 1) % hitCount)}>
            下一个
          </button>
        </span>
      )}
      <select
        aria-label="问题筛选"
        value={problemFilter}
        onChange={(event) => onProblemFilter(event.target.value as ProblemFilter)}
      >
        {PROBLEM_FILTERS.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <span className="results-toolbar-end">
        <button type="button" className="secondary-button" onClick={onNewTask}>
          新任务
        </button>
        <button type="button" className="primary-button" disabled={recordCount === 0 || busy} onClick={onSave}>
          {saving ? "正在保存…" : "保存到订单中心"}
        </button>
        <button
          type="button"
          className="icon-button danger"
          aria-label="清除所有识别结果"
          title="清除所有识别结果"
          disabled={recordCount === 0}
          onClick={onClear}
        >
          ✕
        </button>
        <button type="button" className="secondary-button" onClick={onResetWidths}>
          恢复默认字段宽度
        </button>
      </span>
    </header>
  );
}
