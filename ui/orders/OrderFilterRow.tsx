// The order center's filter row: search, time preset, the status and source choices, customer,
// operator, batch and SKU, and under "更多筛选" courier, waybill status, exception kind and the
// acquire and print time ranges. Every change reaches the page as a new filter.

import { useState } from "react";
import { formatDateTime } from "../lib/format";
import type { WaybillValueLabels } from "./columnValues";
import { EXPORT_STATUS_LABELS, timeOf } from "./orderColumns";
import {
  TIME_PRESETS,
  parseLocalDateTime,
  recognitionChoice,
  withFilterValue,
  withRecognitionChoice,
  type CustomRange,
  type OrderFilter,
  type RecognitionChoice,
  type TimePreset,
} from "./orderFilter";

export interface OptionEntry {
  id: string;
  name: string;
}

export interface FilterOptions {
  operators: OptionEntry[];
  senders: OptionEntry[];
  customers: OptionEntry[];
  batches: OptionEntry[];
}

export const NO_OPTIONS: FilterOptions = { operators: [], senders: [], customers: [], batches: [] };

export interface SkuChoice {
  id: string;
  label: string;
}

const QUALITY_CHOICES: ReadonlyArray<[string, string]> = [
  ["", "全部问题状态"],
  ["normal", "正常"],
  ["problem_unknown", "有问题/待检查"],
  ["problem", "有问题"],
  ["unknown", "旧订单待检查"],
];

const RECOGNITION_CHOICES: ReadonlyArray<[RecognitionChoice, string]> = [
  ["", "全部来源"],
  ["local", "本地识别"],
  ["ai", "AI识别"],
  ["calibrated", "已AI校准"],
];

type RangeKey = "acquiredFromMs" | "acquiredToMs" | "printedFromMs" | "printedToMs";
const RANGES: ReadonlyArray<[RangeKey, string]> = [
  ["acquiredFromMs", "取号起"],
  ["acquiredToMs", "取号止"],
  ["printedFromMs", "打印起"],
  ["printedToMs", "打印止"],
];

// A batch's name is its save time in milliseconds.
export function batchSuggestion(batch: OptionEntry): string {
  return `${timeOf(Number(batch.name))} · ${batch.id.slice(-6)}`;
}

function inputTime(ms: number | undefined): string {
  return ms ? formatDateTime(ms).replace(" ", "T") : "";
}

// What a choice filter offers, from the page's options and labels.
interface ChoiceSources {
  options: FilterOptions;
  skus: readonly SkuChoice[];
  courierCodes: readonly string[];
  courierName: (code: string) => string;
  waybillLabels: WaybillValueLabels;
}

type ChoiceField =
  | "exportStatus"
  | "qualityStatus"
  | "customerId"
  | "operatorId"
  | "warehouseSkuId"
  | "cpCode"
  | "waybillStatus"
  | "exceptionKind";

interface ChoiceFilter {
  field: ChoiceField;
  label: string;
  // The choices as value and label, with a key where values repeat.
  choices: (sources: ChoiceSources) => ReadonlyArray<{ value: string; label: string; key?: string }>;
}

const listed = (entries: ReadonlyArray<[string, string]>) => entries.map(([value, label]) => ({ value, label }));

// The choice filters of the first row, after the search, the time and before the recognition
// source, and those under "更多筛选", in the order they show.
const STATUS_FILTERS: readonly ChoiceFilter[] = [
  {
    field: "exportStatus",
    label: "导出状态",
    choices: () => listed([["", "全部导出状态"], ...Object.entries(EXPORT_STATUS_LABELS)]),
  },
  { field: "qualityStatus", label: "问题状态", choices: () => listed(QUALITY_CHOICES) },
];

const OWNER_FILTERS: readonly ChoiceFilter[] = [
  {
    field: "customerId",
    label: "所属客户筛选",
    choices: ({ options }) => [
      { value: "", label: "全部客户" },
      ...options.customers.map((entry) => ({ value: entry.id, label: entry.name || "未命名客户" })),
    ],
  },
  {
    field: "operatorId",
    label: "员工筛选",
    choices: ({ options }) => [
      { value: "", label: "全部员工" },
      ...options.operators
        .filter((entry) => entry.id !== "")
        .map((entry) => ({
          value: entry.id,
          label: entry.name || "历史未记录",
          key: `${entry.id}\u0000${entry.name}`,
        })),
    ],
  },
];

const SKU_FILTER: ChoiceFilter = {
  field: "warehouseSkuId",
  label: "仓库规格筛选",
  choices: ({ skus }) => [
    { value: "", label: "全部仓库规格" },
    ...skus.map((sku) => ({ value: sku.id, label: sku.label })),
  ],
};

const MORE_FILTERS: readonly ChoiceFilter[] = [
  {
    field: "cpCode",
    label: "物流",
    choices: ({ courierCodes, courierName }) => [
      { value: "", label: "全部物流" },
      ...courierCodes.map((code) => ({ value: code, label: courierName(code) })),
    ],
  },
  {
    field: "waybillStatus",
    label: "面单状态",
    choices: ({ waybillLabels }) =>
      listed([
        ["", "全部"],
        ["not_acquired", "未取号"],
        ...Object.entries(waybillLabels.waybillStatus).filter(([status]) => status !== ""),
      ]),
  },
  {
    field: "exceptionKind",
    label: "异常类型",
    choices: ({ waybillLabels }) => listed([["", "全部异常类型"], ...Object.entries(waybillLabels.shippingException)]),
  },
];

export interface OrderFilterRowProps {
  filter: OrderFilter;
  preset: TimePreset;
  custom: CustomRange;
  options: FilterOptions;
  skus: readonly SkuChoice[];
  courierCodes: readonly string[];
  courierName: (code: string) => string;
  waybillLabels: WaybillValueLabels;
  onFilter: (next: OrderFilter) => void;
  onTime: (preset: TimePreset, custom: CustomRange) => void;
}

export function OrderFilterRow({
  filter,
  preset,
  custom,
  options,
  skus,
  courierCodes,
  courierName,
  waybillLabels,
  onFilter,
  onTime,
}: OrderFilterRowProps) {
  const [more, setMore] = useState(false);
  const set = <K extends keyof OrderFilter>(name: K, value: OrderFilter[K] | "") =>
    onFilter(withFilterValue(filter, name, value));
  const active = (on: unknown) => (on ? "active" : "");
  const sources: ChoiceSources = { options, skus, courierCodes, courierName, waybillLabels };
  const choice = ({ field, label, choices }: ChoiceFilter) => (
    <select
      key={field}
      aria-label={label}
      value={filter[field] ?? ""}
      className={active(filter[field])}
      onChange={(event) => set(field, event.target.value)}
    >
      {choices(sources).map((entry) => (
        <option key={entry.key ?? entry.value} value={entry.value}>
          {entry.label}
        </option>
      ))}
    </select>
  );
  const moreActive = Boolean(
    filter.cpCode || filter.waybillStatus || filter.exceptionKind || RANGES.some(([key]) => filter[key]),
  );

  return (
    <>
      <div className="order-center-filters">
        <input
          type="search"
          aria-label="搜索"
          placeholder="搜索原文 / 姓名 / 手机号 / 地址 / 客户 / 规格"
          value={filter.query ?? ""}
          className={active(filter.query)}
          onChange={(event) => set("query", event.target.value)}
        />
        <select
          aria-label="时间筛选"
          value={preset}
          className={active(preset !== "all")}
          onChange={(event) => onTime(event.target.value as TimePreset, custom)}
        >
          {TIME_PRESETS.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
        {preset === "custom" && (
          <>
            <input
              type="datetime-local"
              step={1}
              aria-label="开始时间"
              value={custom.from}
              onChange={(event) => onTime(preset, { ...custom, from: event.target.value })}
            />
            <input
              type="datetime-local"
              step={1}
              aria-label="结束时间"
              value={custom.to}
              onChange={(event) => onTime(preset, { ...custom, to: event.target.value })}
            />
          </>
        )}
        {STATUS_FILTERS.map(choice)}
        <select
          aria-label="识别来源"
          value={recognitionChoice(filter)}
          className={active(recognitionChoice(filter))}
          onChange={(event) => onFilter(withRecognitionChoice(filter, event.target.value as RecognitionChoice))}
        >
          {RECOGNITION_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        {OWNER_FILTERS.map(choice)}
        <input
          aria-label="保存批次"
          placeholder="保存批次（可粘贴完整批次号）"
          list="order-center-batches"
          value={filter.dataCenterBatchId ?? ""}
          className={active(filter.dataCenterBatchId)}
          onChange={(event) => set("dataCenterBatchId", event.target.value.trim())}
        />
        <datalist id="order-center-batches">
          {options.batches.map((batch) => (
            <option key={batch.id} value={batch.id}>
              {batchSuggestion(batch)}
            </option>
          ))}
        </datalist>
        {choice(SKU_FILTER)}
        <button
          type="button"
          aria-expanded={more}
          className={active(moreActive)}
          onClick={() => setMore((open) => !open)}
        >
          更多筛选
        </button>
      </div>
      {more && (
        <div className="order-center-filters" role="group" aria-label="更多筛选">
          {MORE_FILTERS.map(choice)}
          {RANGES.map(([key, label]) => (
            <label key={key}>
              {label}
              <input
                type="datetime-local"
                step={1}
                aria-label={label}
                value={inputTime(filter[key])}
                className={active(filter[key])}
                onChange={(event) => set(key, parseLocalDateTime(event.target.value) ?? "")}
              />
            </label>
          ))}
        </div>
      )}
    </>
  );
}
