// "地址详情与追溯": one record of the workbench in full, with the record drawer to edit it, and
// the way through the records of a scope (problem records, all, not reviewed). The dialog follows
// its record through edits and closes when the record is deleted. Also the new-task dialog and
// the saving notice of the window.

import { useEffect, useState } from "react";
import {
  combined_detail,
  is_reviewed,
  mark_reviewed,
  region_provenance,
  type AddressRecord,
  type RegionLevelField,
} from "../records/address_record";
import { recordCustomerLabel, type CustomerEntry } from "../capture/customers";
import { DivisionPicker } from "../capture/division_picker";
import {
  choose_county,
  choose_prefecture,
  choose_province,
  edit_detail_address,
  record_prefecture_code,
  record_province_code,
} from "../capture/region_edits";
import { assessments_by_id, issue_label } from "../capture/quality_audit";
import { formatDateTime } from "../lib/format";
import { Modal } from "../lib/Modal";
import { listWarehouseSkus } from "../warehouse/skuList";
import type { WarehouseSku } from "../warehouse/skuRecord";
import { IGNORED_MESSAGE, ignorableCodes, NOTHING_TO_IGNORE } from "./ReviewPanel";
import type { Workbench, WorkbenchEdits } from "./useWorkbench";

type Scope = "problems" | "all" | "unreviewed";

function Field({
  label,
  value,
  onChange,
  area = false,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  area?: boolean;
}) {
  return (
    <label className="drawer-field">
      <span>{label}</span>
      {area ? (
        <textarea aria-label={label} value={value} onChange={(event) => onChange(event.target.value)} />
      ) : (
        <input aria-label={label} value={value} onChange={(event) => onChange(event.target.value)} />
      )}
    </label>
  );
}

const PROVENANCE_SUFFIX: Record<string, string> = { ai: " · AI 辅助补全", inferred: " · 本地自动补全" };
const WRITTEN_SUFFIX: Record<RegionLevelField, string> = {
  district: " · 原文识别或人工选择的区县",
  city: " · 原文识别或人工选择的市",
  province: " · 原文识别或人工选择的省",
};

function regionJudgement(record: AddressRecord): string {
  const aiFilled = (["province", "city", "district"] as const).some(
    (level) => region_provenance(record, level) === "ai",
  );
  switch (record.region_status) {
    case "ambiguous":
      return "存在多个有效候选，程序没有猜测，请人工核对。";
    case "inferred":
      return aiFilled ? "包含 AI 辅助补全字段，请对照原文人工核对。" : "已根据唯一行政区划上下级关系自动补全。";
    case "unknown":
      return "未识别到可靠行政区划，没有编造地区。";
    default:
      return "地区已按原文或数据库选择确认。";
  }
}

// The edits the drawer reports: the workbench's own, or those of a copy being edited.
export type RecordDrawerEdits = Pick<WorkbenchEdits, "updateRecord" | "updateRegion" | "assignSender">;

export function RecordDrawer({
  record,
  edits,
  customers,
}: {
  record: AddressRecord;
  edits: RecordDrawerEdits;
  customers: readonly CustomerEntry[];
}) {
  const [skus, setSkus] = useState<WarehouseSku[] | null>(null);
  const [skuError, setSkuError] = useState("");
  useEffect(() => {
    listWarehouseSkus().then(
      (list) => setSkus(list.filter((sku) => sku.enabled)),
      () => setSkuError("仓库读取失败，仍可手工填写规格。"),
    );
  }, []);
  const set = (field: keyof AddressRecord) => (value: string) => edits.updateRecord(record.id, field, value);
  const levels: RegionLevelField[] = ["district", "city", "province"];
  return (
    <div className="record-drawer">
      <section>
        <h4>原始文本</h4>
        <pre>{record.source_text || "旧历史未记录原文"}</pre>
      </section>
      <section>
        <h4>原地址</h4>
        <p>{record.original_address || "旧历史未单独记录原地址"}</p>
        <p>识别完成：{formatDateTime(record.parsed_at, record.imported_timezone_offset_minutes)}</p>
      </section>
      <section>
        <h4>结构化结果</h4>
        <select
          aria-label="从本地仓库选择规格"
          value=""
          onChange={(event) => {
            if (event.target.value) edits.updateRecord(record.id, "spec_name", event.target.value);
          }}
        >
          <option value="">选择启用 SKU（也可在下方手工输入）</option>
          {[...new Set((skus ?? []).map((sku) => sku.specName))].map((spec) => (
            <option key={spec} value={spec}>
              {spec}
            </option>
          ))}
        </select>
        {skuError && <p className="drawer-note">{skuError}</p>}
        <Field label="收件人" value={record.recipient_name} onChange={set("recipient_name")} />
        <Field label="手机号" value={record.phone} onChange={set("phone")} />
        <div className="drawer-regions">
          <DivisionPicker
            level="province"
            currentCode={record.province_code}
            currentName={record.province}
            ariaLabel="省"
            onChoose={(choice) =>
              edits.updateRegion(record.id, choose_province(choice === "other" ? null : choice))
            }
          />
          <DivisionPicker
            level="prefecture"
            parentCode={record_province_code(record)}
            currentCode={record.city_code}
            currentName={record.city}
            ariaLabel="市"
            onChoose={(choice) =>
              edits.updateRegion(record.id, choose_prefecture(record, choice === "other" ? null : choice))
            }
          />
          <DivisionPicker
            level="county"
            parentCode={record_prefecture_code(record)}
            fallbackParentCode={record_province_code(record)}
            currentCode={record.district_code}
            currentName={record.district}
            offerOtherDistrict
            ariaLabel="区/县"
            onChoose={(choice) => edits.updateRegion(record.id, choose_county(record, choice))}
          />
        </div>
        <Field
          label="详细地址"
          area
          value={combined_detail(record.township, record.detail_address)}
          onChange={(value) => edits.updateRegion(record.id, edit_detail_address(value))}
        />
        <p className="drawer-note">区县以下地址完整保留，包括乡、镇、街道和门牌信息。</p>
        <Field label="规格" value={record.spec_name} onChange={set("spec_name")} />
        <Field label="数量" value={record.quantity} onChange={set("quantity")} />
        <Field label="备注" area value={record.remark} onChange={set("remark")} />
        <Field label="置信度" value={record.confidence} onChange={set("confidence")} />
      </section>
      <section>
        <h4>所属客户</h4>
        <p>{recordCustomerLabel(record) || "未指定客户"}</p>
      </section>
      <section>
        <h4>寄件人快照</h4>
        <select
          aria-label="选择寄件人"
          value=""
          onChange={(event) => {
            const entry = customers.find((c) => c.id === event.target.value);
            if (entry) edits.assignSender(record.id, entry);
          }}
        >
          <option value="">选择寄件人</option>
          {customers.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {[entry.customerAlias, entry.name].filter((t) => t !== "").join(" · ") || "未命名寄件人"}
            </option>
          ))}
        </select>
        <p className="drawer-note">选择后只更新实际寄件人姓名、电话和地址，不改变所属客户。</p>
        <Field label="姓名" value={record.sender_name} onChange={set("sender_name")} />
        <Field label="电话" value={record.sender_phone} onChange={set("sender_phone")} />
        <Field label="省" value={record.sender_province} onChange={set("sender_province")} />
        <Field label="市" value={record.sender_city} onChange={set("sender_city")} />
        <Field label="区/县" value={record.sender_district} onChange={set("sender_district")} />
        <Field label="详细地址" area value={record.sender_detail_address} onChange={set("sender_detail_address")} />
        <p>兼容完整地址：{record.sender_address || "未填写"}</p>
      </section>
      <section className={record.region_status === "ambiguous" ? "marked" : ""}>
        <h4>行政区划判断</h4>
        <p>{regionJudgement(record)}</p>
        {levels
          .filter((level) => record[level] !== "")
          .map((level) => {
            const provenance = region_provenance(record, level);
            return <p key={level}>{record[level] + (PROVENANCE_SUFFIX[provenance] ?? WRITTEN_SUFFIX[level])}</p>;
          })}
        {record.region_status === "ambiguous" && record.region_candidates.length > 1 && (
          <details>
            <summary>{`查看 ${record.region_candidates.length} 个候选`}</summary>
            <ul>
              {record.region_candidates.map((candidate, i) => (
                <li key={i}>{[candidate.province, candidate.city, candidate.district].join(" ")}</li>
              ))}
            </ul>
          </details>
        )}
        <p>数据版本：{record.admin_division_version || "旧历史未记录"}</p>
      </section>
      {record.ai_calibration && (
        <section>
          <h4>AI 校准前后对比</h4>
          <p>
            {record.ai_calibration.reason}
            {record.ai_calibration.confidence ? ` · 置信度 ${record.ai_calibration.confidence}` : ""}
          </p>
          {record.ai_calibration.changedFields.map((field) => (
            <p key={field}>
              {field}：{String(record.ai_calibration!.before[field] ?? "—")} →{" "}
              {String(record.ai_calibration!.after[field] ?? "")}
            </p>
          ))}
        </section>
      )}
      {record.quality_ignored.length > 0 && (
        <section>
          <h4>人工忽略记录</h4>
          <p>
            {record.quality_ignored.map(issue_label).join("、")}。这些非阻断提醒曾被人工忽略，历史快照仍保留该状态。
          </p>
        </section>
      )}
      <section>
        <h4>置信度说明</h4>
        <p>
          {Math.round(Number(record.confidence) * 100) || 0}% ·
          唯一行政代码推断不会作为严重缺失；存在歧义或关键内容缺失时会在问题列提示。
        </p>
      </section>
    </div>
  );
}

export function RecordDetailDialog({
  workbench,
  customers,
  setMessage,
}: {
  workbench: Workbench;
  customers: readonly CustomerEntry[];
  setMessage: (message: string) => void;
}) {
  const [scope, setScope] = useState<Scope>("problems");
  const { detailId, setDetailId } = workbench.view;
  const { records, report } = workbench.records;
  const record = records.find((entry) => entry.id === detailId);
  useEffect(() => {
    if (detailId && !record) setDetailId("");
  }, [detailId, record, setDetailId]);
  if (!record) return null;
  const assessments = assessments_by_id(report);
  const assessment = assessments.get(record.id);
  const hasIssues = (assessment?.issues.length ?? 0) > 0;
  const inScope = records.filter((entry) =>
    scope === "all"
      ? true
      : scope === "problems"
        ? (assessments.get(entry.id)?.issues.length ?? 0) > 0
        : !is_reviewed(entry),
  );
  const move = (step: number) => {
    const ordered = inScope.some((entry) => entry.id === record.id) ? inScope : [...inScope, record];
    const index = ordered.findIndex((entry) => entry.id === record.id);
    const next = ordered[index + step];
    if (next) setDetailId(next.id);
  };
  return (
    <Modal
      open
      wide
      title="地址详情与追溯"
      onClose={() => setDetailId("")}
      headerExtra={
        <span className="detail-header">
          <select aria-label="查看范围" value={scope} onChange={(event) => setScope(event.target.value as Scope)}>
            <option value="problems">问题件</option>
            <option value="all">全部</option>
            <option value="unreviewed">未人工核对</option>
          </select>
          <button type="button" onClick={() => move(-1)}>
            上一条
          </button>
          <button type="button" onClick={() => move(1)}>
            下一条
          </button>
          <button
            type="button"
            disabled={!hasIssues}
            onClick={() => {
              workbench.records.setRecords((list) =>
                list.map((entry) => (entry.id === record.id ? mark_reviewed(entry) : entry)),
              );
              setMessage("已标记当前记录为已处理；修改字段后需要重新核对。");
            }}
          >
            已处理
          </button>
          <button
            type="button"
            disabled={!hasIssues}
            onClick={() => {
              const codes = ignorableCodes(assessment);
              if (codes.length === 0) {
                setMessage(NOTHING_TO_IGNORE);
                return;
              }
              workbench.records.history.transaction(() =>
                codes.forEach((code) => workbench.edits.ignoreIssue(record.id, code)),
              );
              setMessage(IGNORED_MESSAGE);
            }}
          >
            忽略
          </button>
        </span>
      }
    >
      <RecordDrawer record={record} edits={workbench.edits} customers={customers} />
    </Modal>
  );
}

export function NewTaskDialog({ workbench, onSaveAndStart }: { workbench: Workbench; onSaveAndStart: () => void }) {
  const saving = workbench.persistence.orderCenter.saving;
  return (
    <Modal
      open={workbench.view.newTaskOpen}
      title="开始新任务"
      onClose={() => !saving && workbench.view.closeNewTask()}
    >
      <p>{`当前工作台还有 ${workbench.records.records.length} 条识别结果尚未保存到订单中心。`}</p>
      <p>开始新任务只会清空当前工作台；订单中心已经保存的正式订单不受影响。</p>
      <div className="dialog-actions">
        <button type="button" className="primary-button" disabled={saving} onClick={onSaveAndStart}>
          {saving ? "正在保存…" : "保存到订单中心并开始新任务"}
        </button>
        <button
          type="button"
          className="secondary-button"
          disabled={saving}
          onClick={() => {
            workbench.view.closeNewTask();
            void workbench.persistence.discard();
          }}
        >
          不保存，直接开始新任务
        </button>
        <button type="button" className="secondary-button" disabled={saving} onClick={workbench.view.closeNewTask}>
          取消
        </button>
      </div>
    </Modal>
  );
}

export function SavingNotice({ saving }: { saving: boolean }) {
  return (
    <Modal open={saving} title="保存到订单中心" onClose={() => undefined}>
      <p>正在保存，请稍候；保存失败会保留当前草稿。</p>
    </Modal>
  );
}
