import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import { DataGrid } from "./DataGrid";
import { BLOCK_ROWS } from "./GridRowBlocks";
import { TextCellEditor } from "./TextCellEditor";
import type { CopyPayload } from "./clipboardTable";
import type { ColumnMenuRequest, DataGridProps, GridColumn } from "./types";

interface Item {
  id: string;
  name: string;
  weight: string;
  note: string;
}

const ITEMS: Item[] = [
  { id: "r1", name: "甲", weight: "1.5斤", note: "A" },
  { id: "r2", name: "乙", weight: "500g", note: "B" },
  { id: "r3", name: "丙", weight: "3件", note: "C" },
];

function columnsWith(onSave: (row: Item, column: keyof Item, text: string) => void = () => {}): GridColumn<Item>[] {
  const editable = (id: "name" | "note") => (row: Item, context: { commit: (d?: "up" | "down" | "left" | "right") => void; cancel: () => void }) => (
    <TextCellEditor
      initialValue={row[id]}
      ariaLabel={id}
      onCommit={(text, direction) => {
        onSave(row, id, text);
        context.commit(direction);
      }}
      onCancel={context.cancel}
    />
  );
  return [
    { id: "name", label: "姓名", width: 100, value: (row) => row.name, editor: editable("name"), sortable: true },
    { id: "weight", label: "重量", width: 80, value: (row) => row.weight, fillable: true },
    { id: "note", label: "备注", width: 120, value: (row) => row.note, editor: editable("note") },
  ];
}

type Props = Partial<DataGridProps<Item>>;

function renderGrid(props: Props = {}) {
  const columns = props.columns ?? columnsWith();
  return render(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="test_grid_v1" rowNumber {...props} />);
}

const cell = (rowId: string, columnId: string) =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${rowId}"][data-grid-column="${columnId}"]`)!;
const header = (columnId: string) => document.querySelector<HTMLElement>(`th[data-grid-column="${columnId}"]`)!;
const selectedKeys = () =>
  [...document.querySelectorAll("td.matched-cell-selected")].map(
    (td) => `${td.getAttribute("data-grid-row")}::${td.getAttribute("data-grid-column")}`,
  );
const press = (element: Element, init: PointerEventInit = {}) =>
  fireEvent.pointerDown(element, { button: 0, pointerId: 1, ...init });
const release = () => fireEvent.pointerUp(window, { pointerId: 1 });
/** The column tracks every row lays its cells out on. */
const tracks = () => document.querySelector<HTMLElement>("table")!.style.getPropertyValue("--grid-columns").split(" ");
const visibleHeaders = () => [...document.querySelectorAll("th[data-grid-column]")].map((th) => th.getAttribute("data-grid-column"));
const statusText = () => document.querySelector(".grid-status-main")!.textContent;

beforeEach(() => localStorage.clear());

describe("DataGrid layout", () => {
  it("draws rows, the row-number column and the class and data attributes pages rely on", () => {
    renderGrid({ sortBy: "name", sortDirection: "desc" });
    expect(document.querySelector(".data-table-wrap.spreadsheet-grid")?.getAttribute("tabindex")).toBe("0");
    expect(visibleHeaders()).toEqual(["name", "weight", "note"]);
    expect(within(header("name")).getByRole("button").textContent).toBe("姓名 ↓");
    const td = cell("r2", "note");
    expect(td.className).toBe("column-note");
    expect(td.getAttribute("data-grid-row")).toBe("r2");
    fireEvent.pointerOver(td.querySelector(".grid-cell-display")!);
    expect(td.querySelector(".grid-cell-display")?.getAttribute("title")).toBe("B");
    expect([...document.querySelectorAll("tbody td.row-number")].map((td) => td.textContent)).toEqual(["1", "2", "3"]);
    expect(tracks()).toEqual(["48px", "100px", "80px", "120px", "1fr"]);
  });

  it("keeps the table's roles, which its layout no longer implies", () => {
    const shown: GridColumn<Item> = { id: "shown", label: "展示", width: 60, value: (row) => row.note, render: (row) => <b>{row.note}</b> };
    renderGrid({ checkbox: true, actions: () => <button type="button">删除</button>, columns: [...columnsWith(), shown] });
    const table = screen.getByRole("table");
    expect(within(table).getAllByRole("rowgroup")).toHaveLength(2);
    const [head, ...rows] = within(table).getAllByRole("row");
    expect(within(head).getAllByRole("columnheader").map((th) => th.textContent)).toEqual(["序号", "", "姓名", "重量", "备注", "展示"]);
    expect(rows).toHaveLength(3);
    expect(within(rows[1]).getAllByRole("cell").map((td) => td.textContent)).toEqual(["2", "", "乙", "500g", "B", "B", "删除"]);
  });

  it("stores its layout when first shown and after a change", () => {
    renderGrid({ defaultHiddenColumns: ["note"] });
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!)).toEqual({ order: ["name", "weight", "note"], widths: {}, hidden: ["note"] });
    expect(visibleHeaders()).toEqual(["name", "weight"]);
  });

  it("keeps one layout per key when the key changes, and appends a column added later", () => {
    localStorage.setItem("tab_a", JSON.stringify({ order: ["note", "name", "weight"], widths: {}, hidden: [] }));
    localStorage.setItem("tab_b", JSON.stringify({ order: ["weight", "name"], widths: {}, hidden: ["name"] }));
    const columns = columnsWith();
    const view = render(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="tab_a" />);
    expect(visibleHeaders()).toEqual(["note", "name", "weight"]);
    view.rerender(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="tab_b" />);
    expect(visibleHeaders()).toEqual(["weight", "note"]);
    view.rerender(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="tab_a" />);
    expect(visibleHeaders()).toEqual(["note", "name", "weight"]);
    const extra: GridColumn<Item> = { id: "extra", label: "新列", width: 50, value: () => "x" };
    view.rerender(<DataGrid<Item> rows={ITEMS} columns={[...columns, extra]} layoutKey="tab_a" defaultHiddenColumns={["extra"]} />);
    expect(visibleHeaders()).toEqual(["note", "name", "weight", "extra"]);
    expect(JSON.parse(localStorage.getItem("tab_b")!).hidden).toEqual(["name"]);
  });

  it("drops custom widths when the reset token changes to a non-zero value", () => {
    localStorage.setItem("test_grid_v1", JSON.stringify({ order: ["note", "name", "weight"], widths: { name: 300 }, hidden: ["weight"] }));
    const columns = columnsWith();
    const view = render(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="test_grid_v1" resetWidthsToken={0} />);
    expect(tracks().slice(0, 2)).toEqual(["120px", "300px"]);
    view.rerender(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="test_grid_v1" resetWidthsToken={1} />);
    expect(tracks().slice(0, 2)).toEqual(["120px", "100px"]);
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!)).toEqual({ order: ["note", "name", "weight"], widths: {}, hidden: ["weight"] });
  });

  it("resizes a column, never below 24 px", () => {
    renderGrid();
    const resizer = header("name").querySelector(".column-resizer")!;
    press(resizer, { clientX: 200 });
    fireEvent.pointerMove(window, { pointerId: 1, clientX: 230 });
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!).widths).toEqual({ name: 130 });
    fireEvent.pointerMove(window, { pointerId: 1, clientX: -500 });
    release();
    fireEvent.pointerMove(window, { pointerId: 1, clientX: 400 });
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!).widths).toEqual({ name: 24 });
  });

  it("shows the empty content and an unchecked header box without rows", () => {
    render(<DataGrid<Item> rows={[]} columns={columnsWith()} layoutKey="k" checkbox checked={() => true} empty={<p>暂无数据</p>} />);
    expect(screen.getByText("暂无数据")).toBeTruthy();
    expect(document.querySelector("table")).toBeNull();
    expect(document.querySelector(".grid-status")).not.toBeNull();
  });

  it("checks the header box only when every row is checked", () => {
    const onCheckAll = vi.fn();
    const onCheck = vi.fn();
    const view = render(
      <DataGrid<Item> rows={ITEMS} columns={columnsWith()} layoutKey="k" checkbox checked={(row) => row.id !== "r2"} onCheck={onCheck} onCheckAll={onCheckAll} />,
    );
    const all = screen.getByRole("checkbox", { name: "全选" }) as HTMLInputElement;
    expect(all.checked).toBe(false);
    fireEvent.click(all);
    expect(onCheckAll).toHaveBeenCalledWith(true);
    fireEvent.click(within(view.container.querySelectorAll("tbody tr")[1] as HTMLElement).getByRole("checkbox"));
    expect(onCheck).toHaveBeenCalledWith(ITEMS[1], true);
  });
});

describe("DataGrid selection and clipboard", () => {
  it("selects by click, Shift from the anchor, and Ctrl to add", () => {
    const onSelectionChange = vi.fn();
    renderGrid({ onSelectionChange });
    expect(onSelectionChange).toHaveBeenCalledWith(new Set());
    press(cell("r3", "note"), { shiftKey: true });
    release();
    expect(selectedKeys()).toEqual(["r3::note"]);
    press(cell("r1", "name"));
    release();
    press(cell("r2", "weight"), { shiftKey: true });
    release();
    expect(selectedKeys()).toEqual(["r1::name", "r1::weight", "r2::name", "r2::weight"]);
    press(cell("r3", "note"), { ctrlKey: true });
    release();
    expect(selectedKeys()).toHaveLength(5);
    press(cell("r3", "name"), { ctrlKey: true, shiftKey: true });
    release();
    expect(selectedKeys()).toEqual(["r1::name", "r1::weight", "r2::name", "r2::weight", "r3::name", "r3::weight", "r3::note"]);
    expect([...onSelectionChange.mock.lastCall![0]]).toEqual(["r1::name", "r1::weight", "r2::name", "r2::weight", "r3::note", "r3::name", "r3::weight"]);
    fireEvent.keyDown(document.querySelector(".spreadsheet-grid")!, { key: "Escape" });
    expect(selectedKeys()).toEqual([]);
  });

  it("copies the bounding rectangle with gaps kept and marks the copied cells", async () => {
    const onCopy = vi.fn(async () => true);
    renderGrid({ onCopy });
    press(cell("r1", "name"));
    release();
    press(cell("r1", "note"), { ctrlKey: true });
    release();
    await act(async () => {
      fireEvent.keyDown(document.querySelector(".spreadsheet-grid")!, { key: "C", ctrlKey: true });
    });
    expect(onCopy).toHaveBeenCalledWith({ text: "甲\t\tA", cells: new Set(["r1::name", "r1::note"]), rowIds: ["r1"] });
    expect(document.querySelectorAll("td.grid-copy-feedback")).toHaveLength(2);
    press(cell("r2", "name"));
    expect(document.querySelectorAll("td.grid-copy-feedback")).toHaveLength(0);
  });

  it("leaves no feedback when the caller's copy fails", async () => {
    renderGrid({ onCopy: () => false });
    fireEvent.click(within(header("note")).getByRole("button"));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "复制选区" }));
    });
    expect(document.querySelectorAll("td.grid-copy-feedback")).toHaveLength(0);
  });

  it("pastes from the top-left selected cell and leaves an empty clipboard to the platform", () => {
    const onPaste = vi.fn();
    renderGrid({ onPaste });
    press(cell("r3", "weight"));
    release();
    const grid = document.querySelector(".spreadsheet-grid")!;
    const empty = fireEvent.paste(grid, { clipboardData: { getData: () => "" } });
    expect(empty).toBe(true);
    expect(onPaste).not.toHaveBeenCalled();
    const handled = fireEvent.paste(grid, { clipboardData: { getData: () => "1\t2\n3\t4" } });
    expect(handled).toBe(false);
    expect(onPaste.mock.calls[0][0]).toMatchObject({
      anchor: { rowId: "r3", columnId: "weight" },
      overflowCount: 2,
      targetCells: [
        { rowId: "r3", columnId: "weight", value: "1" },
        { rowId: "r3", columnId: "note", value: "2" },
      ],
    });
  });

  it("selects a column on a header click and sums by unit in the status bar", () => {
    renderGrid();
    fireEvent.click(within(header("weight")).getByRole("button"));
    expect(selectedKeys()).toEqual(["r1::weight", "r2::weight", "r3::weight"]);
    expect(statusText()).toContain("计数：3");
    expect(statusText()).toContain("求和：1,250克 · 平均值：625克");
    expect(statusText()).toContain("求和：3件 · 平均值：3件");
  });

  it("ignores a header click right after a real header drag", () => {
    renderGrid();
    const button = within(header("name")).getByRole("button");
    document.elementFromPoint = () => null;
    press(button, { clientX: 10, clientY: 10 });
    fireEvent.pointerMove(window, { pointerId: 1, clientX: 20, clientY: 10 });
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 20, clientY: 10 });
    fireEvent.click(button);
    expect(selectedKeys()).toEqual([]);
  });

  it("clears the selection when the rows change", () => {
    const columns = columnsWith();
    const view = render(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="k" />);
    press(cell("r1", "name"));
    release();
    expect(selectedKeys()).toHaveLength(1);
    view.rerender(<DataGrid<Item> rows={[ITEMS[1], ITEMS[0]]} columns={columns} layoutKey="k" />);
    expect(selectedKeys()).toEqual([]);
    // A filter cleared again brings the same rows back, not the selection made before it.
    view.rerender(<DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="k" />);
    expect(selectedKeys()).toEqual([]);
  });

  it.each([
    ["a rectangle over a fillable column", ["r1::name", "r2::weight"], true],
    ["a selection with a gap", ["r1::weight", "r3::weight"], false],
    ["a column range without a fillable column", ["r1::note", "r2::note"], false],
  ])("shows the fill handle for %s: %s", (_, keys, shown) => {
    renderGrid({ onFill: () => undefined });
    keys.forEach((key, i) => {
      const [rowId, columnId] = key.split("::");
      press(cell(rowId, columnId), i === 0 ? {} : { shiftKey: key !== "r3::weight", ctrlKey: key === "r3::weight" });
      release();
    });
    expect(document.querySelectorAll(".grid-fill-handle")).toHaveLength(shown ? 1 : 0);
  });
});

describe("DataGrid drawing", () => {
  // Cells are drawn by the rows themselves; callers' React content goes into them.
  function richProps(items: Item[], flagged: string): Props & Pick<DataGridProps<Item>, "rows" | "columns"> {
    const columns = columnsWith();
    columns[1] = { ...columns[1], render: (row) => <b className="weight-badge">{row.weight}!</b> };
    return {
      rows: items,
      columns,
      rowClassName: (row) => (row.id === flagged ? "flagged-row" : ""),
      cellClassName: (_row, column, text) => (column.id === "note" && text === "B" ? "note-b" : ""),
      cellOverlay: (row, column) =>
        row.id === flagged && column.id === "name" ? <i className="overlay">提示</i> : null,
      actions: (row) => <button type="button">{`删除${row.name}`}</button>,
    };
  }
  const displayOf = (rowId: string, columnId: string) => cell(rowId, columnId).querySelector(".grid-cell-display")!;

  it("draws callers' content into its cells and follows changes of rows, classes and arrangement", () => {
    const onDelete = vi.fn();
    const props = richProps(ITEMS, "r1");
    const view = render(
      <DataGrid<Item>
        layoutKey="rich"
        rowNumber
        {...props}
        actions={(row) => <button type="button" onClick={() => onDelete(row.id)}>{`删除${row.name}`}</button>}
      />,
    );
    expect(displayOf("r2", "weight").innerHTML).toBe('<b class="weight-badge">500g!</b>');
    fireEvent.pointerOver(displayOf("r2", "weight").firstChild!);
    expect(displayOf("r2", "weight").getAttribute("title")).toBe("500g");
    expect(cell("r1", "name").querySelector(".overlay")?.textContent).toBe("提示");
    expect(cell("r2", "name").querySelector(".overlay")).toBeNull();
    expect(cell("r2", "note").className).toBe("column-note note-b");
    expect(document.querySelectorAll("tbody tr")[0].className).toBe("flagged-row");
    fireEvent.click(screen.getByRole("button", { name: "删除乙" }));
    expect(onDelete).toHaveBeenCalledWith("r2");
    const rowCells = () =>
      [...document.querySelectorAll("tbody tr")[1].children].map((td) => td.className.split(" ")[0]);
    expect(rowCells()).toEqual(["row-number", "column-name", "column-weight", "column-note", "actions-cell"]);

    press(cell("r2", "note"));
    release();
    // A changed row redraws its texts and classes, keeping its marks; the others stay as they were.
    const changed = [ITEMS[0], { ...ITEMS[1], name: "乙二", weight: "2kg", note: "X" }, ITEMS[2]];
    const kept = cell("r3", "name");
    view.rerender(<DataGrid<Item> layoutKey="rich" rowNumber {...richProps(changed, "r2")} />);
    expect(displayOf("r2", "name").textContent).toBe("乙二");
    fireEvent.pointerOver(displayOf("r2", "name"));
    expect(displayOf("r2", "name").getAttribute("title")).toBe("乙二");
    expect(displayOf("r2", "weight").textContent).toBe("2kg!");
    expect(cell("r2", "note").className).toBe("column-note matched-cell-selected");
    expect(cell("r1", "name").querySelector(".overlay")).toBeNull();
    expect(cell("r2", "name").querySelector(".overlay")?.textContent).toBe("提示");
    expect([...document.querySelectorAll("tbody tr")].map((tr) => tr.className)).toEqual(["", "flagged-row", ""]);
    expect(cell("r3", "name")).toBe(kept);

    // A column that stops drawing React content shows its text again; a hidden column leaves every row.
    const plain = richProps(changed, "r2");
    plain.columns = columnsWith();
    view.rerender(<DataGrid<Item> layoutKey="rich" rowNumber {...plain} />);
    expect(displayOf("r2", "weight").innerHTML).toBe("2kg");
    fireEvent.contextMenu(header("weight"), { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByRole("menuitem", { name: "隐藏字段" }));
    expect(rowCells()).toEqual(["row-number", "column-name", "column-note", "actions-cell"]);
    expect(displayOf("r2", "note").textContent).toBe("X");
    expect(cell("r2", "note").className).toBe("column-note");
    expect(cell("r2", "name").querySelector(".overlay")?.textContent).toBe("提示");
  });

  it("writes a new page of rows into the rows drawn before, marks and content state following the row", () => {
    // A stateful content: a count of presses, per row.
    function Presses({ label }: { label: string }) {
      const [count, setCount] = useState(0);
      return <button type="button" onClick={() => setCount(count + 1)}>{`${label}×${count}`}</button>;
    }
    const rich = richProps(ITEMS, "");
    const columns = [...rich.columns];
    columns[1] = { ...columns[1], render: (row) => <Presses label={row.name} /> };
    const props = { ...rich, columns };
    const view = render(<DataGrid<Item> layoutKey="rich" rowNumber {...props} />);
    fireEvent.click(screen.getByRole("button", { name: "乙×0" }));
    expect(screen.getByRole("button", { name: "乙×1" })).toBeTruthy();
    press(cell("r1", "note"));
    release();
    expect(cell("r1", "note").classList.contains("matched-cell-selected")).toBe(true);
    const rowsBefore = [...document.querySelectorAll("tbody tr")];
    const plainBefore = cell("r2", "note");

    const page = [
      { id: "p1", name: "丁", weight: "1kg", note: "D" },
      { id: "p2", name: "戊", weight: "2kg", note: "E" },
      { id: "r2", name: "乙", weight: "500g", note: "B" },
    ];
    view.rerender(<DataGrid<Item> layoutKey="rich" rowNumber {...props} rows={page} />);
    const rowsAfter = [...document.querySelectorAll("tbody tr")];
    // The rows that left lend their rows to the new ones; the row that stays keeps its own.
    expect(rowsAfter).toHaveLength(3);
    expect(rowsAfter[0]).toBe(rowsBefore[0]);
    expect(rowsAfter[1]).toBe(rowsBefore[2]);
    expect(rowsAfter[2]).toBe(rowsBefore[1]);
    expect(cell("r2", "note")).toBe(plainBefore);
    expect(document.querySelector('td[data-grid-row="r1"]')).toBeNull();
    expect(rowsAfter.map((tr) => [...tr.querySelectorAll("td[data-grid-row]")].map((td) => td.textContent))).toEqual([
      ["丁", "丁×0", "D"],
      ["戊", "戊×0", "E"],
      ["乙", "乙×1", "B"],
    ]);
    expect(rowsAfter.map((tr) => tr.querySelector(".row-number")?.textContent)).toEqual(["1", "2", "3"]);
    // The selection goes with the rows it named; a cell of the new row is marked as its own.
    expect(document.querySelectorAll(".matched-cell-selected")).toHaveLength(0);
    press(cell("p1", "note"));
    release();
    expect([...document.querySelectorAll(".matched-cell-selected")]).toEqual([cell("p1", "note")]);
    expect(rowsAfter.map((tr) => tr.querySelector(".actions-cell")?.textContent)).toEqual([
      "删除丁",
      "删除戊",
      "删除乙",
    ]);
  });
});

describe("DataGrid rows drawn by their inputs", () => {
  // A host that rebuilds its columns and callbacks on every change, reading labels kept outside
  // the rows (as a page reads its audit), and names each row's inputs.
  function hostProps(items: Item[], labels: ReadonlyMap<string, string>, drawn: string[], inputs = true) {
    const columns: GridColumn<Item>[] = [
      { id: "name", label: "姓名", width: 100, value: (row) => row.name },
      { id: "label", label: "标签", width: 80, value: (row) => labels.get(row.id) ?? "" },
      {
        id: "badge",
        label: "标记",
        width: 80,
        value: (row) => labels.get(row.id) ?? "",
        render: (row) => {
          drawn.push(row.id);
          return <b>{labels.get(row.id)}</b>;
        },
      },
    ];
    return {
      rows: items,
      columns,
      rowClassName: (row: Item) => `label-${labels.get(row.id) ?? ""}`,
      cellClassName: () => "",
      cellOverlay: () => null,
      rowInputs: inputs ? (row: Item) => [labels.get(row.id)] : undefined,
    };
  }
  const shown = () =>
    [...document.querySelectorAll("tbody tr")].map((tr) =>
      [tr.className, ...[...tr.querySelectorAll("td[data-grid-column]")].map((td) => td.textContent)].join("|"),
    );

  it.each<[string, (items: Item[]) => Item[], Map<string, string>, string[], string[]]>([
    [
      "nothing changed but the host's functions",
      (items) => items,
      new Map([
        ["r1", "a"],
        ["r2", "b"],
        ["r3", "c"],
      ]),
      [],
      ["label-a|甲|a|a", "label-b|乙|b|b", "label-c|丙|c|c"],
    ],
    [
      "one row replaced",
      (items) => [items[0], { ...items[1], name: "乙二" }, items[2]],
      new Map([
        ["r1", "a"],
        ["r2", "b"],
        ["r3", "c"],
      ]),
      ["r2"],
      ["label-a|甲|a|a", "label-b|乙二|b|b", "label-c|丙|c|c"],
    ],
    [
      "one row's input changed",
      (items) => items,
      new Map([
        ["r1", "a"],
        ["r2", "b"],
        ["r3", "d"],
      ]),
      ["r3"],
      ["label-a|甲|a|a", "label-b|乙|b|b", "label-d|丙|d|d"],
    ],
  ])(
    "after %s, draws again only the rows whose row or inputs changed, with the new content",
    (_case, change, after, redrawn, look) => {
      const drawn: string[] = [];
      const before = new Map([
        ["r1", "a"],
        ["r2", "b"],
        ["r3", "c"],
      ]);
      const view = render(<DataGrid<Item> layoutKey="inputs" {...hostProps(ITEMS, before, drawn)} />);
      expect(drawn).toEqual(["r1", "r2", "r3"]);
      drawn.length = 0;
      view.rerender(<DataGrid<Item> layoutKey="inputs" {...hostProps(change(ITEMS), after, drawn)} />);
      expect(drawn).toEqual(redrawn);
      expect(shown()).toEqual(look);
    },
  );

  it("draws every row again for new functions when the host names no inputs", () => {
    const drawn: string[] = [];
    const labels = new Map([["r1", "a"]]);
    const view = render(<DataGrid<Item> layoutKey="inputs" {...hostProps(ITEMS, labels, drawn, false)} />);
    drawn.length = 0;
    view.rerender(<DataGrid<Item> layoutKey="inputs" {...hostProps(ITEMS, new Map([["r2", "b"]]), drawn, false)} />);
    expect(drawn).toEqual(["r1", "r2", "r3"]);
    expect(shown()).toEqual(["label-|甲||", "label-b|乙|b|b", "label-|丙||"]);
  });
});

describe("DataGrid cells of React content among plain cells", () => {
  // Cells with React content are React's own tds and the text cells are made with DOM calls, side
  // by side in one row: whatever moves a cell from one kind to the other, every row keeps its
  // cells in column order, once each, with the right content and marks, and React's events work.
  interface Look {
    layoutKey: string;
    badgeColumns: (keyof Item)[];
    overlays: string[];
  }
  const START: Look = { layoutKey: "mixed_a", badgeColumns: ["weight"], overlays: ["r1::name"] };
  const onBadge = vi.fn();
  const onCheck = vi.fn();
  function MixedGrid({ look }: { look: Look }) {
    const [base] = useState(() => columnsWith());
    const columns = base.map((column) =>
      look.badgeColumns.includes(column.id as keyof Item)
        ? {
            ...column,
            render: (row: Item) => (
              <button type="button" className="badge" onClick={() => onBadge(row.id, column.id)}>
                {column.value(row)}!
              </button>
            ),
          }
        : column,
    );
    return (
      <DataGrid<Item>
        rows={ITEMS}
        columns={columns}
        layoutKey={look.layoutKey}
        rowNumber
        checkbox
        checked={(row) => row.id === "r2"}
        onCheck={onCheck}
        cellOverlay={(row, column) =>
          look.overlays.includes(`${row.id}::${column.id}`) ? <i className="overlay">提示</i> : null
        }
        actions={(row) => <button type="button">{`删除${row.name}`}</button>}
      />
    );
  }
  const rowLabels = (tr: Element) =>
    [...tr.children].map((td) => td.getAttribute("data-grid-column") ?? td.className.split(" ")[0]);
  const contentOf = (rowId: string, columnId: string) => {
    const td = cell(rowId, columnId);
    const display = td.querySelector(".grid-cell-display")!;
    const badge = display.querySelector(".badge");
    const shown = badge ? `badge ${badge.textContent}` : display.textContent;
    return td.querySelector(".overlay") ? `${shown} +overlay` : shown;
  };
  const text = (rowId: string, columnId: keyof Item) => ITEMS.find((item) => item.id === rowId)![columnId];

  beforeEach(() => {
    localStorage.setItem("mixed_a", JSON.stringify({ order: ["name", "weight", "note"], widths: {}, hidden: [] }));
    localStorage.setItem("mixed_b", JSON.stringify({ order: ["note", "weight", "name"], widths: {}, hidden: [] }));
  });

  const expectedContent = (look: Look, rowId: string, columnId: keyof Item) => {
    const key = `${rowId}::${columnId}`;
    const shown = look.badgeColumns.includes(columnId) ? `badge ${text(rowId, columnId)}!` : text(rowId, columnId);
    return look.overlays.includes(key) ? `${shown} +overlay` : shown;
  };

  it.each<[string, Partial<Look>, string | null, (keyof Item)[]]>([
    ["the first drawing", {}, null, ["name", "weight", "note"]],
    ["a column reorder", { layoutKey: "mixed_b" }, null, ["note", "weight", "name"]],
    ["a column gaining render", { badgeColumns: ["weight", "note"] }, null, ["name", "weight", "note"]],
    ["a column losing render", { badgeColumns: [] }, null, ["name", "weight", "note"]],
    ["overlays moving", { overlays: ["r2::note", "r3::weight"] }, null, ["name", "weight", "note"]],
    ["an overlay left of plain cells", { badgeColumns: [], overlays: ["r2::name"] }, null, ["name", "weight", "note"]],
    ["an edit starting", {}, "r2::note", ["name", "weight", "note"]],
    ["an edit left of plain cells", { badgeColumns: [] }, "r3::name", ["name", "weight", "note"]],
    [
      "an edit of a render column's row with a reorder",
      { layoutKey: "mixed_b" },
      "r3::name",
      ["note", "weight", "name"],
    ],
  ])("keeps cells in order after %s", (_, change, edit, order) => {
    const look = { ...START, ...change };
    const view = render(<MixedGrid look={START} />);
    press(cell("r2", "note"));
    release();
    const plainKept = cell("r3", "note");
    view.rerender(<MixedGrid look={look} />);
    if (edit) {
      const [rowId, columnId] = edit.split("::");
      fireEvent.doubleClick(cell(rowId, columnId));
    }

    for (const tr of document.querySelectorAll("tbody tr"))
      expect(rowLabels(tr)).toEqual(["row-number", "check-cell", ...order, "actions-cell"]);
    for (const item of ITEMS) {
      for (const columnId of order) {
        expect(
          document.querySelectorAll(`td[data-grid-row="${item.id}"][data-grid-column="${columnId}"]`),
        ).toHaveLength(1);
        const key = `${item.id}::${columnId}`;
        expect([key, contentOf(item.id, columnId)]).toEqual([key, expectedContent(look, item.id, columnId)]);
      }
    }
    // A plain cell lives as long as its arrangement.
    if (!change.layoutKey && !look.badgeColumns.includes("note")) expect(cell("r3", "note")).toBe(plainKept);
    // The selection is dropped with a new arrangement, and otherwise follows its cell into React's td.
    expect(selectedKeys()).toEqual(change.layoutKey ? [] : ["r2::note"]);
    // The editor is a layer of its own: the edited cell keeps its content beneath it.
    if (edit) expect(document.activeElement).toBe(screen.getByRole("textbox"));
    if (edit) expect(screen.getByRole("textbox").closest("td")).toBeNull();

    // Events reach the React content wherever its cell stands.
    fireEvent.click(within(document.querySelectorAll("tbody tr")[2] as HTMLElement).getByRole("checkbox"));
    expect(onCheck).toHaveBeenLastCalledWith(ITEMS[2], true);
    const badge = cell("r3", "weight").querySelector(".badge");
    if (badge) {
      fireEvent.click(badge);
      expect(onBadge).toHaveBeenLastCalledWith("r3", "weight");
    }
  });

  it("draws a cell that turns plain text with the marks it carries", () => {
    const view = render(<MixedGrid look={{ ...START, badgeColumns: ["note"] }} />);
    press(cell("r2", "note"));
    release();
    press(cell("r3", "note"), { shiftKey: true });
    release();
    view.rerender(<MixedGrid look={{ ...START, badgeColumns: [] }} />);
    expect(selectedKeys()).toEqual(["r2::note", "r3::note"]);
    expect([cell("r2", "note").className, cell("r1", "note").className]).toEqual([
      "column-note matched-cell-selected",
      "column-note",
    ]);
  });

  it("keeps the editor's focus while the row is drawn again, and the edited cell in its place throughout", async () => {
    const view = render(<MixedGrid look={START} />);
    const plainNote = cell("r2", "note");
    fireEvent.doubleClick(plainNote);
    expect(cell("r2", "note")).toBe(plainNote);
    const input = screen.getByRole("textbox");
    await act(async () => {
      await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    expect(document.activeElement).toBe(input);
    view.rerender(<MixedGrid look={{ ...START, overlays: ["r2::name", "r2::weight"] }} />);
    expect(document.activeElement).toBe(input);
    expect(rowLabels(document.querySelectorAll("tbody tr")[1])).toEqual([
      "row-number",
      "check-cell",
      "name",
      "weight",
      "note",
      "actions-cell",
    ]);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(cell("r2", "note")).toBe(plainNote);
    expect(contentOf("r2", "note")).toBe("B");
    expect(rowLabels(document.querySelectorAll("tbody tr")[1])).toEqual([
      "row-number",
      "check-cell",
      "name",
      "weight",
      "note",
      "actions-cell",
    ]);
  });
});

describe("DataGrid editing", () => {
  function EditableGrid({ onSave }: { onSave: (row: Item, column: keyof Item, text: string) => void }) {
    const [columns] = useState(() => columnsWith(onSave));
    return <DataGrid<Item> rows={ITEMS} columns={columns} layoutKey="k" />;
  }

  it("edits on double click, saves through the column and moves down on Enter", () => {
    const onSave = vi.fn();
    render(<EditableGrid onSave={onSave} />);
    fireEvent.doubleClick(cell("r1", "name"));
    const input = screen.getByRole("textbox", { name: "name" });
    fireEvent.change(input, { target: { value: "甲乙" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onSave).toHaveBeenCalledWith(ITEMS[0], "name", "甲乙");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(selectedKeys()).toEqual(["r2::name"]);
  });

  it("draws the editor as a layer over its cell, which keeps its place and changes only its text", () => {
    function SavingGrid() {
      const [rows, setRows] = useState(ITEMS);
      const [columns] = useState(() =>
        columnsWith((row, column, text) =>
          setRows((now) => now.map((item) => (item.id === row.id ? { ...item, [column]: text } : item))),
        ),
      );
      return <DataGrid<Item> rows={rows} columns={columns} layoutKey="k" rowNumber />;
    }
    render(<SavingGrid />);
    const grid = document.querySelector<HTMLElement>(".spreadsheet-grid")!;
    const td = cell("r2", "note");
    const rowCells = () => [...document.querySelectorAll("tbody tr")].map((tr) => [...tr.children]);
    const before = rowCells();
    const samePlaces = () =>
      rowCells().every((cells, r) => cells.length === before[r].length && cells.every((c, at) => c === before[r][at]));
    // Laid out as a browser would: the container scrolled by (40, 200) inside a 1 px border.
    const rects = new Map<Element, Partial<DOMRect>>([
      [grid, { left: 100, top: 50 }],
      [td, { left: 300, top: 128 }],
    ]);
    const layout = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const { left = 0, top = 0 } = rects.get(this) ?? {};
      return { left, top, right: left, bottom: top, width: 0, height: 0, x: left, y: top } as DOMRect;
    });
    Object.defineProperties(grid, {
      clientLeft: { value: 1 },
      clientTop: { value: 1 },
      scrollLeft: { value: 40 },
      scrollTop: { value: 200 },
    });
    Object.defineProperties(td, { clientWidth: { value: 119 }, clientHeight: { value: 38 } });

    press(td);
    release();
    fireEvent.doubleClick(td);
    const layer = document.querySelector<HTMLElement>(".grid-editing")!;
    // In the scrolling container, outside the table; the cell's text is held to its size.
    expect(layer.closest(".spreadsheet-grid")).toBe(grid);
    expect(layer.closest("table")).toBeNull();
    expect(td.querySelector(".grid-cell-held")).not.toBeNull();
    expect([layer.style.left, layer.style.top, layer.style.width, layer.style.height]).toEqual([
      "239px",
      "277px",
      "119px",
      "38px",
    ]);
    expect(samePlaces()).toBe(true);
    expect(td.textContent).toBe("B");

    // Presses and menus on the layer belong to its cell.
    const input = within(layer).getByRole("textbox", { name: "note" });
    fireEvent.contextMenu(input, { clientX: 5, clientY: 5 });
    expect(within(screen.getByRole("menu")).getByText("筛选 · 备注")).toBeTruthy();
    fireEvent.doubleClick(input);
    expect(screen.getByRole("textbox", { name: "note" })).toBe(input);

    fireEvent.change(input, { target: { value: "改过" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(document.querySelector(".grid-editing")).toBeNull();
    expect(samePlaces()).toBe(true);
    expect(td.textContent).toBe("改过");
    expect(selectedKeys()).toEqual(["r3::note"]);
    layout.mockRestore();
  });

  // A row paints as a stacking context of its own, so the sticky row numbers cannot cover the
  // layers; the layers are cut off at the row numbers' right edge in the content instead.
  it.each([
    { rowNumber: true, opened: "88px", scrolled: "173px" },
    { rowNumber: false, opened: "0px", scrolled: "0px" },
  ])("clips the layers to the right of the row numbers as it scrolls sideways (row numbers: $rowNumber)", ({ rowNumber, opened, scrolled }) => {
    render(<DataGrid<Item> rows={ITEMS} columns={columnsWith()} layoutKey="k" rowNumber={rowNumber} />);
    const grid = document.querySelector<HTMLElement>(".spreadsheet-grid")!;
    const clipLeft = () => document.querySelector<HTMLElement>(".grid-layers")!.style.getPropertyValue("--grid-layers-left");
    let scrollLeft = 40;
    Object.defineProperty(grid, "scrollLeft", { get: () => scrollLeft });
    fireEvent.doubleClick(cell("r2", "note"));
    expect(document.querySelector(".grid-editing")).not.toBeNull();
    expect(clipLeft()).toBe(opened);
    scrollLeft = 125;
    fireEvent.scroll(grid);
    expect(clipLeft()).toBe(scrolled);
  });

  it("keeps the selection at the table's edge and does nothing for a column without editor", () => {
    render(<EditableGrid onSave={() => {}} />);
    press(cell("r1", "note"));
    release();
    fireEvent.doubleClick(cell("r3", "note"));
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter" });
    expect(selectedKeys()).toEqual(["r1::note"]);
    fireEvent.doubleClick(cell("r1", "weight"));
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("commits the editor when another cell is pressed", () => {
    const onSave = vi.fn();
    render(<EditableGrid onSave={onSave} />);
    fireEvent.doubleClick(cell("r2", "note"));
    const input = screen.getByRole("textbox");
    input.focus();
    fireEvent.change(input, { target: { value: "新" } });
    press(cell("r3", "name"));
    release();
    expect(onSave).toHaveBeenCalledWith(ITEMS[1], "note", "新");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(selectedKeys()).toEqual(["r3::name"]);
  });
});

describe("DataGrid column menu", () => {
  const openMenu = (element: Element, x = 10, y = 10) => {
    fireEvent.contextMenu(element, { clientX: x, clientY: y });
    return screen.getByRole("menu");
  };
  const entries = (menu: HTMLElement) => within(menu).getAllByRole("menuitem").map((item) => item.textContent);

  it("lists its entries in order with the caller's entries last", () => {
    const onContextMenu = vi.fn();
    const onClick = vi.fn();
    const contextMenuItems = vi.fn((_: ColumnMenuRequest) => [{ label: "删除所选", onClick, danger: true }]);
    renderGrid({ contextMenuItems, onContextMenu });
    press(cell("r1", "name"));
    release();
    press(cell("r3", "name"), { ctrlKey: true });
    release();
    const menu = openMenu(cell("r3", "name"));
    expect(entries(menu)).toEqual(["升序", "降序", "筛选 · 姓名", "隐藏字段", "恢复默认列宽", "恢复所有字段默认宽度", "删除所选"]);
    expect(contextMenuItems.mock.calls[0][0]).toMatchObject({ column: "name", rowId: "r3", selectedRowIds: ["r1", "r3"], selectedCells: 2, inSelection: true });
    expect(onContextMenu.mock.calls[0].slice(1)).toEqual(["r3", "name"]);
    expect(within(menu).getByRole("menuitem", { name: "恢复所有字段默认宽度" })).toHaveProperty("disabled", true);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "删除所选" }));
    expect(onClick).toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("hides and reveals columns beside the menu's column", () => {
    renderGrid();
    expect(entries(openMenu(header("weight")))).not.toContain("升序");
    fireEvent.click(screen.getByRole("menuitem", { name: "隐藏字段" }));
    expect(visibleHeaders()).toEqual(["name", "note"]);
    fireEvent.click(within(openMenu(header("note"))).getByRole("menuitem", { name: "隐藏字段" }));
    expect(visibleHeaders()).toEqual(["name"]);
    const menu = openMenu(header("name"));
    expect(within(menu).getByRole("menuitem", { name: "隐藏字段" })).toHaveProperty("disabled", true);
    expect(within(menu).getByRole("menuitem", { name: "显示全部隐藏字段（2）" })).toBeTruthy();
    fireEvent.click(within(menu).getByRole("menuitem", { name: "在左侧显示字段 ›" }));
    const submenu = document.querySelector(".grid-context-menu-sub")!;
    expect([...submenu.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["重量", "备注"]);
    fireEvent.click(within(submenu as HTMLElement).getByRole("menuitem", { name: "备注" }));
    expect(visibleHeaders()).toEqual(["note", "name"]);
  });

  it("places itself inside the window and flips the submenu near the right edge", () => {
    renderGrid();
    fireEvent.click(within(openMenu(header("weight"))).getByRole("menuitem", { name: "隐藏字段" }));
    const menu = openMenu(header("name"), window.innerWidth - 100, 5);
    expect(menu.style.left).toBe(`${window.innerWidth - 240}px`);
    expect(menu.style.top).toBe("5px");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "在右侧显示字段 ›" }));
    expect(document.querySelector(".grid-context-menu-sub")?.classList.contains("flip")).toBe(true);
  });

  it("closes on the grid's own dismiss event and when the pointer leaves it", () => {
    renderGrid();
    openMenu(header("name"));
    fireEvent.scroll(document.querySelector(".spreadsheet-grid")!);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.pointerLeave(openMenu(header("name")));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("asks for a sort and for width resets", () => {
    localStorage.setItem("test_grid_v1", JSON.stringify({ order: ["name", "weight", "note"], widths: { name: 200, note: 50 }, hidden: [] }));
    const onSort = vi.fn();
    renderGrid({ onSort });
    fireEvent.click(within(openMenu(header("name"))).getByRole("menuitem", { name: "降序" }));
    expect(onSort).toHaveBeenCalledWith("name", "desc");
    fireEvent.click(within(openMenu(header("name"))).getByRole("menuitem", { name: "恢复默认列宽" }));
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!).widths).toEqual({ note: 50 });
    fireEvent.click(within(openMenu(header("name"))).getByRole("menuitem", { name: "恢复所有字段默认宽度" }));
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!).widths).toEqual({});
  });
});

describe("DataGrid value filter", () => {
  const openFilter = async (columnId: string) => {
    fireEvent.contextMenu(header(columnId), { clientX: 5, clientY: 5 });
    await act(async () => {
      fireEvent.click(screen.getByRole("menuitem", { name: /^筛选 · / }));
    });
  };
  const listed = () => [...document.querySelectorAll(".filter-value-list label")].map((label) => label.textContent);
  const checkedValues = () =>
    [...document.querySelectorAll<HTMLInputElement>(".filter-value-list input")].filter((box) => box.checked).map((box) => box.closest("label")!.title);

  it("merges the values, checks them all without an active filter and applies the checked ones in order", async () => {
    const onApplyFilter = vi.fn();
    renderGrid({ filterValues: async () => ["b", { value: "b", count: 2 }, { count: "?" } as unknown as string, "a"], onApplyFilter });
    await openFilter("name");
    expect(screen.getByRole("dialog", { name: "字段筛选" })).toBeTruthy();
    expect(screen.getByText("筛选 · 姓名（3 个值）")).toBeTruthy();
    expect(listed()).toEqual(["（空白）（0）", "a（1）", "b（3）"]);
    expect(checkedValues()).toEqual(["", "a", "b"]);
    fireEvent.click(screen.getByRole("button", { name: "重复项" }));
    expect(checkedValues()).toEqual(["b"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "（空白）（0）" }));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(onApplyFilter).toHaveBeenCalledWith("name", ["b", ""]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("starts from the active filter, inverts only the shown values and may apply nothing", async () => {
    const onApplyFilter = vi.fn();
    renderGrid({ filterValues: () => ["ab", "Abc", "x", "y"], activeFilter: () => ["ab", "x"], onApplyFilter });
    await openFilter("note");
    expect(checkedValues()).toEqual(["ab", "x"]);
    fireEvent.change(screen.getByRole("searchbox", { name: "筛选值搜索" }), { target: { value: "AB" } });
    expect(listed()).toEqual(["ab（1）", "Abc（1）"]);
    fireEvent.click(screen.getByRole("button", { name: "反选" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "" } });
    expect(checkedValues()).toEqual(["Abc"]);
    fireEvent.click(screen.getByRole("button", { name: "唯一项" }));
    fireEvent.click(screen.getByRole("button", { name: "反选" }));
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(onApplyFilter).toHaveBeenCalledWith("note", []);
  });

  it("never shows the values of the column asked before", async () => {
    const answers: Record<string, (values: string[]) => void> = {};
    renderGrid({ filterValues: (column) => new Promise((resolve) => (answers[column] = resolve)) });
    await openFilter("name");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await openFilter("note");
    await act(async () => answers.name(["来自姓名"]));
    expect(listed()).toEqual([]);
    await act(async () => answers.note(["来自备注"]));
    expect(listed()).toEqual(["来自备注（1）"]);
    expect(screen.getByText("筛选 · 备注（1 个值）")).toBeTruthy();
  });

  it("stays usable when the values cannot be read", async () => {
    const onClearFilter = vi.fn();
    renderGrid({ filterValues: () => Promise.reject(new Error("读取失败")), onClearFilter });
    await openFilter("weight");
    expect(listed()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "清除此列" }));
    expect(onClearFilter).toHaveBeenCalledWith("weight");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("DataGrid pointer presses", () => {
  const grid = () => document.querySelector<HTMLElement>(".spreadsheet-grid")!;
  const handle = () => document.querySelector(".grid-fill-handle")!;

  it.each<[string, () => Element, PointerEventInit, string[], boolean]>([
    ["a primary press on a cell", () => cell("r2", "name"), {}, ["cell-pointerdown"], true],
    ["a secondary press on a cell", () => cell("r2", "name"), { button: 2 }, ["cell-pointerdown", "grid-pointerdown"], true],
    ["a press inside the cell in editing", () => screen.getByRole("textbox"), {}, ["grid-pointerdown"], false],
    ["a primary press on a header", () => within(header("name")).getByRole("button"), {}, ["header-pointerdown", "grid-pointerdown"], false],
    ["a secondary press on a header", () => header("name"), { button: 2 }, ["grid-pointerdown"], false],
    ["a press on a resizer", () => header("name").querySelector(".column-resizer")!, {}, ["resize-column"], false],
    ["a press on the container itself", grid, {}, ["grid-pointerdown"], false],
    ["a primary press on the fill handle", handle, {}, [], false],
    ["a secondary press on the fill handle", handle, { button: 2 }, ["cell-pointerdown", "grid-pointerdown"], true],
  ])("%s sends its dismiss reasons", (_, target, init, reasons, clicked) => {
    const onCellClick = vi.fn();
    renderGrid({ onCellClick, onFill: () => undefined });
    press(cell("r1", "weight"));
    release();
    fireEvent.doubleClick(cell("r1", "note"));
    onCellClick.mockClear();
    const sent: string[] = [];
    const listen = (event: Event) => sent.push((event as CustomEvent<{ reason: string }>).detail.reason);
    window.addEventListener("velto-dismiss-temporary-overlays", listen);
    press(target(), init);
    release();
    window.removeEventListener("velto-dismiss-temporary-overlays", listen);
    expect(sent).toEqual(reasons);
    expect(onCellClick).toHaveBeenCalledTimes(clicked ? 1 : 0);
  });
  it("leaves alone presses, keys and pastes inside a layer that a row's content drew over the page", () => {
    const onPaste = vi.fn();
    const onCopy = vi.fn(() => true);
    renderGrid({ onPaste, onCopy, actions: (row) => (row.id === "r1" ? createPortal(<input aria-label="行内弹层" />, document.body) : null) });
    press(cell("r2", "name"));
    release();
    const sent: string[] = [];
    const listen = () => sent.push("dismissed");
    window.addEventListener("velto-dismiss-temporary-overlays", listen);
    const field = screen.getByRole("textbox", { name: "行内弹层" });
    press(field);
    window.removeEventListener("velto-dismiss-temporary-overlays", listen);
    expect(sent).toEqual([]);
    expect(fireEvent.keyDown(field, { key: "c", ctrlKey: true })).toBe(true);
    expect(fireEvent.paste(field, { clipboardData: { getData: () => "x" } })).toBe(true);
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onCopy).not.toHaveBeenCalled();
    expect(onPaste).not.toHaveBeenCalled();
    expect(selectedKeys()).toEqual(["r2::name"]);
  });
});

describe("DataGrid pointer drags", () => {
  let frames: FrameRequestCallback[] = [];
  let under: Element | null = null;
  beforeEach(() => {
    frames = [];
    under = null;
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    document.elementFromPoint = () => under;
  });
  afterEach(() => vi.restoreAllMocks());
  const runFrame = () => act(() => frames.splice(0).forEach((frame) => frame(0)));
  const move = (x: number, y = 0) => fireEvent.pointerMove(window, { pointerId: 1, clientX: x, clientY: y });

  it("stays a click up to 3 px and drags a rectangle from 4 px", () => {
    renderGrid();
    press(cell("r1", "name"), { clientX: 0, clientY: 0 });
    move(2, 1);
    under = cell("r2", "weight");
    runFrame();
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 2, clientY: 1 });
    expect(selectedKeys()).toEqual(["r1::name"]);
    press(cell("r1", "name"), { clientX: 0, clientY: 0 });
    move(3, 1);
    runFrame();
    expect(selectedKeys()).toEqual(["r1::name", "r1::weight", "r2::name", "r2::weight"]);
    under = cell("r3", "name");
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 3, clientY: 40 });
    expect(selectedKeys()).toEqual(["r1::name", "r2::name", "r3::name"]);
  });

  it("fills from the handle, shows the preview while dragging and marks what the caller wrote", async () => {
    const onFill = vi.fn(async () => ({ keys: ["r3::weight"], kind: "fill" as const }));
    renderGrid({ onFill, fillPreviewLabel: (source, target) => `${source.length} → ${target.length}` });
    press(cell("r1", "weight"));
    release();
    press(cell("r2", "weight"), { shiftKey: true });
    release();
    const handle = () => document.querySelector(".grid-fill-handle")!;
    // A layer over the selection's last cell, not a part of any cell.
    expect(handle().closest("td")).toBeNull();
    expect(handle().getAttribute("data-fill-cell")).toBe("r2::weight");

    press(handle(), { clientX: 0, clientY: 0 });
    move(2, 1);
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 2, clientY: 1 });
    expect(onFill).not.toHaveBeenCalled();

    press(handle(), { clientX: 0, clientY: 0 });
    move(0, 30);
    under = cell("r3", "weight");
    runFrame();
    expect(screen.getByText("2 → 2").className).toBe("grid-drag-preview");
    expect(selectedKeys()).toEqual(["r1::weight", "r2::weight", "r3::weight"]);
    await act(async () => {
      fireEvent.pointerUp(window, { pointerId: 1, clientX: 0, clientY: 30 });
    });
    expect(onFill).toHaveBeenCalledWith(["r1::weight", "r2::weight"], ["r2::weight", "r3::weight"]);
    expect(document.querySelector(".grid-drag-preview")).toBeNull();
    expect([...document.querySelectorAll("td.grid-fill-feedback")]).toEqual([cell("r3", "weight")]);
  });

  it("moves a header before or after the drop target, hidden columns keeping their places", () => {
    localStorage.setItem("test_grid_v1", JSON.stringify({ order: ["name", "weight", "note"], widths: {}, hidden: ["weight"] }));
    renderGrid();
    const noteHeader = header("note");
    noteHeader.getBoundingClientRect = () => ({ left: 100, width: 100, top: 0, height: 36, right: 200, bottom: 36, x: 100, y: 0, toJSON: () => ({}) });
    under = noteHeader;
    press(within(header("name")).getByRole("button"), { clientX: 10, clientY: 10 });
    move(180, 10);
    expect(header("name").classList.contains("drag-source")).toBe(true);
    expect(noteHeader.classList.contains("drop-after")).toBe(true);
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 180, clientY: 10 });
    expect(JSON.parse(localStorage.getItem("test_grid_v1")!).order).toEqual(["weight", "note", "name"]);
    expect(header("name").classList.contains("drag-source")).toBe(false);
  });
});

describe("DataGrid with many rows", () => {
  const LONG: Item[] = Array.from({ length: 300 }, (_, i) => ({ id: `n${i + 1}`, name: `名${i + 1}`, weight: `${i + 1}件`, note: "" }));

  function LongGrid(props: Props) {
    const [columns] = useState(() => columnsWith());
    return <DataGrid<Item> rows={LONG} columns={columns} layoutKey="long" rowNumber {...props} />;
  }

  it("draws, selects, sums, copies and marks every row", async () => {
    const onCopy = vi.fn(async (_payload: CopyPayload) => true);
    render(<LongGrid onCopy={onCopy} />);
    const numbers = [...document.querySelectorAll("tbody td.row-number")].map((td) => Number(td.textContent));
    expect(numbers).toEqual(LONG.map((_, i) => i + 1));
    fireEvent.click(within(header("weight")).getByRole("button"));
    expect(statusText()).toContain("计数：300");
    expect(statusText()).toContain("求和：45,150件");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "复制选区" }));
    });
    const { text, cells } = onCopy.mock.calls[0][0];
    expect(text.split("\n")).toEqual(LONG.map((item) => item.weight));
    expect(cells.size).toBe(300);
    expect(document.querySelectorAll("td.grid-copy-feedback")).toHaveLength(300);
    expect(cell("n300", "weight").className).toBe("column-weight matched-cell-selected grid-copy-feedback");
    expect(cell("n300", "name").className).toBe("column-name");
  });
});

describe("DataGrid rows of a long table", () => {
  // More rows than one block holds, so sorting moves rows from one block into another.
  const many: Item[] = Array.from({ length: 150 }, (_, at) => ({ id: `m${at}`, name: `名${at}`, weight: `${at}kg`, note: "" }));
  const columns: GridColumn<Item>[] = [
    { id: "name", label: "姓名", width: 100, value: (row) => row.name },
    { id: "weight", label: "重量", width: 80, value: (row) => row.weight },
  ];
  const shown = () =>
    [...document.querySelectorAll("tbody tr")].map((tr) => {
      const ids = new Set([...tr.querySelectorAll("td[data-grid-row]")].map((td) => td.getAttribute("data-grid-row")));
      const texts = [...tr.querySelectorAll("td")].map((td) => (td.querySelector("input") as HTMLInputElement | null)?.checked ?? td.textContent);
      return [[...ids].join(","), ...texts].join("|");
    });
  const expected = (items: Item[], checked: ReadonlySet<string>) =>
    items.map((row, at) => [row.id, String(at + 1), checked.has(row.id), row.name, row.weight].join("|"));

  it("shows every row in order with its number, check and marks after sorting, checking, changing and deleting rows", () => {
    let checked = new Set(["m3", "m100"]);
    const props = (rows: Item[]) => ({
      rows,
      columns,
      checkbox: true,
      checked: (row: Item) => checked.has(row.id),
      rowInputs: (row: Item) => [row],
    });
    const view = render(<DataGrid<Item> layoutKey="many" rowNumber {...props(many)} />);
    expect(shown()).toEqual(expected(many, checked));

    const reversed = [...many].reverse();
    view.rerender(<DataGrid<Item> layoutKey="many" rowNumber {...props(reversed)} />);
    expect(shown()).toEqual(expected(reversed, checked));
    // A row's cells are marked as its own in the block it came to, whether it moved down or up.
    for (const moved of ["m2", "m147"]) {
      press(cell(moved, "name"));
      release();
      expect(selectedKeys()).toEqual([`${moved}::name`]);
    }

    checked = new Set(["m140"]);
    const changed = reversed.map((row) => (row.id === "m5" ? { ...row, weight: "改" } : row));
    view.rerender(<DataGrid<Item> layoutKey="many" rowNumber {...props(changed)} />);
    expect(shown()).toEqual(expected(changed, checked));

    const shorter = changed.filter((row) => row.id !== "m149");
    view.rerender(<DataGrid<Item> layoutKey="many" rowNumber {...props(shorter)} />);
    expect(shown()).toEqual(expected(shorter, checked));
  });

  it("draws new rows in view first and the others after, keeping their room and holding stale rows inert", () => {
    // The browser says no block is in view: only the first block counts as near.
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    try {
      // What the grid shows at each commit of its host, taken after the grid's own layout effects.
      const commits: { ids: string[]; inert: number; room: string[] }[] = [];
      const Probe = () => {
        useLayoutEffect(() => {
          commits.push({
            ids: [...document.querySelectorAll("tbody tr td.column-name")].map((td) => td.getAttribute("data-grid-row")!),
            inert: document.querySelectorAll("tbody[inert]").length,
            room: [...document.querySelectorAll<HTMLElement>("tbody")].map((group) => group.style.minHeight),
          });
        });
        return null;
      };
      const grid = (rows: Item[]) => (
        <>
          <DataGrid<Item> layoutKey="many" rowNumber rows={rows} columns={columns} />
          <Probe />
        </>
      );
      const blocks = Math.ceil(many.length / BLOCK_ROWS);
      const room = (rows: number) => `calc(var(--grid-row-height, 39px) * ${rows})`;
      const view = render(grid(many));
      expect(commits[0].ids).toEqual(many.slice(0, BLOCK_ROWS).map((row) => row.id));
      expect(commits[0].room).toEqual([
        "",
        ...Array.from({ length: blocks - 2 }, () => room(BLOCK_ROWS)),
        room(many.length - (blocks - 1) * BLOCK_ROWS),
      ]);
      expect(shown()).toHaveLength(150);

      const next = many.map((row, at) => ({ ...row, id: `n${at}` }));
      view.rerender(grid(next));
      const urgent = commits.at(-1)!;
      expect(urgent.ids).toEqual([...next.slice(0, BLOCK_ROWS), ...many.slice(BLOCK_ROWS)].map((row) => row.id));
      expect(urgent.inert).toBe(blocks - 1);
      // Then every row is the new page's, and nothing is inert.
      expect(shown().map((row) => row.split("|")[0])).toEqual(next.map((row) => row.id));
      expect(document.querySelectorAll("tbody[inert], tbody[aria-busy]")).toHaveLength(0);
      expect([...document.querySelectorAll<HTMLElement>("tbody")].map((group) => group.style.minHeight)).toEqual(
        Array.from({ length: blocks }, () => ""),
      );
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("DataGrid columns whose content is sometimes a text", () => {
  // A link where there is something to open, the text otherwise.
  const columns = (links: ReadonlySet<string>): GridColumn<Item>[] => [
    { id: "name", label: "姓名", width: 100, value: (row) => row.name },
    {
      id: "note",
      label: "备注",
      width: 100,
      value: (row) => row.note,
      render: (row) => (links.has(row.id) ? <a href={`#${row.id}`}>{row.note}</a> : `${row.note}!`),
    },
    { id: "weight", label: "重量", width: 80, value: (row) => row.weight },
  ];
  const shown = () =>
    [...document.querySelectorAll("tbody tr")].map((tr) =>
      [...tr.querySelectorAll("td[data-grid-column]")].map(
        (td) => `${td.getAttribute("data-grid-column")}:${td.hasAttribute("data-plain-cell") ? "plain" : "react"}:${td.textContent}`,
      ),
    );

  it("draws an answered text as a plain cell and keeps the cells in order as rows switch", () => {
    const view = render(<DataGrid<Item> rows={ITEMS} columns={columns(new Set(["r2"]))} layoutKey="texts" />);
    expect(shown()).toEqual([
      ["name:plain:甲", "note:plain:A!", "weight:plain:1.5斤"],
      ["name:plain:乙", "note:react:B", "weight:plain:500g"],
      ["name:plain:丙", "note:plain:C!", "weight:plain:3件"],
    ]);
    view.rerender(<DataGrid<Item> rows={ITEMS} columns={columns(new Set(["r1", "r3"]))} layoutKey="texts" />);
    expect(shown()).toEqual([
      ["name:plain:甲", "note:react:A", "weight:plain:1.5斤"],
      ["name:plain:乙", "note:plain:B!", "weight:plain:500g"],
      ["name:plain:丙", "note:react:C", "weight:plain:3件"],
    ]);
    expect(document.querySelector('td[data-grid-row="r1"][data-grid-column="note"] a')?.getAttribute("href")).toBe("#r1");
  });
});
