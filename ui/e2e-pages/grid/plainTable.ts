// The benchmark's anchor: the same 1000 x 30 cells as GridBench, drawn once with plain DOM calls
// into the markup and classes DataGrid draws, and making the same class changes on a column
// selection, a range selection and a copy. It answers to the same selectors as the grid, so the
// benchmark drives both with one script and prints them side by side.

const SELECTED = "matched-cell-selected";
const COPIED = "grid-copy-feedback";

export function mountPlainTable(root: HTMLElement, rowCount: number, columnCount: number): void {
  const texts = Array.from({ length: rowCount }, (_, r) =>
    Array.from({ length: columnCount }, (_, c) => (c % 3 === 0 ? `${(r * 7 + c) % 500}件` : `值${r + 1}-${c + 1}`)),
  );
  const frame = document.createElement("div");
  frame.style.cssText = "height: 90vh; display: flex; flex-direction: column";
  const wrap = document.createElement("div");
  wrap.className = "data-table-wrap spreadsheet-grid";
  wrap.tabIndex = 0;
  const table = document.createElement("table");
  table.className = "data-table excel-table";
  table.style.width = `max(${48 + columnCount * 90}px, 100%)`;
  const colgroup = table.appendChild(document.createElement("colgroup"));
  colgroup.appendChild(document.createElement("col")).style.width = "48px";
  for (let c = 0; c < columnCount; c += 1) colgroup.appendChild(document.createElement("col")).style.width = "90px";
  colgroup.appendChild(document.createElement("col"));

  const headRow = table.appendChild(document.createElement("thead")).appendChild(document.createElement("tr"));
  const corner = headRow.appendChild(document.createElement("th"));
  corner.className = "row-number";
  corner.textContent = "序号";
  for (let c = 0; c < columnCount; c += 1) {
    const th = headRow.appendChild(document.createElement("th"));
    th.className = `column-c${c + 1}`;
    th.dataset.gridColumn = `c${c + 1}`;
    const button = th.appendChild(document.createElement("button"));
    button.type = "button";
    button.className = "column-header-button";
    button.textContent = `列${c + 1}`;
    button.addEventListener("click", () => select(0, rowCount - 1, c, c));
    const resizer = th.appendChild(document.createElement("span"));
    resizer.className = "column-resizer";
    resizer.setAttribute("aria-hidden", "true");
  }

  const cells: HTMLTableCellElement[][] = [];
  const body = table.appendChild(document.createElement("tbody"));
  for (let r = 0; r < rowCount; r += 1) {
    const tr = body.appendChild(document.createElement("tr"));
    const number = tr.appendChild(document.createElement("td"));
    number.className = "row-number";
    number.textContent = String(r + 1);
    const row: HTMLTableCellElement[] = [];
    for (let c = 0; c < columnCount; c += 1) {
      const td = tr.appendChild(document.createElement("td"));
      td.className = `column-c${c + 1}`;
      td.dataset.gridRow = `r${r + 1}`;
      td.dataset.gridColumn = `c${c + 1}`;
      td.dataset.resultRow = `r${r + 1}`;
      td.dataset.resultColumn = `c${c + 1}`;
      const display = td.appendChild(document.createElement("div"));
      display.className = "grid-cell-display";
      display.title = texts[r][c];
      display.textContent = texts[r][c];
      row.push(td);
    }
    cells.push(row);
  }
  wrap.appendChild(table);

  const status = document.createElement("div");
  status.className = "grid-status";
  const main = status.appendChild(document.createElement("div"));
  main.className = "grid-status-main";
  const count = main.appendChild(document.createElement("span"));
  count.textContent = "计数：0";
  const copy = main.appendChild(document.createElement("button"));
  copy.type = "button";
  copy.textContent = "复制选区";

  // The selection as a rectangle of positions, and the cells carrying a mark now.
  let rect: { minRow: number; maxRow: number; minColumn: number; maxColumn: number } | null = null;
  let anchor: [number, number] | null = null;
  let marked: HTMLTableCellElement[] = [];

  function select(minRow: number, maxRow: number, minColumn: number, maxColumn: number) {
    for (const cell of marked) cell.classList.remove(SELECTED, COPIED);
    marked = [];
    rect = { minRow, maxRow, minColumn, maxColumn };
    for (let r = minRow; r <= maxRow; r += 1) {
      for (let c = minColumn; c <= maxColumn; c += 1) {
        cells[r][c].classList.add(SELECTED);
        marked.push(cells[r][c]);
      }
    }
    count.textContent = `计数：${marked.length}`;
  }

  wrap.addEventListener("pointerdown", (event) => {
    const cell = (event.target as Element).closest("td[data-grid-row]") as HTMLTableCellElement | null;
    if (!cell) return;
    const r = Number(cell.dataset.gridRow!.slice(1)) - 1;
    const c = Number(cell.dataset.gridColumn!.slice(1)) - 1;
    if (event.shiftKey && anchor) {
      select(Math.min(anchor[0], r), Math.max(anchor[0], r), Math.min(anchor[1], c), Math.max(anchor[1], c));
    } else {
      anchor = [r, c];
      select(r, r, c, c);
    }
  });

  copy.addEventListener("click", async () => {
    if (!rect) return;
    const lines: string[] = [];
    for (let r = rect.minRow; r <= rect.maxRow; r += 1)
      lines.push(texts[r].slice(rect.minColumn, rect.maxColumn + 1).join("\t"));
    await navigator.clipboard.writeText(lines.join("\n"));
    for (const cell of marked) cell.classList.add(COPIED);
  });

  frame.append(wrap, status);
  root.appendChild(frame);
}
