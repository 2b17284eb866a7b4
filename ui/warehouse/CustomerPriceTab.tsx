// The customer prices tab (客户价格): one customer's price for every enabled SKU on the data grid,
// edited by double click, paste or drag fill. Every save is for the customer chosen at that
// moment and goes to the back end at once; the rows are then read again. The grid's sort and
// value filter order and narrow the rows, and a fill counts positions among the rows shown.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { copyText } from "../lib/clipboard";
import { confirmDialog } from "../lib/dialogs";
import { errorText } from "../lib/errors";
import { customerLabel, type SenderSummary } from "../lib/generalSettings";
import { DataGrid, TextCellEditor } from "../lib/grid";
import type { CopyPayload, GridColumn, PastePlan, SortDirection } from "../lib/grid";
import { formatMoneyDisplay } from "../lib/money";
import {
  CUSTOMER_PRICE_COLUMNS_KEY,
  NO_FILL_TARGET,
  PRICE_COLUMN,
  PRICE_LABEL,
  type SenderPriceRow,
  effectivePriceCents,
  filledPriceCells,
  fillQuestion,
  listSenderPrices,
  pastedPriceCells,
  planPriceWrites,
  priceFilterValues,
  priceValueText,
  readPriceCell,
  savedPricesMessage,
  setSenderPrice,
  setSenderPrices,
  shownPriceRows,
} from "./customerPrices";
import "./customerPrices.css";

const START_STATUS = "双击「客户专属价」直接修改；也可从 Excel 复制多行价格后选中第一格粘贴。";
const HINT = "专属价留空时使用 SKU 默认代理价；从 Excel 复制多行价格后选中「客户专属价」第一格粘贴即可批量写入。";

type Row = SenderPriceRow & { id: string };

export interface CustomerPriceTabProps {
  customers: readonly SenderSummary[];
  onMessage: (message: string) => void;
}

function muted(text: string) {
  return <span className="customer-price-muted">{text}</span>;
}

export function CustomerPriceTab({ customers, onMessage }: CustomerPriceTabProps) {
  const [chosen, setChosen] = useState(() => customers[0]?.id ?? "");
  const [rows, setRows] = useState<Row[]>([]);
  const [status, setStatus] = useState(START_STATUS);
  const [sort, setSort] = useState<{ column: string; direction: SortDirection } | null>(null);
  const [filters, setFilters] = useState<Record<string, string[]>>({});
  const messageRef = useRef(onMessage);
  messageRef.current = onMessage;
  // The reading that may still land: a later choice, or closing the tab, drops the earlier one.
  const reading = useRef(0);

  // A deleted customer cannot stay chosen.
  const customerId = customers.some((customer) => customer.id === chosen) ? chosen : (customers[0]?.id ?? "");
  const customerRef = useRef(customerId);
  customerRef.current = customerId;

  const read = useCallback(async (senderId: string, reportFailure: boolean) => {
    const ticket = ++reading.current;
    if (!senderId) return;
    try {
      const listed = await listSenderPrices(senderId);
      // A reading after a save may end when another customer is chosen.
      const current = ticket === reading.current && senderId === customerRef.current;
      if (current) setRows(listed.map((row) => ({ ...row, id: row.skuId })));
    } catch (error) {
      if (ticket === reading.current && senderId === customerRef.current && reportFailure)
        messageRef.current(errorText(error));
    }
  }, []);

  useEffect(() => {
    setRows([]);
    void read(customerId, true);
    return () => {
      reading.current += 1;
    };
  }, [customerId, read]);

  const shown = useMemo(() => shownPriceRows(rows, { sort, filters }), [rows, sort, filters]);

  const report = useCallback((message: string) => {
    setStatus(message);
    messageRef.current(message);
  }, []);

  const saveOne = useCallback(
    async (row: Row, text: string) => {
      let cents: number | null;
      try {
        cents = readPriceCell(text);
      } catch (error) {
        messageRef.current(errorText(error));
        return;
      }
      const senderId = customerId;
      try {
        await setSenderPrice(senderId, row.skuId, cents);
        setStatus(
          cents === null
            ? "已删除客户专属价，自动恢复使用 SKU 默认代理价；历史快照不会变化。"
            : "客户专属价格已保存；只影响以后新的导出商业快照。",
        );
      } catch (error) {
        messageRef.current(errorText(error));
      }
      await read(senderId, false);
    },
    [customerId, read],
  );

  // Saves several cells in one call; true when they were saved.
  const saveMany = useCallback(
    async (cells: Array<{ skuId: string; text: string }>) => {
      const plan = planPriceWrites(rows, cells);
      if ("message" in plan) {
        if (plan.refused) report(plan.message);
        else setStatus(plan.message);
        return false;
      }
      const senderId = customerId;
      let saved = false;
      try {
        await setSenderPrices(senderId, plan.patches);
        report(savedPricesMessage(plan.patches.length));
        saved = true;
      } catch (error) {
        report(`未保存，整批已回滚：${errorText(error)}`);
      }
      await read(senderId, false);
      return saved;
    },
    [rows, customerId, read, report],
  );

  const columns = useMemo<GridColumn<Row>[]>(() => {
    const text = (id: string, label: string, width: number): GridColumn<Row> => ({
      id,
      label,
      width,
      value: (row) => priceValueText(row, id),
      sortable: true,
    });
    return [
      text("productShortName", "货品简称", 150),
      text("skuCode", "SKU", 120),
      text("specName", "规格", 160),
      {
        ...text("defaultAgentPriceCents", "默认代理价", 108),
        render: (row) =>
          row.defaultAgentPriceCents === null
            ? muted(formatMoneyDisplay(null))
            : formatMoneyDisplay(row.defaultAgentPriceCents),
      },
      {
        ...text(PRICE_COLUMN, PRICE_LABEL, 130),
        fillable: true,
        pasteable: true,
        render: (row) => (row.agentPriceCents === null ? muted("使用默认价") : formatMoneyDisplay(row.agentPriceCents)),
        editor: (row, context) => (
          <TextCellEditor
            initialValue={priceValueText(row, PRICE_COLUMN)}
            ariaLabel={PRICE_LABEL}
            onCommit={(value, direction) => {
              context.commit(direction);
              void saveOne(row, value);
            }}
            onCancel={context.cancel}
          />
        ),
      },
      {
        ...text("effectivePriceCents", "当前生效价", 108),
        render: (row) => formatMoneyDisplay(effectivePriceCents(row)),
      },
      {
        ...text("priceState", "专属价状态", 100),
        render: (row) => (row.agentPriceCents === null ? muted("未设置") : "已设置"),
      },
    ];
  }, [saveOne]);

  const labelOf = useCallback((id: string) => columns.find((column) => column.id === id)?.label, [columns]);

  const onPaste = useCallback(
    (plan: PastePlan) => {
      const result = pastedPriceCells(rows, plan.targetCells, labelOf);
      if ("message" in result) {
        if (result.cancelled) report(result.message);
        else setStatus(result.message);
        return;
      }
      void saveMany(result.cells);
    },
    [rows, labelOf, report, saveMany],
  );

  const onFill = useCallback(
    async (source: string[], target: string[]) => {
      const cells = filledPriceCells(shown, source, target);
      if (cells.length === 0) {
        setStatus(NO_FILL_TARGET);
        return null;
      }
      if (!(await confirmDialog(fillQuestion(cells.length)))) return null;
      if (!(await saveMany(cells))) return null;
      return { keys: cells.map((cell) => `${cell.skuId}::${PRICE_COLUMN}`), kind: "copy" as const };
    },
    [shown, saveMany],
  );

  const onCopy = useCallback(async (payload: CopyPayload) => {
    if (payload.rowIds.length === 0) return false;
    try {
      await copyText(payload.text);
      setStatus("已复制选区，可直接粘贴到 Excel。");
      return true;
    } catch {
      setStatus("复制失败，请检查剪贴板权限。");
      return false;
    }
  }, []);

  return (
    <section className="customer-price-tab" aria-label="客户价格">
      <div className="customer-price-filter">
        <label>
          客户
          <select aria-label="客户" value={customerId} onChange={(event) => setChosen(event.target.value)}>
            {customers.map((customer) => (
              <option key={customer.id} value={customer.id}>
                {customerLabel(customer)}
              </option>
            ))}
          </select>
        </label>
        <span className="customer-price-hint">{HINT}</span>
      </div>
      <DataGrid<Row>
        rows={shown}
        columns={columns}
        layoutKey={CUSTOMER_PRICE_COLUMNS_KEY}
        rowNumber
        sortBy={sort?.column}
        sortDirection={sort?.direction}
        onSort={(column, direction) => setSort({ column, direction })}
        filterValues={(columnId) => priceFilterValues(rows, columnId)}
        activeFilter={(columnId) => filters[columnId]}
        onApplyFilter={(columnId, values) => setFilters((current) => ({ ...current, [columnId]: values }))}
        onClearFilter={(columnId) =>
          setFilters((current) => Object.fromEntries(Object.entries(current).filter(([key]) => key !== columnId)))
        }
        onPaste={onPaste}
        onFill={onFill}
        onCopy={onCopy}
        statusMessage={status}
        empty={
          <div className="customer-price-empty">
            <strong>没有可维护的货品</strong>
            <span>先在「货品管理」新增货品，再为客户设置专属价格</span>
          </div>
        }
      />
    </section>
  );
}
