// The results as cards, one per record, for a window too narrow for the table.

import type { ReactNode } from "react";
import type { GridColumn } from "../lib/grid";
import type { AddressRecord } from "../records/address_record";
import type { WarehouseSku } from "../warehouse/skuRecord";
import { customerText, warehouseSpecText } from "./recordColumns";

export interface RecordCardsProps {
  rows: readonly AddressRecord[];
  empty: ReactNode;
  inspectedId: string | null;
  onInspect: (id: string) => void;
  onSelect: (id: string, selected: boolean) => void;
  skuById: ReadonlyMap<string, WarehouseSku>;
  matching: boolean;
  onQuickMatch: (id: string) => void;
  // The table's first column, whose text each card shows beside the customer.
  firstColumn: GridColumn<AddressRecord>;
  onOpenDetail: (id: string) => void;
}

export function RecordCards({
  rows,
  empty,
  inspectedId,
  onInspect,
  onSelect,
  skuById,
  matching,
  onQuickMatch,
  firstColumn,
  onOpenDetail,
}: RecordCardsProps) {
  return (
    <div className="record-cards">
      {rows.length === 0 && empty}
      {rows.map((record) => (
        <article
          key={record.id}
          className={`record-card${record.id === inspectedId ? " inspected" : ""}`}
          onClick={() => onInspect(record.id)}
        >
          <label>
            <input
              type="checkbox"
              checked={record.selected}
              onChange={(event) => onSelect(record.id, event.target.checked)}
            />
            <strong>{record.recipient_name || "未识别姓名"}</strong> {record.phone}
          </label>
          <p>原文：{record.source_text}</p>
          <p>
            {record.province}
            {record.city}
            {record.district} {record.township}
            {record.detail_address}
          </p>
          <p>
            规格（原文识别）：{record.spec_name || "—"} · 规格（仓库匹配）：
            {record.warehouse_sku_id ? warehouseSpecText(record, skuById) : "—"}
          </p>
          <button type="button" disabled={matching} onClick={() => onQuickMatch(record.id)}>
            快速匹配
          </button>
          <p>
            {firstColumn.value(record)} {customerText(record)} / 寄件人：{record.sender_name}
          </p>
          <button type="button" onClick={() => onOpenDetail(record.id)}>
            查看与编辑
          </button>
        </article>
      ))}
    </div>
  );
}
