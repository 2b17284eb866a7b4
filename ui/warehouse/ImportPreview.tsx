// The SKU import preview: first the column mapping, then every row as an editable form with its
// problems, revalidated after each change. Nothing is written until every chosen row passes and
// the seller confirms; then all chosen rows go to the store in one call.

import { useMemo, useRef, useState } from "react";
import { confirmDialog } from "../lib/dialogs";
import { errorText } from "../lib/errors";
import { newId } from "../lib/ids";
import type { ShrinkPicture } from "./cellPictures";
import {
  buildPreviewRows,
  checkColumnMapping,
  type ColumnTarget,
  fillBlankCodes,
  IMPORT_FIELDS,
  type ImportColumn,
  type ImportField,
  type ImportSource,
  MAX_IMPORT_PICTURE_CHARACTERS,
  normalizeRows,
  type PreviewRow,
  REQUIRED_FIELDS,
  settleWeightRanges,
  validateRows,
} from "./importFields";
import { importSkus } from "./skuCommands";
import { listWarehouseSkus } from "./skuList";
import { COURIERS, type WarehouseSku } from "./skuRecord";
import { WEIGHT_UNITS } from "./weight";

const PAGE_SIZE = 30;
const EDITED_FIELDS = IMPORT_FIELDS.filter((field) => field.id !== "image");
const SUGGESTIONS: Partial<Record<ImportField, readonly string[]>> = {
  weightUnit: WEIGHT_UNITS,
  courier: COURIERS,
  enabled: ["是", "否"],
};

export interface ImportPreviewProps {
  source: ImportSource;
  existingSkus: readonly WarehouseSku[];
  shrink: ShrinkPicture;
  onCancelled: () => void;
  /** Called after the store took the SKUs; a failure here means only the list did not reload. */
  onImported: (count: number) => Promise<void> | void;
}

const codesOf = (skus: readonly WarehouseSku[]) => new Set(skus.map((sku) => sku.skuCode.trim()));

function ColumnMapping(props: {
  columns: ImportColumn[];
  onColumns: (columns: ImportColumn[]) => void;
  onNext: () => void;
  onCancel: () => void;
}) {
  const messages = checkColumnMapping(props.columns);
  const change = (index: number, member: Partial<ImportColumn>) =>
    props.onColumns(props.columns.map((column, i) => (i === index ? { ...column, ...member } : column)));
  return (
    <div className="import-mapping">
      <p>先确认列对应关系。未知列默认作为自定义字段保留；缺少必填列可在下一步补填。</p>
      <ol className="import-mapping-list">
        {props.columns.map((column, index) => (
          <li key={index}>
            <span>第 {index + 1} 列</span>
            <input
              aria-label={`第 ${index + 1} 列标题`}
              value={column.title}
              onChange={(event) => change(index, { title: event.target.value })}
            />
            <select
              aria-label={`第 ${index + 1} 列对应`}
              value={column.target}
              onChange={(event) => change(index, { target: event.target.value as ColumnTarget })}
            >
              {IMPORT_FIELDS.map((field) => (
                <option key={field.id} value={field.id}>
                  {field.title}
                </option>
              ))}
              <option value="custom">保留为自定义字段</option>
              <option value="ignore">不导入此列</option>
            </select>
          </li>
        ))}
      </ol>
      {messages.map((message, index) => (
        <p key={index} className="import-issue" role="alert">
          {message}
        </p>
      ))}
      <div className="import-actions">
        <button type="button" onClick={props.onCancel}>
          取消导入
        </button>
        <button type="button" className="primary" disabled={messages.length > 0} onClick={props.onNext}>
          下一步：检查和修正数据
        </button>
      </div>
    </div>
  );
}

export function ImportPreview({ source, existingSkus, shrink, onCancelled, onImported }: ImportPreviewProps) {
  const [columns, setColumns] = useState<ImportColumn[]>(() => source.columns.map((column) => ({ ...column })));
  const [rows, setRows] = useState<PreviewRow[] | null>(null);
  const [existing, setExisting] = useState<readonly WarehouseSku[]>(existingSkus);
  const [onlyIssues, setOnlyIssues] = useState(false);
  const [page, setPage] = useState(0);
  const [error, setError] = useState("");
  const [working, setWorking] = useState(false);
  const [preparing, setPreparing] = useState(0);
  const [imported, setImported] = useState(false);
  const confirming = useRef(false);

  const existingCodes = useMemo(() => codesOf(existing), [existing]);
  const validated = useMemo(() => (rows ? validateRows(rows, existingCodes, 0) : []), [rows, existingCodes]);

  if (!rows) {
    return (
      <section className="import-preview" aria-label="导入预览">
        <ColumnMapping
          columns={columns}
          onColumns={setColumns}
          onCancel={onCancelled}
          onNext={() => {
            setRows(buildPreviewRows(source, columns, newId));
            setPage(0);
          }}
        />
      </section>
    );
  }

  const chosen = rows.filter((row) => row.included);
  const chosenWithIssues = rows.filter((row, index) => row.included && validated[index].issues.length > 0).length;
  const shown = rows
    .map((row, index) => ({ row, index }))
    .filter(({ row, index }) => !onlyIssues || (row.included && validated[index].issues.length > 0));
  const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
  const current = Math.min(page, pages - 1);
  const pageRows = shown.slice(current * PAGE_SIZE, (current + 1) * PAGE_SIZE);
  const busy = working || preparing > 0;
  const canConfirm = chosen.length > 0 && chosenWithIssues === 0 && !busy && !imported;

  const updateRow = (id: string, change: (row: PreviewRow) => PreviewRow) =>
    setRows((all) => all && all.map((row) => (row.id === id ? change(row) : row)));

  const replacePicture = async (row: PreviewRow, file: File) => {
    setPreparing((count) => count + 1);
    try {
      const imageData = await shrink(file);
      updateRow(row.id, (current) => ({ ...current, imageData, imageError: undefined, omitImage: false }));
    } catch (failure) {
      setError(`第 ${row.row} 行图片：${errorText(failure)}`);
    } finally {
      setPreparing((count) => count - 1);
    }
  };

  const backToMapping = async () => {
    const ok = await confirmDialog("返回列对应将丢弃本次预览修改，原 Excel 不受影响。继续吗？", {
      title: "返回列对应",
      kind: "warning",
    }).catch(() => false);
    if (ok) setRows(null);
  };

  const confirm = async () => {
    if (confirming.current) return;
    confirming.current = true;
    setWorking(true);
    setError("");
    let sent = false;
    try {
      const fresh = await listWarehouseSkus();
      setExisting(fresh);
      const results = validateRows(rows, codesOf(fresh), Date.now());
      const picked = rows.map((row, index) => ({ row, result: results[index] })).filter(({ row }) => row.included);
      if (picked.length === 0 || picked.some(({ result }) => result.issues.length > 0)) {
        setError("尚有未解决的问题，请修正红色提示或取消对应行后再确认；未写入任何货品。");
        return;
      }
      const pictureCharacters = picked.reduce((sum, { result }) => sum + (result.sku.imageData?.length ?? 0), 0);
      if (pictureCharacters > MAX_IMPORT_PICTURE_CHARACTERS) {
        setError("待导入图片合计超过 25MB，请减少本次勾选行数或图片。");
        return;
      }
      await importSkus(picked.map(({ result }) => result.sku));
      sent = true;
      setImported(true);
      await onImported(picked.length);
    } catch (failure) {
      setError(
        sent
          ? `货品已写入，但列表刷新失败，请重新打开仓库查看，不要重复提交。 ${errorText(failure)}`
          : `导入未完成，未写入任何货品；可修正后重试。 ${errorText(failure)}`,
      );
    } finally {
      confirming.current = false;
      setWorking(false);
    }
  };

  return (
    <section className="import-preview" aria-label="导入预览">
      <h3>导入预览与修正</h3>
      <p>
        {source.name} · {source.sheet} · {source.rows.length} 条原始数据。此处修改不改写原
        Excel，只有确认导入才写入本机仓库。
      </p>
      {source.warnings.map((warning, index) => (
        <p key={index} className="import-warning">
          {warning}
        </p>
      ))}
      {error ? (
        <p className="import-issue" role="alert">
          {error}
        </p>
      ) : null}
      <p className="import-counts">
        勾选 {chosen.length} 条 · 待修正 {chosenWithIssues} 条 · 未选 {rows.length - chosen.length} 条。空重量/库存按
        0，空价格为未设置，空启用为是；重量区间必须由你选择处理方式。
      </p>
      <div className="import-actions">
        <button type="button" onClick={() => setRows(normalizeRows(rows))}>
          转换常见格式
        </button>
        <button type="button" onClick={() => setRows(fillBlankCodes(rows, existingCodes))}>
          为空 SKU 生成编码
        </button>
        <button type="button" onClick={() => setRows(settleWeightRanges(rows, "lower"))}>
          重量区间取下限
        </button>
        <button type="button" onClick={() => setRows(settleWeightRanges(rows, "upper"))}>
          重量区间取上限
        </button>
        <label>
          <input
            type="checkbox"
            checked={onlyIssues}
            onChange={(event) => {
              setOnlyIssues(event.target.checked);
              setPage(0);
            }}
          />
          仅看待修正
        </label>
      </div>
      <p className="sku-toolbar-hint">
        转换常见格式仅处理全半角、金额符号/千分位、整数尾零、公斤/kg、启用真假值和快递常见后缀。修改后显示原值供核对；不自动猜测名称、规格或重量区间。
      </p>
      <div className="import-table-wrap">
        <table className="import-table">
          <thead>
            <tr>
              <th>导入 / Excel 行</th>
              {EDITED_FIELDS.map((field) => (
                <th key={field.id}>
                  {field.title}
                  {REQUIRED_FIELDS.includes(field.id) ? " *" : ""}
                </th>
              ))}
              <th>图片</th>
              <th>自定义字段</th>
            </tr>
          </thead>
          <tbody>
            {pageRows.map(({ row, index }) => {
              const issues = validated[index].issues;
              return (
                <tr key={row.id} className={issues.length > 0 && row.included ? "import-row-issues" : undefined}>
                  <td>
                    <label>
                      <input
                        type="checkbox"
                        checked={row.included}
                        onChange={(event) =>
                          updateRow(row.id, (current) => ({ ...current, included: event.target.checked }))
                        }
                      />
                      第 {row.row} 行
                    </label>
                    <div>{issues.length > 0 ? `${issues.length} 项待修正` : "可导入"}</div>
                  </td>
                  {EDITED_FIELDS.map((field) => {
                    const suggestions = SUGGESTIONS[field.id];
                    const value = row.values[field.id];
                    const original = row.original[field.id];
                    return (
                      <td key={field.id}>
                        <input
                          aria-label={`第 ${row.row} 行${field.title}`}
                          value={value}
                          list={suggestions ? `import-suggest-${field.id}` : undefined}
                          onChange={(event) => {
                            const text = event.target.value;
                            updateRow(row.id, (current) => ({
                              ...current,
                              values: { ...current.values, [field.id]: text },
                            }));
                          }}
                        />
                        {value !== original ? (
                          <div className="import-original">原值：{original || "（空）"}</div>
                        ) : null}
                        {issues
                          .filter((issue) => issue.field === field.id)
                          .map((issue, i) => (
                            <div key={i} className="import-issue">
                              {issue.message}
                            </div>
                          ))}
                      </td>
                    );
                  })}
                  <td>
                    {row.imageData ? <img className="import-picture" src={row.imageData} alt="" /> : null}
                    <label className="import-picture-choose">
                      更换图片
                      <input
                        type="file"
                        accept="image/*"
                        hidden
                        onChange={(event) => {
                          const file = event.target.files?.[0];
                          event.target.value = "";
                          if (file) void replacePicture(row, file);
                        }}
                      />
                    </label>
                    <label>
                      <input
                        type="checkbox"
                        checked={row.omitImage}
                        onChange={(event) =>
                          updateRow(row.id, (current) => ({ ...current, omitImage: event.target.checked }))
                        }
                      />
                      不导入图片
                    </label>
                    {issues
                      .filter((issue) => issue.field === "image")
                      .map((issue, i) => (
                        <div key={i} className="import-issue">
                          {issue.message}
                        </div>
                      ))}
                  </td>
                  <td>
                    {Object.entries(row.customFields).map(([title, text]) => (
                      <label key={title} className="import-custom">
                        {title}
                        <input
                          value={text}
                          onChange={(event) => {
                            const next = event.target.value;
                            updateRow(row.id, (current) => {
                              const customFields = Object.assign(
                                Object.create(null) as Record<string, string>,
                                current.customFields,
                              );
                              customFields[title] = next;
                              return { ...current, customFields };
                            });
                          }}
                        />
                      </label>
                    ))}
                    {issues
                      .filter((issue) => issue.field === "custom")
                      .map((issue, i) => (
                        <div key={i} className="import-issue">
                          {issue.message}
                        </div>
                      ))}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {Object.entries(SUGGESTIONS).map(([field, options]) => (
          <datalist key={field} id={`import-suggest-${field}`}>
            {options.map((option) => (
              <option key={option} value={option} />
            ))}
          </datalist>
        ))}
      </div>
      <div className="import-pager">
        <button type="button" disabled={current === 0} onClick={() => setPage(current - 1)}>
          上一页
        </button>
        <span>
          {current + 1} / {pages} 页
        </span>
        <button type="button" disabled={current >= pages - 1} onClick={() => setPage(current + 1)}>
          下一页
        </button>
      </div>
      <div className="import-actions">
        <button type="button" disabled={busy} onClick={onCancelled}>
          取消导入
        </button>
        <button type="button" disabled={busy} onClick={() => void backToMapping()}>
          返回列对应
        </button>
        <button type="button" className="primary" disabled={!canConfirm} onClick={() => void confirm()}>
          {working ? "正在处理…" : `确认导入 ${chosen.length} 条`}
        </button>
      </div>
    </section>
  );
}
