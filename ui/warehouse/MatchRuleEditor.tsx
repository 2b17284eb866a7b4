// The rule editor: one row per SKU with six keyword conditions on the data grid, edited, pasted
// and filled into pending edits that only "保存匹配规则" stores, with a preview of any spec text
// and the conflict check over the draft.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { confirmDialog } from "../lib/dialogs";
import { errorText } from "../lib/errors";
import { DataGrid, TextCellEditor, copySelection, splitCellKey } from "../lib/grid";
import type { ColumnMenuItem, ColumnMenuRequest, CopyPayload, GridColumn, PastePlan, SortDirection } from "../lib/grid";
import { newId } from "../lib/ids";
import { Modal } from "../lib/Modal";
import { CandidateLine, MatchHitList, SkuName, bestHit } from "./MatchHitList";
import { explain_match, type MatchExplanation } from "./matching";
import {
  CONDITION_COLUMNS,
  CUSTOM_CONDITIONS,
  MAX_CONDITION_LABEL_LENGTH,
  RULE_COLUMNS_LAYOUT_KEY,
  RULE_COLUMNS_LAYOUT_OLD_KEY,
  buildEditorRows,
  buildRulesToSave,
  clearCondition,
  editCondition,
  fillConditions,
  fillPreviewText,
  fillWrites,
  isConditionColumn,
  legacyConflictList,
  legacySaveQuestion,
  loadConditionLabels,
  orphanRuleCount,
  pasteConditions,
  renameCondition,
  ruleStatusText,
  save_match_rules,
  type ConditionColumn,
  type ConditionLabels,
  type RuleEditorRow,
} from "./matchRules";
import { detect_rule_conflicts, ruleSignature, type ConflictReport } from "./ruleConflicts";
import { listWarehouseSkus } from "./skuList";
import { priceText, type WarehouseSku } from "./skuRecord";
import { useMatchRules } from "./useMatchRules";
import { formatWeight } from "./weight";
import "./matchRules.css";

const START_STATUS =
  "双击条件列直接编辑关键词；填了条件就是启用该 SKU 的自定义规则。右键表头可重命名条件、新建 / 删除自定义条件。";
const HIDDEN_BY_DEFAULT = [
  "group5",
  "group6",
  "weight",
  "costPriceCents",
  "defaultAgentPriceCents",
  "retailPriceCents",
  "stockQuantity",
  "lowStockThreshold",
  "defaultCourier",
  "skuEnabled",
];
const sortCollator = new Intl.Collator("zh-CN", { numeric: true });

type Row = RuleEditorRow<WarehouseSku>;

function cellsOf(keys: readonly string[]) {
  return keys.map(splitCellKey).filter((cell) => cell !== null);
}

export interface MatchRuleEditorProps {
  // The warehouse page passes its list; the dialogs leave it out and the editor loads it.
  skus?: readonly WarehouseSku[];
}

function useEditorSkus(given: readonly WarehouseSku[] | undefined) {
  const [loaded, setLoaded] = useState<WarehouseSku[] | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    if (given) return undefined;
    let live = true;
    listWarehouseSkus().then(
      (skus) => live && setLoaded(skus),
      () => live && setError("无法读取仓库，请关闭后重试。"),
    );
    return () => {
      live = false;
    };
  }, [given]);
  return { skus: given ?? loaded ?? [], loading: !given && loaded === null && error === "", error };
}

function skuColumns(): GridColumn<Row>[] {
  const text = (id: string, label: string, width: number, value: (sku: WarehouseSku) => string): GridColumn<Row> => ({
    id,
    label,
    width,
    value: (row) => value(row.sku),
    sortable: true,
  });
  return [
    {
      id: "image",
      label: "图片",
      width: 66,
      value: () => "",
      render: (row) =>
        row.sku.imageData ? (
          <img className="rule-sku-picture" src={row.sku.imageData} alt="" />
        ) : (
          <span className="rule-sku-placeholder">货</span>
        ),
    },
    text("productShortName", "货品简称", 140, (sku) => sku.productShortName + (sku.enabled ? "" : " · 停用")),
    text("skuCode", "SKU", 200, (sku) => sku.skuCode),
    text("specName", "规格", 180, (sku) => sku.specName),
    text("weight", "重量", 92, (sku) => formatWeight(sku.weightGrams, sku.weightUnit)),
    text("costPriceCents", "成本价", 96, (sku) => priceText(sku.costPriceCents)),
    text("defaultAgentPriceCents", "默认代理价", 108, (sku) => priceText(sku.defaultAgentPriceCents)),
    text("retailPriceCents", "零售价", 96, (sku) => priceText(sku.retailPriceCents)),
    text("stockQuantity", "库存", 88, (sku) => String(sku.stockQuantity)),
    text("lowStockThreshold", "低库存阈值", 100, (sku) => String(sku.lowStockThreshold)),
    text("defaultCourier", "默认快递", 102, (sku) => sku.defaultCourier || "未设置"),
    text("skuEnabled", "货品启用状态", 110, (sku) => (sku.enabled ? "启用" : "停用")),
  ];
}

export function MatchRuleEditor({ skus: givenSkus }: MatchRuleEditorProps) {
  const { skus, loading, error: loadError } = useEditorSkus(givenSkus);
  const stored = useMatchRules();
  const [labels, setLabels] = useState<ConditionLabels>(loadConditionLabels);
  const [pending, setPending] = useState<ReadonlyMap<string, string[]>>(new Map());
  const [message, setMessage] = useState("");
  const [status, setStatus] = useState(START_STATUS);
  const [previewSpec, setPreviewSpec] = useState("");
  const [report, setReport] = useState<ConflictReport<WarehouseSku> | null>(null);
  const [checking, setChecking] = useState(false);
  const [renaming, setRenaming] = useState<ConditionColumn | null>(null);
  const [sort, setSort] = useState<{ column: string; direction: SortDirection } | null>(null);

  // A new rule keeps one id while the editor is open, so the draft's signature stays put.
  const newIds = useRef(new Map<string, string>());
  const idFor = useCallback((skuId: string) => {
    let id = newIds.current.get(skuId);
    if (!id) {
      id = newId();
      newIds.current.set(skuId, id);
    }
    return id;
  }, []);

  const draft = useMemo(() => buildRulesToSave(skus, stored, pending, idFor), [skus, stored, pending, idFor]);
  const signature = useMemo(() => ruleSignature(draft.rules, skus), [draft, skus]);
  const stale = report !== null && report.signature !== signature;
  const conflictIds = useMemo(() => (report && !stale ? new Set(report.conflictSkuIds) : undefined), [report, stale]);
  const baseRows = useMemo(() => buildEditorRows(skus, stored, pending), [skus, stored, pending]);

  const columns = useMemo<GridColumn<Row>[]>(() => {
    const conditions = CONDITION_COLUMNS.map((column, index): GridColumn<Row> => ({
      id: column,
      label: labels[column],
      width: 150,
      value: (row) => row.groups[index],
      sortable: true,
      fillable: true,
      pasteable: true,
      editor: (row, context) => (
        <TextCellEditor
          initialValue={row.groups[index]}
          ariaLabel={labels[column]}
          onCommit={(text, direction) => {
            setPending((current) => editCondition(baseRows, current, row.id, column, text));
            context.commit(direction);
          }}
          onCancel={context.cancel}
        />
      ),
    }));
    const statusColumn: GridColumn<Row> = {
      id: "ruleStatus",
      label: "状态",
      width: 130,
      value: (row) => ruleStatusText(row, conflictIds),
      sortable: true,
    };
    return [...skuColumns(), ...conditions, statusColumn];
  }, [labels, baseRows, conflictIds]);

  const rows = useMemo(() => {
    if (!sort) return baseRows;
    const column = columns.find((candidate) => candidate.id === sort.column);
    if (!column) return baseRows;
    const order = sort.direction === "asc" ? 1 : -1;
    return [...baseRows].sort((a, b) => sortCollator.compare(column.value(a), column.value(b)) * order);
  }, [baseRows, columns, sort]);

  const labelOf = useCallback((id: string) => columns.find((column) => column.id === id)?.label ?? id, [columns]);

  const onPaste = useCallback(
    (plan: PastePlan) => {
      const result = pasteConditions(baseRows, pending, plan.targetCells, plan.overflowCount, labelOf);
      if (result.pending) setPending(result.pending);
      setMessage(result.message);
    },
    [baseRows, pending, labelOf],
  );

  const onFill = useCallback(
    (source: string[], target: string[]) => {
      const result = fillConditions(baseRows, pending, cellsOf(source), cellsOf(target));
      if (result.pending) setPending(result.pending);
      setMessage(result.message);
      return result.pending ? { keys: target, kind: "copy" as const } : null;
    },
    [baseRows, pending],
  );

  const onCopy = useCallback((payload: CopyPayload) => copySelection(payload, setMessage), []);

  const deleteCondition = useCallback(
    async (column: ConditionColumn, request: ColumnMenuRequest) => {
      const label = labels[column];
      const { pending: cleared, filledRows } = clearCondition(baseRows, pending, column);
      if (filledRows > 0) {
        const question = `删除「${label}」会清空这一条件列在所有货品中的关键词（当前 ${filledRows} 个货品已填写），是否继续？`;
        if (!(await confirmDialog(question, "删除自定义条件"))) {
          setMessage("已取消，条件关键词没有任何变化。");
          return;
        }
        setPending(cleared);
        setMessage(`已清空并删除「${label}」；尚未保存，点「保存匹配规则」后生效，检测结果已失效需重新检测。`);
      } else {
        setMessage(`已删除空的自定义条件「${label}」。匹配规则没有任何变化。`);
      }
      request.hideColumn(column);
    },
    [labels, baseRows, pending],
  );

  const contextMenuItems = useCallback(
    (request: ColumnMenuRequest): ColumnMenuItem[] => {
      if (!isConditionColumn(request.column)) return [];
      const column = request.column;
      const items: ColumnMenuItem[] = [
        { label: `重命名条件…（${labels[column]}）`, onClick: () => setRenaming(column) },
      ];
      if (CUSTOM_CONDITIONS.includes(column)) {
        items.push({
          label: `删除自定义条件（${labels[column]}）`,
          danger: true,
          onClick: () => void deleteCondition(column, request),
        });
      }
      const hidden = (["group5", "group6"] as const).find((candidate) => request.isHidden(candidate));
      if (hidden) {
        items.push({
          label: `新建自定义条件（${labels[hidden]}）`,
          onClick: () => {
            request.revealColumn(hidden, "right");
            setMessage(`已显示「${labels[hidden]}」；填了关键词才会参与匹配。`);
          },
        });
      } else {
        items.push({ label: "新建自定义条件（最多支持 6 个条件组）", disabled: true, onClick: () => undefined });
      }
      return items;
    },
    [labels, deleteCondition],
  );

  const save = useCallback(async () => {
    const { rules, legacyConflicts, customCount } = draft;
    if (legacyConflicts.length > 0 && !(await confirmDialog(legacySaveQuestion(legacyConflicts), "保存匹配规则"))) {
      setMessage("已取消保存，本机旧规则没有任何变化。");
      return;
    }
    try {
      save_match_rules(rules);
      setPending(new Map());
      setMessage(`匹配规则已保存：${customCount} 条自定义规则。条件槽位已按表格位置原样保存，重开后不会错位。`);
    } catch (error) {
      setMessage(errorText(error));
    }
  }, [draft]);

  const runCheck = useCallback(() => {
    setChecking(true);
    setStatus("正在检查「是否存在一条原文会同时命中多个货品」…");
    window.setTimeout(() => {
      const next = detect_rule_conflicts(skus, draft.rules, signature);
      setReport(next);
      setStatus(
        next.conflicts.length > 0
          ? `检测完成：发现 ${next.conflicts.length} 组规则冲突，请收紧条件后再自动匹配。`
          : "检测完成：未发现会导致多个货品同时成为候选的规则冲突。",
      );
      setMessage("");
      setChecking(false);
    }, 20);
  }, [skus, draft, signature]);

  const legacyRows = baseRows.filter((row) => row.legacyCount > 1);
  const orphans = orphanRuleCount(skus, stored);
  const preview = useMemo(
    () => (previewSpec.trim() === "" ? null : explain_match(previewSpec, skus, draft.rules)),
    [previewSpec, skus, draft],
  );

  return (
    <section className="match-rule-editor">
      <h2>匹配规则</h2>
      <p>
        一个仓库货品一行：填了条件就启用该货品的自定义规则，六个条件全空就是没有自定义规则。同一组的关键词任选一个（OR），非空条件组必须同时满足（AND）。只读取“规格（原文识别）”，不修改原文。
      </p>
      <p>
        关键词优先级：同一条件中的关键词从左到右优先级递减（第 1 个 30 分、第 2 个 29
        分……依次递减）。例如果径条件填「特级，特大，果王，大果，大」就代表 特级 &gt; 特大 &gt; 果王 &gt; 大果 &gt;
        大。多个 SKU
        同时满足规则时，各非空条件取最高优先级关键词的分数相加，只有唯一最高优先级才会自动匹配；最高优先级并列时仍需人工选择。调整关键词顺序，就是调整匹配优先级。
      </p>
      <p>
        例如「5斤小果」这一行：重量条件填「5斤，五斤」，果径条件填「小果，小」，原文“五斤小果”就会匹配到它；原文只有“5斤”时不满足果径条件，不会误匹配。
      </p>
      <p>匹配规则只保存在这台电脑的本机设置里，不在数据库备份中；换电脑请用团队配置包带过去。</p>
      <p>右键条件列的表头可以重命名条件、新建或删除自定义条件；其他列的显示与隐藏也在表头菜单里。</p>
      {legacyRows.length > 0 ? (
        <p className="rule-legacy-note">
          以下货品存在多条旧规则（旧规则之间是 OR 关系，无法用一行 AND 条件完整表达）：
          {legacyConflictList(
            legacyRows.map((row) => ({ skuName: row.sku.specName || row.sku.skuCode, count: row.legacyCount })),
          )}
          。已原样保留未改动；只有当你修改该行条件并保存后，才会用新的单行配置替换它的全部旧规则。
        </p>
      ) : null}
      {orphans > 0 ? (
        <p className="rule-legacy-note">
          另有 {orphans} 条规则指向已被删除的货品，表格里没有对应行，保存时会原样保留。
        </p>
      ) : null}
      {loadError ? (
        <p role="alert">{loadError}</p>
      ) : (
        <DataGrid<Row>
          rows={rows}
          columns={columns}
          layoutKey={RULE_COLUMNS_LAYOUT_KEY}
          layoutMigrateFrom={RULE_COLUMNS_LAYOUT_OLD_KEY}
          defaultHiddenColumns={HIDDEN_BY_DEFAULT}
          rowNumber
          sortBy={sort?.column}
          sortDirection={sort?.direction}
          onSort={(column, direction) => setSort({ column, direction })}
          rowClassName={(row) =>
            [row.legacyConflict ? "rule-row-legacy" : "", conflictIds?.has(row.id) ? "rule-row-conflict" : ""]
              .join(" ")
              .trim()
          }
          onPaste={onPaste}
          onFill={onFill}
          fillPreviewLabel={(source, target) =>
            fillPreviewText(fillWrites(baseRows, cellsOf(source), cellsOf(target)).length)
          }
          onCopy={onCopy}
          contextMenuItems={contextMenuItems}
          statusMessage={status}
          empty={
            loading ? (
              "正在读取仓库…"
            ) : (
              <div className="rule-empty">
                <strong>仓库还没有货品</strong>
                <span>请先在「货品管理」新增货品，这里会自动出现对应行</span>
              </div>
            )
          }
        />
      )}
      <div className="rule-editor-actions">
        <button type="button" className="primary" onClick={() => void save()}>
          保存匹配规则
        </button>
        <button type="button" onClick={runCheck} disabled={checking}>
          {checking ? "检测中…" : "检测匹配规则"}
        </button>
        <span className="rule-editor-count">
          共 {skus.length} 个货品，当前将保存 {draft.customCount} 条自定义规则
          {pending.size > 0 ? `（${pending.size} 个货品有未保存修改）` : ""}。检测无需先保存，直接按当前草稿计算。
        </span>
      </div>
      {message ? (
        <p className="rule-editor-message" role="status">
          {message}
        </p>
      ) : null}
      {report ? <ConflictReportView report={report} stale={stale} labels={labels} onRecheck={runCheck} /> : null}
      <label className="rule-preview-field">
        试填一条原文规格（使用当前未保存规则预览）
        <input
          value={previewSpec}
          placeholder="例如 20斤特级大果"
          onChange={(event) => setPreviewSpec(event.target.value)}
        />
      </label>
      {preview ? <PreviewView explanation={preview} labels={labels} /> : null}
      <RenameDialog
        column={renaming}
        labels={labels}
        onClose={() => setRenaming(null)}
        onRenamed={(next, label) => {
          setLabels(next);
          setRenaming(null);
          setMessage(`条件已重命名为「${label}」；只改变显示名称，关键词与匹配结果不变。`);
        }}
      />
    </section>
  );
}

function PreviewView({
  explanation,
  labels,
}: {
  explanation: MatchExplanation<WarehouseSku>;
  labels: ConditionLabels;
}) {
  const byScore = [...explanation.ruleCandidates].sort((a, b) => b.score - a.score);
  const matched = explanation.matchedSku;
  if (explanation.status === "exact" && matched) {
    return (
      <div className="rule-preview" data-resolution="exact">
        <strong>
          ✅ 精确匹配：
          <SkuName sku={matched} />
        </strong>
        <p>精确规格优先于自定义规则：原文规格与某个启用货品的规格完全一致（或等价重量）时会直接采用它。</p>
      </div>
    );
  }
  if (explanation.resolution === "priority-rule" && matched) {
    return (
      <div className="rule-preview" data-resolution="priority-rule">
        <strong>
          ✅ 优先级唯一匹配：
          <SkuName sku={matched} />
        </strong>
        <p>
          多个货品的规则同时成立，按「同一条件里关键词从左到右优先级递减」唯一决胜（第 1 个关键词 30 分，依次递减）。
        </p>
        {byScore.map((candidate) => (
          <CandidateLine
            key={candidate.sku.id}
            candidate={candidate}
            labels={labels}
            winner={candidate.sku.id === matched.id}
          />
        ))}
        <p>
          最终：{matched.specName || matched.skuCode} 以 {byScore[0].score} &gt; {byScore[1].score}{" "}
          优先级最高，因此自动选择它。
        </p>
      </div>
    );
  }
  if (explanation.resolution === "unique-rule" && matched) {
    return (
      <div className="rule-preview" data-resolution="unique-rule">
        <strong>
          ✅ 唯一匹配：
          <SkuName sku={matched} />
        </strong>
        <p>只命中一个启用货品的自定义规则，已经可以自动匹配。</p>
        <CandidateLine candidate={explanation.ruleCandidates[0]} labels={labels} winner />
      </div>
    );
  }
  if (explanation.resolution === "exact-ambiguous") {
    return (
      <div className="rule-preview" data-resolution="exact-ambiguous">
        <strong>⚠️ 多个货品的规格完全等价：{explanation.exactCandidates.length} 个候选</strong>
        <p>
          {explanation.exactCandidates.map((sku) => sku.specName || sku.skuCode).join("、")}
          {"\u3000"}因此未自动选择仓库规格，请先到「货品管理」确认规格是否重复。
        </p>
      </div>
    );
  }
  if (explanation.resolution === "ambiguous") {
    return (
      <div className="rule-preview" data-resolution="ambiguous">
        <strong>
          ⚠️ 匹配冲突：最高优先级并列（{explanation.topCandidates.length} 个同为 {explanation.topCandidates[0].score}）
        </strong>
        {explanation.topCandidates.map((candidate) => (
          <CandidateLine key={candidate.sku.id} candidate={candidate} labels={labels} />
        ))}
        <p>
          因此未自动选择仓库规格。请调整关键词顺序（越靠左优先级越高）让某一方唯一领先，或把重叠的关键词拆开：限定词（如“礼盒”）要独占一个条件列。
        </p>
      </div>
    );
  }
  return (
    <div className="rule-preview" data-resolution={explanation.resolution}>
      <strong>未找到任何匹配规则{explanation.disabledCandidates.length > 0 ? "（有候选货品已停用）" : ""}</strong>
      {explanation.disabledCandidates.map((candidate) => (
        <div key={candidate.sku.id} className="match-candidate disabled">
          <SkuName sku={candidate.sku} /> · 规则已命中，但货品停用，需先启用才参与匹配
          <MatchHitList hit={bestHit(candidate.hits)} labels={labels} />
        </div>
      ))}
      <p>可以给对应货品补一条包含原文关键词的条件，或先确认货品是否启用。</p>
    </div>
  );
}

function ConflictReportView({
  report,
  stale,
  labels,
  onRecheck,
}: {
  report: ConflictReport<WarehouseSku>;
  stale: boolean;
  labels: ConditionLabels;
  onRecheck: () => void;
}) {
  const truncated = report.truncated ? (
    <p>规则较多且条件复杂，已达到本次分析预算，可能存在未枚举到的组合；精简条件后再次检测结果更完整。</p>
  ) : null;
  if (stale) {
    return (
      <div className="rule-report stale">
        <strong>检测结果已过期</strong>
        <p>规则已经修改过，上面的结果不再适用；请重新点击「检测匹配规则」。</p>
        <button type="button" onClick={onRecheck}>
          重新检测
        </button>
      </div>
    );
  }
  if (report.conflicts.length === 0) {
    return (
      <div className="rule-report">
        <strong>✅ 匹配规则检测完成</strong>
        <p>
          已检查 {report.checkedSkuCount} 个启用货品 / {report.checkedRuleCount}{" "}
          条规则，未发现会导致多个货品同时成为候选的规则冲突。
        </p>
        {truncated}
      </div>
    );
  }
  const skuById = new Map(report.conflicts.flatMap((conflict) => conflict.skus.map((sku) => [sku.id, sku] as const)));
  return (
    <div className="rule-report conflicts">
      <strong>⚠️ 发现 {report.conflicts.length} 组匹配冲突</strong>
      <p>
        已检查 {report.checkedSkuCount} 个启用货品 / {report.checkedRuleCount}{" "}
        条规则。以下冲突会让自动匹配因为有多个候选而留空：
      </p>
      {report.conflicts.map((conflict) => (
        <div key={conflict.key} className="rule-conflict">
          <div className="rule-conflict-skus">
            {conflict.skus.map((sku) => sku.specName || sku.skuCode).join(" ↔ ")}
          </div>
          {conflict.witnesses.map((witness) => (
            <div key={witness.text} className="rule-witness">
              示例：{witness.text}
              {witness.candidates.map((candidate) => {
                const sku = skuById.get(candidate.skuId);
                return (
                  <div key={candidate.skuId} className="match-candidate">
                    {sku ? <SkuName sku={sku} /> : candidate.skuId}
                    <MatchHitList hit={bestHit(candidate.hits)} labels={labels} />
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      ))}
      <p>
        同一条件格里的关键词是 OR；不同非空条件列之间是 AND；同一格里越靠左的关键词优先级越高（30
        分起递减）。这里报告的是「关键词优先级唯一决胜之后仍然并列最高」的冲突——能被优先级分出胜负的不会再提示。如果某个词必须出现，例如“礼盒”，请把它单独放到一个条件列。检测只做提示，不会替你改动任何关键词。
      </p>
      {truncated}
    </div>
  );
}

function RenameDialog({
  column,
  labels,
  onClose,
  onRenamed,
}: {
  column: ConditionColumn | null;
  labels: ConditionLabels;
  onClose: () => void;
  onRenamed: (labels: ConditionLabels, label: string) => void;
}) {
  const [name, setName] = useState("");
  const [error, setError] = useState("");
  useEffect(() => {
    if (column) {
      setName(labels[column]);
      setError("");
    }
  }, [column, labels]);
  if (!column) return null;
  const submit = () => {
    try {
      const next = renameCondition(column, name);
      onRenamed(next, next[column]);
    } catch (caught) {
      setError(errorText(caught));
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") submit();
  };
  return (
    <Modal open title="重命名条件" onClose={onClose}>
      <p>只改变这一列在匹配规则里的显示名称，不会修改任何关键词，匹配结果与检测结果都不受影响。</p>
      <label className="rule-rename-field">
        条件名称
        <input
          value={name}
          maxLength={MAX_CONDITION_LABEL_LENGTH}
          autoFocus
          onChange={(event) => setName(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </label>
      {error ? <p role="alert">{error}</p> : null}
      <div className="modal-actions">
        <button type="button" className="primary" onClick={submit}>
          保存名称
        </button>
        <button type="button" onClick={onClose}>
          取消
        </button>
      </div>
    </Modal>
  );
}
