// A page for the benchmark of filling the order grid: ?rows=N orders in the order grid with its
// editing (stores answer at once, the fill's question is confirmed by a stand-in bridge), or, with
// &plain=1, the anchor: a plain DOM table of the same cells whose fill writes the same texts.
// window.__fill(sourceKeys, targetKeys) resolves once the fill has been handed to the page.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { installFakeBridge } from "../../lib/fakeBridge";
import { DataGrid, splitCellKey, type GridColumn } from "../../lib/grid";
import { fillValue } from "../../lib/grid/recordFill";
import { useOrderGridEditing } from "../../orders/useOrderGridEditing";

interface Order {
  id: string;
  [field: string]: string;
}

const FIELDS: ReadonlyArray<[string, string, boolean]> = [
  ["recipient_name", "收件人", true],
  ["phone", "手机号", true],
  ["province", "省", false],
  ["city", "市", false],
  ["detail_address", "详细地址", true],
  ["spec_name", "规格", true],
  ["quantity", "数量", true],
  ["remark", "备注", true],
];

function orders(count: number): Order[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `o${i + 1}`,
    recipient_name: `收件人${i + 1}`,
    phone: `138${String(i).padStart(8, "0")}`,
    province: "浙江省",
    city: "杭州市",
    detail_address: `文三路${i + 1}号`,
    spec_name: "5斤装",
    quantity: String((i % 5) + 1),
    remark: i % 2 === 0 ? "加急" : "",
  }));
}

const columns: GridColumn<Order>[] = FIELDS.map(([id, label, pasteable]) => ({
  id,
  label,
  width: 110,
  value: (order) => order[id],
  pasteable,
  fillable: pasteable,
}));

function OrderGridFill({ loaded }: { loaded: Order[] }) {
  const [status, setStatus] = useState("");
  const editing = useOrderGridEditing<Order>({
    loaded,
    viewKey: "bench",
    columns,
    editing: {
      store: async () => {},
      sameRecord: (a, b) => FIELDS.every(([id]) => a[id] === b[id]),
      writeCells: (order, cells) => ({
        ...order,
        ...Object.fromEntries(cells.map((cell) => [cell.columnId, cell.value])),
      }),
    },
    refresh: () => {},
    setStatus,
    onStoreError: setStatus,
  });
  window.__fill = async (source, target) => {
    await editing.onFill(source, target);
  };
  return (
    <div style={{ height: "90vh", display: "flex", flexDirection: "column" }}>
      <DataGrid<Order>
        rows={editing.rows}
        columns={columns}
        layoutKey="order_grid_fill_bench"
        rowNumber
        onFill={editing.onFill}
        fillPreviewLabel={editing.fillPreviewLabel}
        onUndo={editing.undo}
        canUndo={editing.canUndo}
        statusMessage={status}
      />
    </div>
  );
}

function mountPlain(root: HTMLElement, loaded: Order[]) {
  const table = root.appendChild(document.createElement("table"));
  const cells = new Map<string, HTMLTableCellElement>();
  for (const order of loaded) {
    const tr = table.appendChild(document.createElement("tr"));
    for (const [id] of FIELDS) {
      const td = tr.appendChild(document.createElement("td"));
      td.textContent = order[id];
      td.dataset.gridRow = order.id;
      td.dataset.gridColumn = id;
      cells.set(`${order.id}::${id}`, td);
    }
  }
  const index = new Map(loaded.map((order, i) => [order.id, i]));
  window.__fill = async (source, target) => {
    const first = Math.min(...source.map((key) => index.get(splitCellKey(key)!.rowId)!));
    for (const key of target) {
      if (source.includes(key)) continue;
      const { rowId, columnId } = splitCellKey(key)!;
      const values = source
        .filter((s) => splitCellKey(s)!.columnId === columnId)
        .map((s) => cells.get(s)!.textContent ?? "");
      cells.get(key)!.textContent = fillValue(columnId, values, index.get(rowId)! - first).value;
    }
  };
}

const params = new URLSearchParams(window.location.search);
const loaded = orders(Number(params.get("rows") ?? 1000));
const root = document.getElementById("root")!;
if (params.get("plain") === "1") mountPlain(root, loaded);
else {
  installFakeBridge({ handlers: {} }).handleShell("dialog.message", () => "确认修改");
  createRoot(root).render(<OrderGridFill loaded={loaded} />);
}

declare global {
  interface Window {
    __fill?: (source: string[], target: string[]) => Promise<void>;
  }
}
