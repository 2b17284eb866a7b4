import {
  type ClipboardEvent,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent as ReactPointerEvent,
  type SyntheticEvent,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { dismissTemporaryOverlays } from "../overlays";
import { Modal } from "../Modal";
import { ColumnFilterPanel } from "./ColumnFilterPanel";
import { ColumnMenu } from "./ColumnMenu";
import {
  arrangedColumns,
  columnWidth,
  hideColumn,
  revealColumn,
  showAllColumns,
  withoutWidth,
  withoutWidths,
} from "./columnLayout";
import { CellDecorations } from "./cellDecorations";
import { holdCellSize } from "./GridRows";
import { BlocksInView, gridRowBlocks } from "./GridRowBlocks";
import { GridStatusBar } from "./GridStatusBar";
import { fillPreviewPosition } from "./placement";
import { createSelectionGesture, type FillDrag } from "./selectionGesture";
import {
  buildGridIndex,
  cellKey,
  knownRectangle,
  rectSelection,
  selectedRowIds,
  selectionBounds,
  splitCellKey,
} from "./selectionMath";
import { summarizeTexts } from "./statusSummary";
import type { DataGridProps, GridRow } from "./types";
import { useCellEditing } from "./useCellEditing";
import { useColumnLayout } from "./useColumnLayout";
import { useColumnMenu } from "./useColumnMenu";
import { useColumnResize } from "./useColumnResize";
import { useGridClipboard } from "./useGridClipboard";
import { useHeaderDrag } from "./useHeaderDrag";
import { useKeyedValue, useLatest } from "./useLatest";
import "./grid.css";

const ROW_NUMBER_WIDTH = 48;
const SCROLLED_SIDEWAYS_CLASS = "scrolled-sideways";
const CHECKBOX_WIDTH = 38;
const ACTIONS_WIDTH = 120;
const EMPTY_SELECTION: ReadonlySet<string> = new Set();
const NO_ROWS: readonly never[] = [];


/** The column tracks as the custom property the rows' template reads; the last, free track is the filler. */
function tracksStyle(widths: readonly number[]): CSSProperties {
  return { "--grid-columns": `${widths.map((width) => `${width}px`).join(" ")} 1fr` } as CSSProperties;
}

/** Where a cell's padding box lies in the scrolling container's content. */
function paddingBox(box: HTMLElement, cell: HTMLElement) {
  const frame = box.getBoundingClientRect();
  const place = cell.getBoundingClientRect();
  return {
    left: place.left - frame.left - box.clientLeft + box.scrollLeft + cell.clientLeft,
    top: place.top - frame.top - box.clientTop + box.scrollTop + cell.clientTop,
    width: cell.clientWidth,
    height: cell.clientHeight,
  };
}

/**
 * The one table component of every record table. It owns only presentation state (layout,
 * selection, editing cell, menus, feedback); rows come sorted and filtered, and every write,
 * sort and filter goes back to the caller through callbacks.
 */
export function DataGrid<R extends GridRow>(props: DataGridProps<R>) {
  const { rows, columns } = props;
  const latest = useLatest(props);
  const container = useRef<HTMLDivElement>(null);
  const layers = useRef<HTMLDivElement>(null);
  const editorLayer = useRef<HTMLDivElement>(null);
  const fillHandle = useRef<HTMLSpanElement>(null);

  // Layout --------------------------------------------------------------------------------------
  const columnIds = useMemo(() => columns.map((column) => column.id), [columns]);
  const columnIdsKey = columnIds.join("\u0000");
  // Kept while the ids are the same, whatever the identity of the column list.
  const stableColumnIds = useKeyedValue(columnIdsKey, () => columnIds);
  const { layout, layoutIdentity, updateLayout } = useColumnLayout(
    props.layoutKey,
    stableColumnIds,
    props.layoutMigrateFrom,
    props.defaultHiddenColumns,
    props.resetWidthsToken,
  );
  const visibleColumns = useMemo(() => arrangedColumns(layout, columns, "visible"), [layout, columns]);
  const hiddenColumns = useMemo(() => arrangedColumns(layout, columns, "hidden"), [layout, columns]);
  const columnById = useMemo(() => new Map(columns.map((column) => [column.id, column])), [columns]);

  // Positions -----------------------------------------------------------------------------------
  const rowIds = useMemo(() => rows.map((row) => row.id), [rows]);
  const visibleIds = useMemo(() => visibleColumns.map((column) => column.id), [visibleColumns]);
  // Rows make their cells once per arrangement of ids, whatever the identity of the column list.
  const arrangement = useKeyedValue(visibleIds.join("\u0000"), () => visibleIds);
  const signature = useMemo(() => `${rowIds.join("\n")}\u0000${visibleIds.join("\n")}`, [rowIds, visibleIds]);
  const index = useKeyedValue(signature, () => buildGridIndex(rowIds, visibleIds));
  const rowById = useMemo(() => new Map(rows.map((row) => [row.id, row])), [rows]);
  const latestIndex = useLatest(index);
  const decorations = useMemo(() => new CellDecorations(), []);

  // Presentation state --------------------------------------------------------------------------
  const [selectionState, setSelectionState] = useState({ signature, keys: EMPTY_SELECTION });
  let selection = selectionState.keys;
  if (selectionState.signature !== signature) {
    // Dropped for good: the same rows coming back (a filter cleared) must not bring it back.
    selection = EMPTY_SELECTION;
    if (selectionState.keys.size > 0) setSelectionState({ signature, keys: EMPTY_SELECTION });
  }
  const latestSelection = useLatest(selection);
  const [fillDrag, setFillDrag] = useState<FillDrag | null>(null);

  const latestSignature = useLatest(signature);
  const replaceSelection = useCallback(
    (keys: ReadonlySet<string>) => setSelectionState({ signature: latestSignature.current, keys }),
    [latestSignature],
  );

  // Interactions, each in its own hook beside this component.
  const { editingKey, setEditingKey, editingContext, finishEditing } = useCellEditing({
    container,
    latestIndex,
    decorations,
    replaceSelection,
  });
  const startResize = useColumnResize({ layout, updateLayout, columnById, finishEditing });
  const { headerDrag, startHeaderDrag, clickEndsDrag } = useHeaderDrag(container, updateLayout);
  const latestFilterValues = useLatest(props.filterValues);
  const { menu, setMenu, closeMenu, filter, openFilter, closeFilter } = useColumnMenu(latestFilterValues);
  const bounds = useMemo(() => selectionBounds(index, selection), [index, selection]);
  const { feedback, setFeedback, copySelection, runFill, pasteInto } = useGridClipboard({
    latest,
    index,
    selection,
    bounds,
    rows,
    visibleColumns,
    rowIds,
    visibleIds,
  });

  const gesture = useMemo(
    () =>
      createSelectionGesture({
        container: () => container.current,
        index: () => latestIndex.current,
        selection: () => latestSelection.current,
        setSelection: replaceSelection,
        setFillDrag,
        fill: (source, target) => void runFill(source, target),
      }),
    // One gesture for the grid's life: everything that changes is read through the latest refs.
    [latestIndex, latestSelection, replaceSelection, runFill],
  );
  useEffect(() => () => gesture.end(), [gesture]);

  // A new row list or column arrangement invalidates positions: the selection (already dropped
  // through its signature), the anchor and any running gesture go.
  useEffect(() => {
    gesture.end();
    gesture.clearAnchor();
  }, [signature, gesture]);

  const firstLayout = useRef(layoutIdentity);
  useEffect(() => {
    if (firstLayout.current === layoutIdentity) return;
    firstLayout.current = layoutIdentity;
    setEditingKey(null);
    setFeedback(null);
  }, [layoutIdentity, setEditingKey, setFeedback]);

  useEffect(() => {
    latest.current.onSelectionChange?.(selection);
  }, [latest, selection]);


  // Every row lays its cells out on these tracks, one template for the whole table: a resize
  // changes one value, and no cell carries a width of its own.
  const trackWidths = [
    ...(props.rowNumber ? [ROW_NUMBER_WIDTH] : []),
    ...(props.checkbox ? [CHECKBOX_WIDTH] : []),
    ...visibleColumns.map((column) => columnWidth(layout, column.id, column.width)),
    ...(props.actions ? [props.actionsWidth ?? ACTIONS_WIDTH] : []),
  ];
  const contentWidth = trackWidths.reduce((sum, width) => sum + width, 0);

  // Keys and paste ------------------------------------------------------------------------------
  // React hands the container events from layers that its cells' content drew elsewhere on the
  // page (portals); those presses, keys and pastes belong to that layer, not to the grid.
  const fromInside = (event: SyntheticEvent) => event.target instanceof Node && event.currentTarget.contains(event.target);

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    if (!fromInside(event) || editingKey !== null) return;
    pasteInto(event);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!fromInside(event) || editingKey !== null) return;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "c") {
      event.preventDefault();
      void copySelection();
    } else if (event.key === "Escape") {
      replaceSelection(new Set());
    }
  };

  const showFillHandle =
    !!props.onFill &&
    !!bounds?.rectangular &&
    visibleColumns.slice(bounds.rect.minColumn, bounds.rect.maxColumn + 1).some((column) => column.fillable);

  // Pointer presses -----------------------------------------------------------------------------
  /** Returns whether the press stops here (a selection press) instead of going on to the container. */
  const onCellPress = (event: ReactPointerEvent, cell: HTMLElement): boolean => {
    const rowId = cell.getAttribute("data-grid-row") ?? "";
    const columnId = cell.getAttribute("data-grid-column") ?? "";
    if (editingKey === cellKey(rowId, columnId)) return false;
    setFeedback(null);
    dismissTemporaryOverlays("cell-pointerdown");
    finishEditing();
    const row = rowById.get(rowId);
    const column = columnById.get(columnId);
    if (row && column) props.onCellClick?.(row, column);
    if (event.button !== 0) return false;
    event.preventDefault();
    event.stopPropagation();
    const row_ = index.rowIndex.get(rowId);
    const column_ = index.columnIndex.get(columnId);
    if (row_ === undefined || column_ === undefined) return true;
    container.current?.focus({ preventScroll: true });
    gesture.press(event, { row: row_, column: column_ }, "select");
    return true;
  };

  const onFillHandlePress = (event: ReactPointerEvent, cell: HTMLElement) => {
    event.preventDefault();
    event.stopPropagation();
    const row = index.rowIndex.get(cell.getAttribute("data-grid-row") ?? "");
    const column = index.columnIndex.get(cell.getAttribute("data-grid-column") ?? "");
    if (row === undefined || column === undefined) return;
    gesture.press(event, { row, column }, "fill");
  };

  /** The body cell an event's target belongs to; the editor's layer and the handle belong to theirs. */
  const cellOfTarget = (target: Element): HTMLElement | null => {
    const cell = target.closest<HTMLElement>("td[data-grid-row]");
    if (cell) return cell;
    let key: string | null = null;
    if (editingKey !== null && editorLayer.current?.contains(target)) key = editingKey;
    else if (handleKey !== null && fillHandle.current?.contains(target)) key = handleKey;
    const owner = key === null ? undefined : decorations.cellOf(key);
    return owner instanceof HTMLElement ? owner : null;
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!fromInside(event)) return;
    const target = event.target as Element;
    const cell = cellOfTarget(target);
    // Only the primary button drags the handle; other presses on it are presses on its cell.
    if (cell && event.button === 0 && target.closest(".grid-fill-handle")) return onFillHandlePress(event, cell);
    const header = cell ? null : target.closest<HTMLElement>("th[data-grid-column]");
    const columnId = header?.getAttribute("data-grid-column");
    if (cell) {
      if (onCellPress(event, cell)) return;
    } else if (header && columnId) {
      if (target.closest(".column-resizer")) return startResize(event, columnId);
      finishEditing();
      if (event.button === 0) {
        dismissTemporaryOverlays("header-pointerdown");
        startHeaderDrag(event, columnId);
      }
    }
    dismissTemporaryOverlays("grid-pointerdown");
    if (event.target === event.currentTarget) setFeedback(null);
  };

  // A cell's tooltip is its text, written when the pointer comes over it: titles written ahead
  // for every cell of a thousand rows cost the first drawing much of its time.
  const onPointerOver = (event: ReactPointerEvent<HTMLDivElement>) => {
    const display = (event.target as Element).closest?.(".grid-cell-display");
    const cell = display?.closest("td[data-grid-row]");
    if (!(display instanceof HTMLElement) || !cell) return;
    const row = rowById.get(cell.getAttribute("data-grid-row") ?? "");
    const column = columnById.get(cell.getAttribute("data-grid-column") ?? "");
    if (!row || !column) return;
    const text = column.value(row);
    if (display.title !== text) display.title = text;
  };

  const onHeaderClick = useCallback(
    (event: MouseEvent, columnId: string) => {
      if (clickEndsDrag(event.timeStamp)) return;
      const current = latestIndex.current;
      const column = current.columnIndex.get(columnId);
      if (column === undefined) return;
      const maxRow = current.rowIds.length - 1;
      replaceSelection(rectSelection(current, { minRow: 0, maxRow, minColumn: column, maxColumn: column }));
      container.current?.focus({ preventScroll: true });
    },
    [clickEndsDrag, latestIndex, replaceSelection],
  );

  const onDoubleClick = (event: MouseEvent) => {
    const cell = cellOfTarget(event.target as Element);
    if (!cell) return;
    const rowId = cell.getAttribute("data-grid-row") ?? "";
    const columnId = cell.getAttribute("data-grid-column") ?? "";
    if (!columnById.get(columnId)?.editor || !rowById.has(rowId)) return;
    setEditingKey(cellKey(rowId, columnId));
  };

  const onContextMenu = (event: MouseEvent) => {
    const target = event.target as Element;
    const cell = cellOfTarget(target);
    const header = cell ? null : target.closest<HTMLElement>("th[data-grid-column]");
    const columnId = (cell ?? header)?.getAttribute("data-grid-column");
    if (!columnId) return;
    event.preventDefault();
    const rowId = cell?.getAttribute("data-grid-row") ?? undefined;
    setMenu({
      x: event.clientX,
      y: event.clientY,
      column: columnId,
      rowId,
      inSelection: rowId !== undefined && selection.has(cellKey(rowId, columnId)),
    });
    props.onContextMenu?.(event, rowId, columnId);
  };

  // Column menu ---------------------------------------------------------------------------------
  const menuRequestOperations = (anchor: string) => ({
    revealColumn: (id: string, side: "left" | "right" = "right") => updateLayout((current) => revealColumn(current, id, anchor, side)),
    hideColumn: (id: string) => updateLayout((current) => hideColumn(current, id)),
    isHidden: (id: string) => layout.hidden.includes(id),
  });

  const renderMenu = () => {
    if (!menu) return null;
    const definition = columnById.get(menu.column);
    const operations = menuRequestOperations(menu.column);
    const items =
      props.contextMenuItems?.({
        column: menu.column,
        rowId: menu.rowId,
        selectedRowIds: selectedRowIds(index, selection),
        selectedCells: selection.size,
        inSelection: menu.inSelection,
        ...operations,
      }) ?? [];
    return (
      <ColumnMenu
        key={`${menu.x},${menu.y},${menu.column},${menu.rowId ?? ""}`}
        x={menu.x}
        y={menu.y}
        columnLabel={definition?.label ?? menu.column}
        sortable={!!definition?.sortable}
        canHide={visibleColumns.length > 1}
        hasCustomWidths={Object.keys(layout.widths).length > 0}
        hiddenColumns={hiddenColumns.map((column) => ({ id: column.id, label: column.label }))}
        items={items}
        onSort={(direction) => props.onSort?.(menu.column, direction)}
        onFilter={() => openFilter(menu.column)}
        onHide={() => operations.hideColumn(menu.column)}
        onResetWidth={() => updateLayout((current) => withoutWidth(current, menu.column))}
        onResetAllWidths={() => updateLayout(withoutWidths)}
        onReveal={(id, side) => operations.revealColumn(id, side)}
        onShowAll={() => updateLayout(showAllColumns)}
        onClose={closeMenu}
      />
    );
  };

  // Drawing -------------------------------------------------------------------------------------
  const summary = useMemo(() => {
    const texts: string[] = [];
    const rect = knownRectangle(index, selection);
    if (rect) {
      // Row by row, left to right: the order the rectangle's keys were added in.
      for (let row = rect.minRow; row <= rect.maxRow; row += 1) {
        for (let column = rect.minColumn; column <= rect.maxColumn; column += 1) texts.push(visibleColumns[column].value(rows[row]));
      }
      return summarizeTexts(texts);
    }
    for (const key of selection) {
      const parts = splitCellKey(key);
      const row = parts && rowById.get(parts.rowId);
      const column = parts && index.columnIndex.has(parts.columnId) ? columnById.get(parts.columnId) : undefined;
      texts.push(row && column ? column.value(row) : "");
    }
    return summarizeTexts(texts);
  }, [selection, rows, rowById, visibleColumns, columnById, index]);

  decorations.update(selection, feedback);
  useLayoutEffect(() => decorations.apply(), [decorations, selection, feedback]);

  // The fill handle sits at the bottom right of the selection's last cell.
  const handleKey =
    showFillHandle && bounds ? cellKey(index.rowIds[bounds.rect.maxRow], index.columnIds[bounds.rect.maxColumn]) : null;
  const onCheck = useCallback((row: R, value: boolean) => latest.current.onCheck?.(row, value), [latest]);
  const allChecked = rows.length > 0 && !!props.checked && rows.every((row) => props.checked!(row));

  // The body is drawn again only when something its rows show changes; a new selection or copy
  // mark alone changes the cells' classes (CellDecorations) and the handle's place, and leaves a
  // thousand rows alone.
  const rowNumber = !!props.rowNumber;
  const checkbox = !!props.checkbox;
  const { checked, actions, rowClassName, cellClassName, cellOverlay, rowInputs } = props;
  const shared = useMemo(
    () => ({
      columns: visibleColumns,
      columnIds: arrangement,
      decorations,
      rowNumber,
      checkbox,
      onCheck,
      actions,
      rowClassName,
      cellClassName,
      cellOverlay,
    }),
    [visibleColumns, arrangement, decorations, rowNumber, checkbox, onCheck, actions, rowClassName, cellClassName, cellOverlay],
  );
  // The rows in view are drawn first; the others a frame later (GridRowBlocks).
  const drawing = useMemo(() => ({ rows, shared, checked, rowInputs }), [rows, shared, checked, rowInputs]);
  const drawn = useDeferredValue(drawing, { ...drawing, rows: NO_ROWS });
  const [blocksInView] = useState(() => new BlocksInView());
  const { blocks: body, stale: staleBlocks } = useMemo(
    () => gridRowBlocks(drawing, drawn, blocksInView),
    [drawing, drawn, blocksInView],
  );
  useLayoutEffect(() => blocksInView.markStale(staleBlocks), [blocksInView, staleBlocks]);

  // The header is drawn again only when what it shows changes, not on every selection.
  const { sortBy, sortDirection } = props;
  const onCheckAll = useCallback((value: boolean) => latest.current.onCheckAll?.(value), [latest]);
  const head = useMemo(() => {
    const headerClass = (columnId: string) => {
      const classes = [`column-${columnId}`];
      if (headerDrag?.source === columnId) classes.push("drag-source");
      if (headerDrag?.target === columnId) classes.push(headerDrag.side === "before" ? "drop-before" : "drop-after");
      return classes.join(" ");
    };
    const sortArrow = (columnId: string) => (sortBy === columnId ? (sortDirection === "asc" ? " ↑" : " ↓") : "");
    return (
      <thead role="rowgroup">
        <tr role="row">
          {rowNumber ? (
            <th className="row-number" role="columnheader">
              序号
            </th>
          ) : null}
          {checkbox ? (
            <th className="check-cell" role="columnheader">
              <input
                type="checkbox"
                aria-label="全选"
                checked={allChecked}
                onChange={(event) => onCheckAll(event.target.checked)}
              />
            </th>
          ) : null}
          {visibleColumns.map((column) => (
            <th key={column.id} className={headerClass(column.id)} role="columnheader" data-grid-column={column.id}>
              <button type="button" className="column-header-button" onClick={(event) => onHeaderClick(event, column.id)}>
                {column.label}
                {sortArrow(column.id)}
              </button>
              <span className="column-resizer" aria-hidden="true" />
            </th>
          ))}
        </tr>
      </thead>
    );
  }, [rowNumber, checkbox, allChecked, onCheckAll, visibleColumns, headerDrag, sortBy, sortDirection, onHeaderClick]);

  // The editor and the fill handle are layers over their cells, placed after every drawing while
  // they show; the tds stay as they are, so an edit or a selection never lays out the table again.
  const editingCell = editingKey ? splitCellKey(editingKey) : null;
  const editedRow = editingCell ? rowById.get(editingCell.rowId) : undefined;
  const editedColumn =
    editingCell && index.columnIndex.has(editingCell.columnId) ? columnById.get(editingCell.columnId) : undefined;
  const editor =
    editingKey && editedRow && editedColumn?.editor ? editedColumn.editor(editedRow, editingContext(editingKey)) : null;
  // The sticky row numbers cannot rise above the layers out of their rows, so the layers are cut
  // off at the row numbers' right edge wherever the grid is scrolled sideways.
  const clipLayers = (scrollLeft: number) =>
    layers.current?.style.setProperty("--grid-layers-left", `${rowNumber ? scrollLeft + ROW_NUMBER_WIDTH : 0}px`);
  useLayoutEffect(() => {
    const box = container.current;
    if (!box) return;
    const edited = editingKey ? decorations.cellOf(editingKey) : undefined;
    const editedLayer = editorLayer.current;
    // The commit then changes the text without laying out the table.
    if (editedLayer && edited) holdCellSize(edited);
    const handled = handleKey ? decorations.cellOf(handleKey) : undefined;
    const handleLayer = fillHandle.current;
    // Everything is read before anything is written, so the table is laid out at most once.
    const editorBox = editedLayer && edited instanceof HTMLElement ? paddingBox(box, edited) : null;
    const handleBox = handleLayer && handled instanceof HTMLElement ? paddingBox(box, handled) : null;
    // Read only while a layer shows, when the table has been laid out for it already.
    if (editorBox || handleBox) clipLayers(box.scrollLeft);
    if (editorBox) {
      editedLayer!.style.left = `${editorBox.left}px`;
      editedLayer!.style.top = `${editorBox.top}px`;
      editedLayer!.style.width = `${editorBox.width}px`;
      editedLayer!.style.height = `${editorBox.height}px`;
    }
    if (handleBox) {
      handleLayer!.style.left = `${handleBox.left + handleBox.width}px`;
      handleLayer!.style.top = `${handleBox.top + handleBox.height}px`;
    }
  });

  const preview = fillDrag ? fillPreviewPosition(fillDrag.x, fillDrag.y, window.innerWidth, window.innerHeight) : null;

  return (
    <>
      <div
        ref={container}
        className="data-table-wrap spreadsheet-grid"
        tabIndex={0}
        onPointerDown={onPointerDown}
        onPointerOver={onPointerOver}
        onDoubleClick={onDoubleClick}
        onContextMenu={onContextMenu}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onScroll={(event) => {
          const box = event.currentTarget;
          // The row numbers stick only while the grid is scrolled sideways (grid.css says why).
          box.classList.toggle(SCROLLED_SIDEWAYS_CLASS, box.scrollLeft > 0);
          clipLayers(box.scrollLeft);
          dismissTemporaryOverlays("grid-scroll");
        }}
      >
        {rows.length === 0 ? (
          props.empty
        ) : (
          // The filler, a last track without a width, takes the room the columns leave, so the table
          // fills the container without measuring it (measuring would lay out every cell twice).
          <table
            className="data-table excel-table contained-rows"
            role="table"
            style={{ width: `max(${contentWidth}px, 100%)`, ...tracksStyle(trackWidths) }}
          >
            {head}
            {body}
          </table>
        )}
        <div ref={layers} className="grid-layers">
          <div className="grid-layers-origin">
            {editor ? (
              <div key={editingKey} ref={editorLayer} className="grid-editing">
                {editor}
              </div>
            ) : null}
            {handleKey ? <span ref={fillHandle} className="grid-fill-handle" aria-hidden="true" data-fill-cell={handleKey} /> : null}
          </div>
        </div>
      </div>
      <GridStatusBar
        summary={summary}
        onCopySelection={() => void copySelection()}
        onUndo={props.onUndo}
        onRedo={props.onRedo}
        canUndo={props.canUndo}
        canRedo={props.canRedo}
        statusMessage={props.statusMessage}
        statusExtra={props.statusExtra}
      />
      {fillDrag && preview ? (
        <div className="grid-drag-preview" role="status" style={{ position: "fixed", left: preview.left, top: preview.top }}>
          {props.fillPreviewLabel?.(fillDrag.source, fillDrag.target) || "拖到目标单元格填充"}
        </div>
      ) : null}
      {renderMenu()}
      <Modal open={filter !== null} title="字段筛选" onClose={closeFilter}>
        {filter ? (
          <ColumnFilterPanel
            key={filter.column}
            label={columnById.get(filter.column)?.label ?? filter.column}
            values={filter.values}
            selected={props.activeFilter?.(filter.column) ?? undefined}
            onApply={(values) => {
              props.onApplyFilter?.(filter.column, values);
              closeFilter();
            }}
            onClear={() => {
              props.onClearFilter?.(filter.column);
              closeFilter();
            }}
            onClose={closeFilter}
          />
        ) : null}
      </Modal>
    </>
  );
}

