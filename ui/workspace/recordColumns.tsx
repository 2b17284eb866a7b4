// The record columns of the workbench results table (also used by the order grid): each field's
// header, width, shown value, cell and editor. Edits are reported through callbacks, so every view
// that shows records changes them through its own operations.

import type { ReactNode } from "react";
import {
  combined_detail,
  recognition_origin_badge,
  region_provenance,
  type AddressRecord,
} from "../records/address_record";
import { aiChangedFields, aiFieldState, type AiFieldState } from "../capture/ai_calibration";
import { pickerLabel, recordCustomerLabel, type CustomerEntry } from "../capture/customers";
import { CustomerPicker } from "../capture/CustomerPicker";
import { DivisionPicker } from "../capture/division_picker";
import type { RecordAssessment } from "../capture/quality_audit";
import {
  choose_county,
  choose_prefecture,
  choose_province,
  edit_detail_address,
  record_prefecture_code,
  record_province_code,
  type RegionEdit,
} from "../capture/region_edits";
import { formatDateTime } from "../lib/format";
import { CellButton, TextCellEditor, type EditingContext, type GridColumn } from "../lib/grid";
import { manual_candidates, match_badge, type MatchExplanation } from "../warehouse/matching";
import { SkuPicker } from "../warehouse/SkuPicker";
import type { WarehouseSku } from "../warehouse/skuRecord";

export const RESULTS_COLUMNS_KEY = "velto_results_columns_v2";
export const RESULTS_COLUMNS_FORMER_KEY = "velto_results_columns_v1";
export const NO_CUSTOMER = "未指定客户";
export const CHOOSE_WAREHOUSE_SPEC = "请选择仓库规格";

// Every row of a paste carries the paste's whole text; the cell shows one ellipsised line of it,
// and laying out the rest in every row made a paste of hundreds of orders take seconds per row.
export const SOURCE_CELL_CHARS = 400;

// The only fields fill and paste may write.
export const PASTEABLE_FIELDS = [
  "recipient_name",
  "phone",
  "detail_address",
  "spec_name",
  "quantity",
  "remark",
  "sender_phone",
  "sender_address",
  "confidence",
] as const;
export type PasteableField = (typeof PASTEABLE_FIELDS)[number];

export interface RecordColumnHandlers {
  onField: (id: string, field: keyof AddressRecord, value: string) => void;
  onRegion: (id: string, edit: RegionEdit) => void;
  onSender: (id: string, sender: CustomerEntry) => void;
  onCustomSender: (id: string, name: string) => void;
  onCustomer: (id: string, customer: CustomerEntry | null) => void;
  onOpenSource: (record: AddressRecord) => void;
  onOpenIssue: (record: AddressRecord, anchor: HTMLElement) => void;
  onShowDuplicates?: (record: AddressRecord) => void;
  onBindSku: (id: string, skuId: string) => void;
  onOpenWarehouse?: () => void;
}

export interface RecordColumnInputs {
  customers: readonly CustomerEntry[];
  assessments: ReadonlyMap<string, RecordAssessment>;
  skuById: ReadonlyMap<string, WarehouseSku>;
  explanations: ReadonlyMap<string, MatchExplanation<WarehouseSku>>;
}

export function issueText(assessment: RecordAssessment | undefined): string {
  const issues = assessment?.issues ?? [];
  return issues.length === 0 ? "正常" : issues.map((issue) => issue.label).join("、");
}

export function customerText(record: AddressRecord): string {
  return recordCustomerLabel(record) || NO_CUSTOMER;
}

export function warehouseSpecText(record: AddressRecord, skuById: ReadonlyMap<string, WarehouseSku>): string {
  const sku = record.warehouse_sku_id ? skuById.get(record.warehouse_sku_id) : undefined;
  return sku?.specName || record.warehouse_spec_snapshot?.specName || CHOOSE_WAREHOUSE_SPEC;
}

function IssueBadge({
  record,
  assessment,
  handlers,
}: {
  record: AddressRecord;
  assessment: RecordAssessment | undefined;
  handlers: RecordColumnHandlers;
}) {
  const issues = assessment?.issues ?? [];
  if (issues.length === 0) return <span className="issue-badge ok">正常</span>;
  const onlyDuplicate = issues.length === 1 && issues[0].code === "duplicate";
  const label = issues.length === 1 ? issues[0].label : `${issues.length}项问题`;
  return (
    <button
      type="button"
      className={`issue-badge warn${assessment?.blocking ? " blocking" : ""}`}
      title={onlyDuplicate && handlers.onShowDuplicates ? "查看这条记录所在的全部重复数据" : issueText(assessment)}
      onClick={(event) => {
        event.stopPropagation();
        if (onlyDuplicate && handlers.onShowDuplicates) handlers.onShowDuplicates(record);
        else handlers.onOpenIssue(record, event.currentTarget);
      }}
    >
      {label}
    </button>
  );
}

const AI_STATE_LABELS: Record<AiFieldState, [string, string]> = {
  local: ["本地", "当前采用本地识别值；"],
  calibrated: ["AI校准", "当前采用AI校准值；"],
  manual: ["人工修改", "当前采用人工修改值；"],
};

// A column that shows more than one record field, and those fields.
const MERGED_COLUMN_FIELDS: Record<string, readonly string[]> = { detail_address: ["township", "detail_address"] };

function aiBadgeTitle(record: AddressRecord, field: string, state: AiFieldState): string {
  const typed = record.ai_calibration?.manual && field in record.ai_calibration.manual;
  const scope = field in MERGED_COLUMN_FIELDS ? "（仅本合并列的差异字段）" : "（仅此字段）";
  const next =
    state === "calibrated"
      ? "点击切换到本地识别版本"
      : state === "local" && typed
        ? "点击切换到人工修改版本"
        : "点击切换到 AI 校准版本";
  return `${AI_STATE_LABELS[state][1]}${next}${scope}`;
}

const REGION_COLUMNS = new Set(["province", "city", "district"]);

const REGION_FILL_BADGES = {
  ai: ["AI补全", "此字段由 AI 辅助补全，请对照原文核对"],
  inferred: ["本地补全", "此字段由本地规则补全（上级行政区或功能区映射），原文未直接写明"],
} as const;

/** The mark of a region cell: filled by AI (or changed by calibration), filled by local rules, or none. */
export function regionCellClass(row: AddressRecord, columnId: string): string {
  if (!REGION_COLUMNS.has(columnId)) return "";
  const level = columnId as "province" | "city" | "district";
  const provenance = region_provenance(row, level);
  if (provenance === "ai" || aiChangedFields(row, level).length > 0) return "region-ai-filled";
  return provenance === "inferred" ? "region-inferred" : "";
}

// The badge over a cell whose field AI calibration changed: which version is shown, and a click
// switches to the next one without opening the cell.
export function aiFieldBadge(
  row: AddressRecord,
  field: string,
  onToggle: (id: string, field: string) => void,
): ReactNode {
  if (aiChangedFields(row, field).length === 0) {
    const provenance = REGION_COLUMNS.has(field) ? region_provenance(row, field as "province") : "written";
    if (provenance === "written") return null;
    const [label, title] = REGION_FILL_BADGES[provenance];
    // Drawn from its attribute, so the cell's own text stays the region's name.
    return <span className={`region-fill-badge ${provenance}`} title={title} aria-label={label} data-label={label} />;
  }
  const state = aiFieldState(row, [field]);
  return (
    <button
      type="button"
      className={`ai-field-badge ${state}`}
      title={aiBadgeTitle(row, field, state)}
      onPointerDown={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onClick={(event) => {
        event.stopPropagation();
        onToggle(row.id, field);
      }}
    >
      {AI_STATE_LABELS[state][0]}
    </button>
  );
}

function textEditor(
  field: keyof AddressRecord,
  label: string,
  handlers: RecordColumnHandlers,
  initial?: (row: AddressRecord) => string,
) {
  return (row: AddressRecord, context: EditingContext): ReactNode => (
    <TextCellEditor
      initialValue={initial ? initial(row) : String(row[field] ?? "")}
      ariaLabel={label}
      onCommit={(text, direction) => {
        if (field === "detail_address") handlers.onRegion(row.id, edit_detail_address(text));
        else handlers.onField(row.id, field, text);
        context.commit(direction);
      }}
      onCancel={context.cancel}
    />
  );
}

function CustomerSelect({
  value,
  customers,
  label,
  onChoose,
}: {
  value: string;
  customers: readonly CustomerEntry[];
  label: string;
  onChoose: (entry: CustomerEntry | null) => void;
}) {
  return (
    <select
      aria-label={label}
      value={value}
      autoFocus
      onChange={(event) => onChoose(customers.find((entry) => entry.id === event.target.value) ?? null)}
    >
      <option value="">{NO_CUSTOMER}</option>
      {customers.map((entry) => (
        <option key={entry.id} value={entry.id}>
          {pickerLabel(entry)}
        </option>
      ))}
    </select>
  );
}

function SenderInput({
  record,
  customers,
  onSender,
  onCustom,
  done,
}: {
  record: AddressRecord;
  customers: readonly CustomerEntry[];
  onSender: (entry: CustomerEntry) => void;
  onCustom: (name: string) => void;
  done: () => void;
}) {
  return (
    <CustomerPicker
      compact
      autoFocus
      ariaLabel="选择寄件人"
      customers={customers}
      valueId={record.sender_id}
      onChoose={(entry) => {
        onSender(entry);
        done();
      }}
      onCancel={done}
      custom={{
        label: record.sender_name,
        onCommit: (name) => {
          if (name !== record.sender_name) onCustom(name);
          done();
        },
      }}
    />
  );
}

// Everything the columns show of one record besides the record itself, for the grid to tell
// whether the record's row must be drawn again.
export function recordRowInputs(
  record: AddressRecord,
  inputs: RecordColumnInputs,
  handlers: RecordColumnHandlers,
): unknown[] {
  return [
    inputs.assessments.get(record.id),
    inputs.explanations.get(record.id),
    inputs.customers,
    inputs.skuById,
    handlers,
  ];
}

// The columns in their default order.
export function recordColumns(inputs: RecordColumnInputs, handlers: RecordColumnHandlers): GridColumn<AddressRecord>[] {
  const text = (field: PasteableField, label: string, width: number): GridColumn<AddressRecord> => ({
    id: field,
    label,
    width,
    value: (row) => String(row[field] ?? ""),
    editor: textEditor(field, label, handlers),
    sortable: true,
    pasteable: true,
    fillable: true,
  });
  const region = (id: "province" | "city" | "district", label: string, width: number): GridColumn<AddressRecord> => ({
    id,
    label,
    width,
    value: (row) => row[id],
    sortable: true,
    editor: (row, context) => (
      <DivisionPicker
        compact
        level={id === "province" ? "province" : id === "city" ? "prefecture" : "county"}
        parentCode={
          id === "city" ? record_province_code(row) : id === "district" ? record_prefecture_code(row) : undefined
        }
        fallbackParentCode={id === "district" ? record_province_code(row) : undefined}
        currentCode={id === "province" ? row.province_code : id === "city" ? row.city_code : row.district_code}
        currentName={row[id]}
        offerOtherDistrict={id === "district"}
        ariaLabel={label}
        onChoose={(choice) => {
          const edit =
            id === "province"
              ? choose_province(choice === "other" ? null : choice)
              : id === "city"
                ? choose_prefecture(row, choice === "other" ? null : choice)
                : choose_county(row, choice);
          handlers.onRegion(row.id, edit);
          context.commit();
        }}
      />
    ),
  });
  return [
    {
      id: "parsed_at",
      label: "识别时间",
      width: 155,
      sortable: true,
      value: (row) => formatDateTime(row.parsed_at || row.imported_at, row.imported_timezone_offset_minutes),
    },
    {
      id: "source_text",
      label: "原文",
      width: 140,
      sortable: true,
      value: (row) => row.source_text,
      render: (row) => {
        const badge = recognition_origin_badge(row);
        return (
          <CellButton className="source-cell" title={row.source_text} onPress={() => handlers.onOpenSource(row)}>
            <span className={`origin-badge ${badge.style}`} title={badge.title}>
              {badge.label}
            </span>
            {row.source_text.slice(0, SOURCE_CELL_CHARS) || "—"}
          </CellButton>
        );
      },
    },
    {
      id: "issue",
      label: "问题",
      width: 150,
      value: (row) => issueText(inputs.assessments.get(row.id)),
      render: (row) => <IssueBadge record={row} assessment={inputs.assessments.get(row.id)} handlers={handlers} />,
    },
    text("recipient_name", "收件人", 122),
    text("phone", "手机号", 132),
    region("province", "省", 108),
    region("city", "市", 108),
    region("district", "区/县", 110),
    {
      ...text("detail_address", "详细地址", 300),
      value: (row) => combined_detail(row.township, row.detail_address),
      editor: textEditor("detail_address", "详细地址", handlers, (row) =>
        combined_detail(row.township, row.detail_address),
      ),
    },
    text("spec_name", "规格（原文识别）", 190),
    {
      id: "warehouse_spec",
      label: "规格（仓库匹配）",
      width: 220,
      value: (row) => warehouseSpecText(row, inputs.skuById),
      render: (row) => {
        const explanation = inputs.explanations.get(row.id);
        const badge = match_badge(row, explanation);
        const sku = row.warehouse_sku_id ? inputs.skuById.get(row.warehouse_sku_id) : undefined;
        return (
          <SkuPicker
            value={row.warehouse_sku_id ?? ""}
            snapshot={sku ?? row.warehouse_spec_snapshot ?? null}
            recognisedSpec={row.spec_name}
            hint={badge?.hint}
            candidates={explanation ? manual_candidates(explanation) : undefined}
            onChange={(skuId) => handlers.onBindSku(row.id, skuId)}
            onWarehouse={handlers.onOpenWarehouse}
          />
        );
      },
    },
    text("quantity", "数量", 80),
    text("remark", "备注", 180),
    {
      id: "customer_name",
      label: "所属客户",
      width: 190,
      sortable: true,
      value: customerText,
      editor: (row, context) => (
        <CustomerSelect
          value={row.customer_id}
          customers={inputs.customers}
          label="选择客户"
          onChoose={(entry) => {
            handlers.onCustomer(row.id, entry);
            context.commit();
          }}
        />
      ),
    },
    {
      id: "sender_name",
      label: "寄件人",
      width: 160,
      sortable: true,
      value: (row) => row.sender_name,
      editor: (row, context) => (
        <SenderInput
          record={row}
          customers={inputs.customers}
          onSender={(entry) => handlers.onSender(row.id, entry)}
          onCustom={(name) => handlers.onCustomSender(row.id, name)}
          done={() => context.commit()}
        />
      ),
    },
    text("sender_phone", "寄件电话", 132),
    text("sender_address", "寄件地址", 280),
    text("confidence", "置信度", 90),
  ];
}
