// The products tab of the warehouse page: the SKU grid with its in-place edits, the unsaved new
// SKU, pictures, stock changes and deletion. Every change is one command, then the list reloads.

import { Trash2 } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { confirmDialog } from "../lib/dialogs";
import { errorText } from "../lib/errors";
import {
  type CopyPayload,
  DataGrid,
  type FillResult,
  type PastePlan,
  type SortDirection,
  cellKey,
  copySelection,
  splitCellKey,
} from "../lib/grid";
import { newId } from "../lib/ids";
import {
  applyToNewRow,
  type BatchMode,
  type CellChange,
  collectCellChanges,
  failuresMessage,
  isWritableColumn,
  parseBatchAmount,
  parseSkuCell,
  planFill,
  savedCellsMessage,
  type SkuGridRow,
  type SkuPatchFragment,
  sortSkus,
  COLUMN_LABELS,
} from "./skuCells";
import { adjustStock, batchAdjustStock, deleteSku, saveSku, updateSkus } from "./skuCommands";
import { skuGridColumns } from "./skuGridColumns";
import { shrinkSkuPicture } from "./skuPicture";
import type { WarehouseSku } from "./skuRecord";
import { useSkuImport } from "./useSkuImport";

export const WAREHOUSE_COLUMNS_KEY = "velto_warehouse_columns_v1";
const GRID_HINT = "双击单元格直接修改；Enter / 失焦保存，Esc 放弃。";
const PICTURE_CLICK_GAP_MS = 400;

export interface SkuListTabProps {
  skus: readonly WarehouseSku[];
  /** Reloads the list; rejects with the load's error. */
  reload: () => Promise<void>;
  /** Reloads the list and shows a failure as the page message. */
  refresh: () => Promise<void>;
  setMessage: (message: string) => void;
}

function blankSku(): SkuGridRow {
  const now = Date.now();
  return {
    id: newId(),
    skuCode: "",
    productShortName: "",
    specName: "",
    weightGrams: 0,
    stockQuantity: 0,
    lowStockThreshold: 0,
    enabled: true,
    createdAtMs: now,
    updatedAtMs: now,
  };
}

export function SkuListTab({ skus, reload, refresh, setMessage }: SkuListTabProps) {
  const [newRow, setNewRow] = useState<SkuGridRow | null>(null);
  const [busy, setBusy] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [batchMode, setBatchMode] = useState<BatchMode>("set");
  const [batchAmount, setBatchAmount] = useState("0");
  const [sort, setSort] = useState<{ column: string; direction: SortDirection } | null>(null);
  const [gridStatus, setGridStatus] = useState(GRID_HINT);
  const pictureInput = useRef<HTMLInputElement>(null);
  const pictureTarget = useRef<{ rowId: string | null; at: number }>({ rowId: null, at: -Infinity });
  const gridArea = useRef<HTMLDivElement>(null);

  const tell = useCallback(
    (message: string) => {
      setGridStatus(message);
      setMessage(message);
    },
    [setMessage],
  );

  const rows = useMemo<SkuGridRow[]>(() => {
    const sorted = sort ? sortSkus(skus, sort.column, sort.direction) : [...skus];
    return newRow ? [newRow, ...sorted] : sorted;
  }, [skus, sort, newRow]);
  const rowsById = useMemo(() => new Map(rows.map((row) => [row.id, row])), [rows]);
  const latest = useRef({ rows, rowsById, newRow });
  latest.current = { rows, rowsById, newRow };

  // Writes the changed cells as one patch per SKU in one command, or nothing when any cell fails.
  const writeCells = useCallback(
    async (changes: readonly CellChange[]): Promise<boolean> => {
      const { rowsById: byId, newRow: draft } = latest.current;
      const collected = collectCellChanges(changes, byId, draft?.id ?? null);
      if (collected.failures.length > 0) {
        tell(failuresMessage(collected.failures));
        return false;
      }
      if (collected.patches.length === 0 && !collected.newRowFragment) {
        setGridStatus("没有命中可写单元格。");
        return false;
      }
      if (collected.newRowFragment && draft) setNewRow(applyToNewRow(draft, collected.newRowFragment));
      if (collected.patches.length === 0) {
        tell("已更新未保存的新增货品草稿；草稿尚未写入本机仓库。");
        return true;
      }
      try {
        await updateSkus(collected.patches);
      } catch (error) {
        await reload().catch(() => undefined);
        tell(`未保存，整批已回滚：${errorText(error)}`);
        return false;
      }
      await refresh();
      tell(savedCellsMessage(collected.patches.length, collected.newRowFragment !== null));
      return true;
    },
    [reload, refresh, tell],
  );

  const onCommit = useCallback(
    async (row: SkuGridRow, columnId: string, text: string) => {
      const isNew = row.id === latest.current.newRow?.id;
      let fragment: SkuPatchFragment;
      try {
        fragment = parseSkuCell(row, columnId, text, isNew);
      } catch (error) {
        setMessage((error as Error).message);
        return;
      }
      if (isNew) {
        setNewRow((draft) => (draft && draft.id === row.id ? applyToNewRow(draft, fragment) : draft));
        return;
      }
      try {
        await updateSkus([{ id: row.id, ...fragment }]);
      } catch (error) {
        setMessage(errorText(error));
        return;
      }
      await refresh();
    },
    [refresh, setMessage],
  );

  const onStep = useCallback(
    async (row: SkuGridRow, delta: 1 | -1) => {
      try {
        await adjustStock(row.id, delta);
      } catch (error) {
        setMessage(errorText(error));
        return;
      }
      await refresh();
    },
    [refresh, setMessage],
  );

  const columns = useMemo(
    () =>
      skuGridColumns({
        isNewRow: (row) => row.id === latest.current.newRow?.id,
        onCommit: (row, columnId, text) => void onCommit(row, columnId, text),
        onStep: (row, delta) => void onStep(row, delta),
      }),
    [onCommit, onStep],
  );

  const addSku = () => {
    if (newRow) {
      tell("请先保存或取消当前新增货品。");
      gridArea.current?.querySelector(".data-table-wrap")?.scrollTo?.({ top: 0 });
      return;
    }
    setNewRow(blankSku());
    setGridStatus("新增货品草稿已插入第一行：直接双击单元格填写，填写完成后点击最右侧的「保存」。");
    setMessage("已新增一条未保存的货品草稿，请填写后保存。");
  };

  const saveNewRow = async () => {
    if (busy || !newRow) return;
    setBusy(true);
    try {
      await saveSku(newRow);
      setNewRow(null);
      await refresh();
      tell("货品已保存到本机仓库。");
    } catch (error) {
      setMessage(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const cancelNewRow = () => {
    setNewRow(null);
    tell("已取消新增货品，本机仓库没有发生任何变化。");
  };

  const removeSku = async (sku: SkuGridRow) => {
    const question = `确定删除「${sku.productShortName} ${sku.specName}」吗？只有从未产生库存流水、订单绑定或商业快照的货品才能删除；已有历史的货品会提示改为停用，历史记录不会改变。`;
    if (!(await confirmDialog(question, { title: "删除货品", kind: "warning" }).catch(() => false))) return;
    try {
      await deleteSku(sku.id);
    } catch (error) {
      setMessage(errorText(error));
      return;
    }
    await refresh();
  };

  const runBatch = async () => {
    let amount: number;
    try {
      amount = parseBatchAmount(batchAmount, batchMode);
    } catch (error) {
      setMessage((error as Error).message);
      return;
    }
    try {
      await batchAdjustStock([...selected], batchMode, amount);
    } catch (error) {
      setMessage(errorText(error));
      return;
    }
    setSelected(new Set());
    await refresh();
    setMessage("批量库存已在一个本地事务中保存。");
  };

  const onPicture = async (file: File) => {
    const rowId = pictureTarget.current.rowId;
    if (!rowId) return;
    try {
      const imageData = await shrinkSkuPicture(file);
      const draft = latest.current.newRow;
      if (draft && draft.id === rowId) {
        setNewRow({ ...draft, imageData });
        setMessage("草稿图片已更新，保存货品时会一起写入。");
        return;
      }
      await updateSkus([{ id: rowId, imageData }]);
      await refresh();
      setMessage("货品图片已保存。");
    } catch (error) {
      setMessage(`图片未保存，已保留原图片：${errorText(error)}`);
    }
  };

  const onCellClick = (row: SkuGridRow, column: { id: string }) => {
    if (column.id !== "image") return;
    const now = Date.now();
    if (now - pictureTarget.current.at < PICTURE_CLICK_GAP_MS) return;
    pictureTarget.current = { rowId: row.id, at: now };
    pictureInput.current?.click();
  };

  const onPaste = (plan: PastePlan) => {
    if (plan.targetCells.length === 0) {
      tell("粘贴没有命中可写单元格。");
      return;
    }
    const locked = plan.targetCells.find((cell) => !isWritableColumn(cell.columnId));
    if (locked) {
      const label = COLUMN_LABELS[locked.columnId] ?? locked.columnId;
      tell(`粘贴已取消，未修改任何数据：「${label}」不支持粘贴，请双击该列单元格修改。`);
      return;
    }
    void writeCells(plan.targetCells);
  };

  const fillPlanOf = (source: string[], target: string[]) =>
    planFill(
      latest.current.rows,
      source.map(splitCellKey).filter((cell) => cell !== null),
      target.map(splitCellKey).filter((cell) => cell !== null),
    );

  const fillPreviewLabel = (source: string[], target: string[]) => {
    const plan = fillPlanOf(source, target);
    if (plan.cells.length === 0) return "拖到目标单元格预览；尚无可写目标";
    return `${plan.series ? "按数列填充" : "复制"} ${plan.cells.length} 个单元格 · 松开后确认`;
  };

  const onFill = async (source: string[], target: string[]): Promise<FillResult | undefined> => {
    const plan = fillPlanOf(source, target);
    if (plan.cells.length === 0) {
      setGridStatus("没有可填充的单元格；图片、默认快递与状态请用双击专用编辑。");
      return undefined;
    }
    const kind = plan.series ? "按数列填充" : "复制";
    const question = `将${kind} ${plan.cells.length} 个单元格并覆盖当前值，是否继续？`;
    if (!(await confirmDialog(question, { title: "确认单元格修改", kind: "warning" }).catch(() => false)))
      return undefined;
    if (!(await writeCells(plan.cells))) return undefined;
    return { keys: plan.cells.map((cell) => cellKey(cell.rowId, cell.columnId)), kind: plan.series ? "fill" : "copy" };
  };

  const onCopy = (payload: CopyPayload) => copySelection(payload, setGridStatus);

  const tools = useSkuImport({ busy, setBusy, skus, setMessage, reload });

  return (
    <div className="sku-list">
      <div className="sku-toolbar">
        <button type="button" className="primary" onClick={addSku}>
          新增货品
        </button>
        {tools.buttons}
        <span className="sku-toolbar-hint">
          库存扣减方式可在「仓库设置」中配置；双击单元格即可原地修改已有货品，也可从 Excel 多格粘贴。
        </span>
      </div>
      <details className="sku-import-help">
        <summary>Excel 导入格式说明</summary>
        <p>
          首个工作表第一行为表头。导入后可在软件内匹配列、补填 SKU
          编码/货品简称/规格名称、修改金额库存和快递，未知列保留为自定义字段。重量区间可人工选择上限/下限或直接修改。支持嵌入图片及文件内
          WPS DISPIMG 图片；不读取网络图片或本地路径，不兼容图片可替换或明确跳过。最多 2000 条、100
          列、20MB；所有勾选行校验通过后再确认，重复 SKU 不覆盖，写入失败整批回滚。
        </p>
      </details>
      {tools.panel}
      <div className="sku-batch-bar">
        <span>已选 {selected.size} 个 SKU</span>
        <select
          aria-label="批量库存方式"
          value={batchMode}
          onChange={(event) => setBatchMode(event.target.value as BatchMode)}
        >
          <option value="set">设置为</option>
          <option value="increase">增加</option>
          <option value="decrease">减少</option>
        </select>
        <input
          type="number"
          min={0}
          step={1}
          aria-label="批量库存数量"
          value={batchAmount}
          onChange={(event) => setBatchAmount(event.target.value)}
        />
        <button type="button" disabled={selected.size === 0} onClick={() => void runBatch()}>
          批量库存
        </button>
        <span className="sku-toolbar-hint">增加 / 减少需填写大于 0 的整数；设置为 0 请选择“设置为”。</span>
      </div>
      <div className="sku-grid" ref={gridArea}>
        <DataGrid
          rows={rows}
          columns={columns}
          layoutKey={WAREHOUSE_COLUMNS_KEY}
          rowNumber
          checkbox
          checked={(row) => selected.has(row.id)}
          onCheck={(row, checked) => {
            if (row.id === newRow?.id) return;
            setSelected((current) => {
              const next = new Set(current);
              if (checked) next.add(row.id);
              else next.delete(row.id);
              return next;
            });
          }}
          onCheckAll={(checked) => setSelected(checked ? new Set(skus.map((sku) => sku.id)) : new Set())}
          actions={(row) =>
            row.id === newRow?.id ? (
              <span className="sku-row-actions">
                <button type="button" className="primary" disabled={busy} onClick={() => void saveNewRow()}>
                  保存
                </button>
                <button type="button" disabled={busy} onClick={cancelNewRow}>
                  取消
                </button>
              </span>
            ) : (
              <button
                type="button"
                className="icon-button"
                title="删除货品"
                aria-label="删除货品"
                onClick={() => void removeSku(row)}
              >
                <Trash2 size={15} />
              </button>
            )
          }
          sortBy={sort?.column}
          sortDirection={sort?.direction}
          onSort={(column, direction) => setSort({ column, direction })}
          rowClassName={(row) => (row.id === newRow?.id ? "sku-new-row" : row.enabled ? "" : "sku-disabled-row")}
          onCellClick={onCellClick}
          onCopy={onCopy}
          onPaste={onPaste}
          onFill={onFill}
          fillPreviewLabel={fillPreviewLabel}
          statusMessage={gridStatus}
          empty={
            <div className="sku-empty">
              <strong>还没有货品</strong>
              <span>新增一个 SKU 开始维护本地仓库</span>
            </div>
          }
        />
      </div>
      <input
        ref={pictureInput}
        type="file"
        accept="image/*"
        hidden
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) void onPicture(file);
        }}
      />
    </div>
  );
}
