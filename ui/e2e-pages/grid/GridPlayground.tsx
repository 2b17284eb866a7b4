import { useCallback, useMemo, useState } from "react";
import { copyText } from "../../lib/clipboard";
import { cellKey, DataGrid, seriesValue, splitCellKey, TextCellEditor } from "../../lib/grid";
import type { CopyPayload, FillResult, GridColumn, PastePlan, SortDirection } from "../../lib/grid";
import { formatMoneyDisplay, formatMoneyInput, parseMoneyCents } from "../../lib/money";
import "./page.css";

interface Item {
  id: string;
  name: string;
  qty: string;
  weight: string;
  priceCents: number | undefined;
  note: string;
}

type TextField = "name" | "qty" | "weight" | "note";

const FIRST_ITEMS: Item[] = [
  { id: "a1", name: "张三", qty: "1", weight: "1.5斤", priceCents: 1250, note: "加急" },
  { id: "a2", name: "李四", qty: "2", weight: "500g", priceCents: 5, note: "" },
  { id: "a3", name: "王五", qty: "7", weight: "2kg", priceCents: undefined, note: "加急" },
  { id: "a4", name: "张三", qty: "4", weight: "3件", priceCents: 100000, note: "" },
  { id: "a5", name: "赵六", qty: "5", weight: "1吨", priceCents: 99, note: "到付" },
  { id: "a6", name: "钱七", qty: "6", weight: "8", priceCents: 1, note: "" },
];

const SECOND_ITEMS: Item[] = Array.from({ length: 4 }, (_, i) => ({
  id: `b${i + 1}`,
  name: "",
  qty: "",
  weight: "",
  priceCents: undefined,
  note: "",
}));

function useItems(initial: Item[]) {
  const [items, setItems] = useState(initial);
  const [message, setMessage] = useState("");
  const [filters, setFilters] = useState<Record<string, string[]>>({});
  const [sort, setSort] = useState<{ column: string; direction: SortDirection } | null>(null);

  const columns = useMemo<GridColumn<Item>[]>(() => {
    const save = (row: Item, field: TextField | "price", text: string) => {
      try {
        const change: Partial<Item> = field === "price" ? { priceCents: parseMoneyCents(text) } : { [field]: text };
        setItems((current) => current.map((item) => (item.id === row.id ? { ...item, ...change } : item)));
      } catch (error) {
        setMessage(String((error as Error).message));
      }
    };
    const editor = (field: TextField | "price", label: string) => (row: Item, context: { commit: (d?: "up" | "down" | "left" | "right") => void; cancel: () => void }) => (
      <TextCellEditor
        initialValue={field === "price" ? formatMoneyInput(row.priceCents) : row[field]}
        ariaLabel={label}
        onCommit={(text, direction) => {
          save(row, field, text);
          context.commit(direction);
        }}
        onCancel={context.cancel}
      />
    );
    const text = (field: TextField, label: string, width: number, extra: Partial<GridColumn<Item>> = {}): GridColumn<Item> => ({
      id: field,
      label,
      width,
      value: (row) => row[field],
      editor: editor(field, label),
      pasteable: true,
      ...extra,
    });
    return [
      text("name", "姓名", 110, { sortable: true }),
      text("qty", "数量", 80, { fillable: true, sortable: true }),
      text("weight", "重量", 90, { fillable: true }),
      {
        id: "price",
        label: "单价",
        width: 100,
        value: (row) => formatMoneyInput(row.priceCents),
        render: (row) => formatMoneyDisplay(row.priceCents),
        editor: editor("price", "单价"),
        pasteable: true,
        fillable: true,
      },
      text("note", "备注", 120),
    ];
  }, []);

  const writeCells = useCallback(
    (cells: Array<{ rowId: string; columnId: string; value: string }>) => {
      const byColumn = new Map(columns.map((column) => [column.id, column]));
      const writable = cells.filter((cell) => byColumn.get(cell.columnId)?.pasteable);
      for (const cell of writable) if (cell.columnId === "price") parseMoneyCents(cell.value);
      setItems((current) =>
        current.map((item) => {
          const changes = writable.filter((cell) => cell.rowId === item.id);
          if (changes.length === 0) return item;
          const next = { ...item };
          for (const cell of changes) {
            if (cell.columnId === "price") next.priceCents = parseMoneyCents(cell.value);
            else next[cell.columnId as TextField] = cell.value;
          }
          return next;
        }),
      );
      return writable;
    },
    [columns],
  );

  const rows = useMemo(() => {
    const byId = new Map(columns.map((column) => [column.id, column]));
    let shown = items.filter((item) =>
      Object.entries(filters).every(([column, values]) => values.includes(byId.get(column)!.value(item))),
    );
    if (sort) {
      const column = byId.get(sort.column)!;
      const order = sort.direction === "asc" ? 1 : -1;
      shown = [...shown].sort((a, b) => column.value(a).localeCompare(column.value(b), "zh-CN", { numeric: true }) * order);
    }
    return shown;
  }, [items, filters, sort, columns]);

  const onCopy = useCallback(async (payload: CopyPayload) => {
    try {
      await copyText(payload.text);
      setMessage(`已复制 ${payload.cells.size} 个单元格`);
      return true;
    } catch {
      setMessage("复制失败，请检查剪贴板权限。");
      return false;
    }
  }, []);

  const onPaste = useCallback(
    (plan: PastePlan) => {
      try {
        const written = writeCells(plan.targetCells);
        setMessage(`已粘贴 ${written.length} 个单元格${plan.overflowCount ? `，${plan.overflowCount} 个超出表格` : ""}`);
      } catch (error) {
        setMessage(String((error as Error).message));
      }
    },
    [writeCells],
  );

  const onFill = useCallback(
    (source: string[], target: string[]): FillResult | undefined => {
      const byColumn = new Map(columns.map((column) => [column.id, column]));
      const rowIndex = new Map(rows.map((row, index) => [row.id, index]));
      const sourceSet = new Set(source);
      const sourceRows = [...new Set(source.map((key) => splitCellKey(key)!.rowId))].sort((a, b) => rowIndex.get(a)! - rowIndex.get(b)!);
      const firstRow = rowIndex.get(sourceRows[0])!;
      let series = false;
      const cells: Array<{ rowId: string; columnId: string; value: string }> = [];
      for (const key of target) {
        if (sourceSet.has(key)) continue;
        const { rowId, columnId } = splitCellKey(key)!;
        const column = byColumn.get(columnId);
        if (!column?.fillable) continue;
        const values = sourceRows.map((id) => column.value(rows[rowIndex.get(id)!]));
        const offset = rowIndex.get(rowId)! - firstRow;
        const value = seriesValue(values, offset, true);
        if (value !== seriesValue(values, offset, false)) series = true;
        cells.push({ rowId, columnId, value });
      }
      if (cells.length === 0) return undefined;
      writeCells(cells);
      setMessage(`已填充 ${cells.length} 个单元格`);
      return { keys: cells.map((cell) => cellKey(cell.rowId, cell.columnId)), kind: series ? "fill" : "copy" };
    },
    [columns, rows, writeCells],
  );

  const filterValues = useCallback(
    async (columnId: string) => {
      const column = columns.find((entry) => entry.id === columnId)!;
      return items.map((item) => column.value(item));
    },
    [columns, items],
  );

  return {
    rows,
    columns,
    message,
    sort,
    onCopy,
    onPaste,
    onFill,
    filterValues,
    activeFilter: (columnId: string) => filters[columnId],
    onApplyFilter: (columnId: string, values: string[]) => setFilters((current) => ({ ...current, [columnId]: values })),
    onClearFilter: (columnId: string) =>
      setFilters((current) => Object.fromEntries(Object.entries(current).filter(([key]) => key !== columnId))),
    onSort: (column: string, direction: SortDirection) => setSort({ column, direction }),
  };
}

function PlaygroundGrid({ name, layoutKey, initial }: { name: string; layoutKey: string; initial: Item[] }) {
  const grid = useItems(initial);
  return (
    <section className="playground-grid" data-grid-name={name}>
      <h2>{name}</h2>
      <DataGrid<Item>
        rows={grid.rows}
        columns={grid.columns}
        layoutKey={layoutKey}
        rowNumber
        onCopy={grid.onCopy}
        onPaste={grid.onPaste}
        onFill={grid.onFill}
        fillPreviewLabel={(_, target) => `填充到 ${target.length} 个单元格`}
        statusMessage={grid.message}
        sortBy={grid.sort?.column}
        sortDirection={grid.sort?.direction}
        onSort={grid.onSort}
        filterValues={grid.filterValues}
        activeFilter={grid.activeFilter}
        onApplyFilter={grid.onApplyFilter}
        onClearFilter={grid.onClearFilter}
        empty={<p className="empty">没有符合筛选的行</p>}
      />
    </section>
  );
}

export function GridPlayground() {
  return (
    <main className="playground">
      <PlaygroundGrid name="甲表" layoutKey="e2e_grid_first_v1" initial={FIRST_ITEMS} />
      <PlaygroundGrid name="乙表" layoutKey="e2e_grid_second_v1" initial={SECOND_ITEMS} />
    </main>
  );
}
