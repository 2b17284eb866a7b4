// The body's rows in blocks of consecutive rows, one row group each. A block out of view is skipped
// whole by the browser, its rows not even visited when the page is hit tested or checked for what
// came into view, and a block whose rows draw as before is not drawn again: an edit draws one
// block instead of visiting every row of a long table. Blocks are by position, so a row that moves
// to another block (a sort, a deletion above it) is written into a slot of that block (rowSlots)
// rather than moved.
//
// New rows are drawn in view first: the blocks near the view take them at once, and the others
// keep the rows they drew (or their room, on a first drawing) until React draws them in the
// background, a frame later. A block that still shows rows that are no longer the grid's is inert,
// so no pointer or key reaches rows its positions no longer name.
import { memo, type CSSProperties, type ReactNode, useCallback, useMemo, useRef } from "react";
import { GridBodyRow, type GridBodyRowProps, sameDrawingProps, sameInputs } from "./GridRows";
import { assignSlots } from "./rowSlots";
import type { GridRow } from "./types";

/** Rows per block: few enough to draw one block quickly, many enough to keep the blocks few. */
export const BLOCK_ROWS = 32;

/** What every row of the body shares: a row's properties but its own. */
export type SharedRowProps<R extends GridRow> = Omit<GridBodyRowProps<R>, "row" | "position" | "isChecked" | "inputs">;

/**
 * Which blocks are in or near the grid's view, by their first row, as the browser last said. The
 * first block counts as near always: a grid is first drawn, and a new page of rows shown, from
 * the top. Where the browser cannot say, every block counts as near.
 */
export class BlocksInView {
  private observer: IntersectionObserver | null = null;
  private readonly near = new Set<number>();
  /** Each drawn block's row group, with its first row. */
  private readonly firstOf = new Map<Element, number>();

  isNear(first: number): boolean {
    return first === 0 || typeof IntersectionObserver === "undefined" || this.near.has(first);
  }

  /**
   * Makes inert the blocks that show rows no longer the grid's, by first row, and the others not.
   * Set here rather than drawn, so that a block turning stale is not drawn again for it.
   */
  markStale(stale: readonly number[]) {
    const marked = new Set(stale);
    for (const [group, first] of this.firstOf) {
      const isStale = marked.has(first);
      if (group.hasAttribute("inert") === isStale) continue;
      group.toggleAttribute("inert", isStale);
      if (isStale) group.setAttribute("aria-busy", "true");
      else group.removeAttribute("aria-busy");
    }
  }

  /** Follows a block's row group while it is drawn; answers the function that stops. */
  follow(group: HTMLElement, first: number): () => void {
    this.firstOf.set(group, first);
    if (typeof IntersectionObserver === "undefined") return () => this.firstOf.delete(group);
    // The grid's own scroll box, so that its neighbouring blocks count as near too.
    this.observer ??= new IntersectionObserver((entries) => this.seen(entries), {
      root: group.closest(".data-table-wrap"),
      rootMargin: "100% 0px",
    });
    this.observer.observe(group);
    return () => {
      this.firstOf.delete(group);
      this.observer?.unobserve(group);
      this.near.delete(first);
    };
  }

  private seen(entries: IntersectionObserverEntry[]) {
    for (const entry of entries) {
      const first = this.firstOf.get(entry.target);
      if (first === undefined) continue;
      if (entry.isIntersecting) this.near.add(first);
      else this.near.delete(first);
    }
  }
}

interface GridRowBlockProps<R extends GridRow> {
  /** The rows the block draws from: the grid's, or those it drew before while it is stale. */
  rows: readonly R[];
  first: number;
  count: number;
  /** The grid's rows in the block: the room it holds while it draws fewer. */
  room: number;
  /** Each row's check, by position in `rows`, when the grid has check boxes. */
  checks: readonly boolean[] | null;
  /** The host's inputs of each row, by position in `rows`, when the host names them. */
  inputs: readonly (readonly unknown[])[] | null;
  shared: SharedRowProps<R>;
  view: BlocksInView;
}

function sameBlockDrawing<R extends GridRow>(before: GridRowBlockProps<R>, after: GridRowBlockProps<R>): boolean {
  const { first, count } = after;
  if (before.first !== first || before.count !== count || before.room !== after.room) return false;
  if ((before.checks === null) !== (after.checks === null) || (before.inputs === null) !== (after.inputs === null)) return false;
  const byInputs = after.inputs !== null;
  if (before.shared !== after.shared && !sameDrawingProps(before.shared, after.shared, byInputs)) return false;
  for (let at = first; at < first + count; at += 1) {
    if (before.rows[at] !== after.rows[at]) return false;
    if (after.checks && before.checks![at] !== after.checks[at]) return false;
    if (after.inputs && !sameInputs(before.inputs![at], after.inputs[at])) return false;
  }
  return true;
}

function GridRowBlockImpl<R extends GridRow>(props: GridRowBlockProps<R>) {
  const { rows, first, count, room, checks, inputs, shared, view } = props;
  const shown = rows.slice(first, first + count);
  const slots = useBlockSlots(rows, first, count);
  const follow = useCallback((group: HTMLElement | null) => (group ? view.follow(group, first) : undefined), [view, first]);
  // Until it has been drawn once, a block out of view holds the room of its rows at the row height;
  // a block that draws fewer rows than it will holds that room too.
  const style = { "--block-rows": room } as CSSProperties;
  if (count < room) style.minHeight = `calc(var(--grid-row-height, 39px) * ${room})`;
  return (
    <tbody role="rowgroup" className="row-block" style={style} ref={follow}>
      {shown.map((row, offset) => (
        <GridBodyRow
          key={`slot:${slots.get(row.id)}`}
          row={row}
          position={first + offset}
          {...shared}
          isChecked={checks ? checks[first + offset] : false}
          inputs={inputs ? inputs[first + offset] : undefined}
        />
      ))}
    </tbody>
  );
}

/** The slot of each row the block shows: a row keeps its slot while it stays in the block. */
function useBlockSlots(rows: readonly GridRow[], first: number, count: number): ReadonlyMap<string, number> {
  const shownSlots = useRef<ReadonlyMap<string, number>>(new Map());
  return useMemo(() => {
    shownSlots.current = assignSlots(
      shownSlots.current,
      rows.slice(first, first + count).map((row) => row.id),
    );
    return shownSlots.current;
  }, [rows, first, count]);
}

const GridRowBlock = memo(GridRowBlockImpl, sameBlockDrawing) as typeof GridRowBlockImpl;

function sameRows(rows: readonly GridRow[], drawn: readonly GridRow[], first: number, count: number): boolean {
  for (let at = first; at < first + count; at += 1) if (rows[at] !== drawn[at]) return false;
  return true;
}

/** Everything the body's rows are drawn from. */
export interface BodyDrawing<R extends GridRow> {
  rows: readonly R[];
  shared: SharedRowProps<R>;
  checked: ((row: R) => boolean) | undefined;
  rowInputs: ((row: R) => readonly unknown[]) | undefined;
}

/** Each row's check and host inputs, by position, for one drawing. */
interface RowMarks {
  checks: readonly boolean[] | null;
  inputs: readonly (readonly unknown[])[] | null;
}

const marksOfDrawing = new WeakMap<object, RowMarks>();

function marksOf<R extends GridRow>(drawing: BodyDrawing<R>): RowMarks {
  let marks = marksOfDrawing.get(drawing);
  if (!marks) {
    const { rows, checked, rowInputs } = drawing;
    marks = {
      checks: checked ? rows.map((row) => checked(row)) : null,
      inputs: rowInputs ? rows.map((row) => rowInputs(row)) : null,
    };
    marksOfDrawing.set(drawing, marks);
  }
  return marks;
}

/**
 * The body's blocks for `drawing`, and the blocks (by first row) still showing rows that are no
 * longer the grid's at their positions. `drawn` is what the blocks out of view draw for now: the
 * grid's drawing once React has caught up with it.
 */
export function gridRowBlocks<R extends GridRow>(
  drawing: BodyDrawing<R>,
  drawn: BodyDrawing<R>,
  view: BlocksInView,
): { blocks: ReactNode[]; stale: readonly number[] } {
  const { rows } = drawing;
  const blocks: ReactNode[] = [];
  const stale: number[] = [];
  for (let first = 0; first < rows.length; first += BLOCK_ROWS) {
    const room = Math.min(BLOCK_ROWS, rows.length - first);
    const source = drawn === drawing || view.isNear(first) ? drawing : drawn;
    if (!sameRows(rows, source.rows, first, room)) stale.push(first);
    const { checks, inputs } = marksOf(source);
    blocks.push(
      <GridRowBlock
        key={first}
        rows={source.rows}
        first={first}
        count={Math.min(room, Math.max(0, source.rows.length - first))}
        room={room}
        checks={checks}
        inputs={inputs}
        shared={source.shared}
        view={view}
      />,
    );
  }
  return { blocks, stale };
}
