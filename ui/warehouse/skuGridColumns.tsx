// The SKU grid's columns: what each cell shows, its value text and its in-place editor. What a
// committed text does is the page's (see skuCells.ts).

import { type KeyboardEvent, useEffect, useRef } from "react";
import { type EditingContext, type GridColumn, TextCellEditor } from "../lib/grid";
import { cellValue, COLUMN_LABELS, isWritableColumn, type SkuGridRow } from "./skuCells";
import { COURIERS, priceText } from "./skuRecord";

export interface SkuColumnHandlers {
  isNewRow: (row: SkuGridRow) => boolean;
  onCommit: (row: SkuGridRow, columnId: string, text: string) => void;
  onStep: (row: SkuGridRow, delta: 1 | -1) => void;
}

interface SelectOption {
  value: string;
  label: string;
}

function SelectCellEditor(props: {
  initialValue: string;
  ariaLabel: string;
  options: readonly SelectOption[];
  onCommit: (value: string) => void;
  onCancel: () => void;
}) {
  const select = useRef<HTMLSelectElement>(null);
  const finished = useRef(false);
  useEffect(() => select.current?.focus(), []);
  const finish = (action: () => void) => {
    if (finished.current) return;
    finished.current = true;
    action();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    finish(props.onCancel);
  };
  return (
    <select
      ref={select}
      className="grid-text-editor"
      aria-label={props.ariaLabel}
      defaultValue={props.initialValue}
      onChange={(event) => finish(() => props.onCommit(event.target.value))}
      onKeyDown={onKeyDown}
      onBlur={() => finish(props.onCancel)}
    >
      {props.options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

const COURIER_OPTIONS: SelectOption[] = [
  { value: "", label: "未设置" },
  ...COURIERS.map((courier) => ({ value: courier, label: courier })),
];
const ENABLED_OPTIONS: SelectOption[] = [
  { value: "enabled", label: "启用" },
  { value: "disabled", label: "停用" },
];

const EDITOR_LABELS: Record<string, string> = {
  productShortName: "货品简称",
  skuCode: "SKU 编码",
  specName: "规格名称",
  weight: "重量，可带克/斤/千克/吨",
  costPriceCents: "成本价",
  defaultAgentPriceCents: "默认代理价",
  retailPriceCents: "零售价",
  stockQuantity: "库存（绝对值）",
  lowStockThreshold: "低库存阈值",
};

export function isLowStock(row: SkuGridRow): boolean {
  return (row.stockQuantity ?? 0) <= (row.lowStockThreshold ?? 0);
}

export function skuGridColumns(handlers: SkuColumnHandlers): GridColumn<SkuGridRow>[] {
  const textEditor = (columnId: string) => (row: SkuGridRow, context: EditingContext) => (
    <TextCellEditor
      initialValue={cellValue(row, columnId)}
      ariaLabel={EDITOR_LABELS[columnId]}
      onCommit={(text, direction) => {
        context.commit(direction);
        handlers.onCommit(row, columnId, text);
      }}
      onCancel={context.cancel}
    />
  );
  const writable = (
    columnId: string,
    width: number,
    render?: GridColumn<SkuGridRow>["render"],
  ): GridColumn<SkuGridRow> => ({
    id: columnId,
    label: COLUMN_LABELS[columnId],
    width,
    value: (row) => cellValue(row, columnId),
    render,
    editor: textEditor(columnId),
    sortable: true,
    fillable: true,
    pasteable: isWritableColumn(columnId),
  });
  const price = (row: SkuGridRow, columnId: "costPriceCents" | "defaultAgentPriceCents" | "retailPriceCents") => {
    const cents = row[columnId];
    return cents === null || cents === undefined ? <span className="sku-muted">未设置</span> : priceText(cents);
  };
  const choice = (
    columnId: "defaultCourier" | "enabled",
    width: number,
    options: SelectOption[],
  ): GridColumn<SkuGridRow> => ({
    id: columnId,
    label: COLUMN_LABELS[columnId],
    width,
    value: (row) => cellValue(row, columnId),
    sortable: true,
    render:
      columnId === "enabled"
        ? (row) => (row.enabled ? "启用" : <span className="sku-disabled">停用</span>)
        : (row) => row.defaultCourier || <span className="sku-muted">未设置</span>,
    editor: (row, context) => (
      <SelectCellEditor
        initialValue={columnId === "enabled" ? (row.enabled ? "enabled" : "disabled") : (row.defaultCourier ?? "")}
        ariaLabel={COLUMN_LABELS[columnId]}
        options={options}
        onCommit={(value) => {
          context.commit();
          handlers.onCommit(row, columnId, value === "" ? "未设置" : value);
        }}
        onCancel={context.cancel}
      />
    ),
  });
  return [
    {
      id: "image",
      label: "图片",
      width: 66,
      value: () => "",
      render: (row) =>
        row.imageData ? (
          <img className="sku-picture" src={row.imageData} alt="" title="点击替换图片" />
        ) : (
          <span className="sku-picture-placeholder" title="点击选择图片">
            货
          </span>
        ),
    },
    writable("productShortName", 150),
    writable("skuCode", 120),
    writable("specName", 160),
    writable("weight", 92),
    writable("costPriceCents", 96, (row) => price(row, "costPriceCents")),
    writable("defaultAgentPriceCents", 108, (row) => price(row, "defaultAgentPriceCents")),
    writable("retailPriceCents", 96, (row) => price(row, "retailPriceCents")),
    writable("stockQuantity", 130, (row) => (
      <span className="sku-stock">
        <span className={isLowStock(row) ? "sku-low-stock" : undefined}>
          {row.stockQuantity ?? 0}
          {isLowStock(row) ? " · 低库存" : ""}
        </span>
        {handlers.isNewRow(row) ? null : (
          <span className="sku-stock-steps" onPointerDown={(event) => event.stopPropagation()}>
            <button type="button" className="sku-step" title="库存 -1" onClick={() => handlers.onStep(row, -1)}>
              −
            </button>
            <button type="button" className="sku-step" title="库存 +1" onClick={() => handlers.onStep(row, 1)}>
              +
            </button>
          </span>
        )}
      </span>
    )),
    writable("lowStockThreshold", 100),
    choice("defaultCourier", 102, COURIER_OPTIONS),
    choice("enabled", 82, ENABLED_OPTIONS),
  ];
}
