// The body's rows in blocks of consecutive rows, one row group each. A block out of view is skipped
// whole by the browser, its rows not even visited when the page is hit tested or checked for what
// came into view, and a block whose rows draw as before is not drawn again: an edit draws one
// block instead of visiting every row of a long table. Blocks are by position, so a row that moves
// to another block (a sort, a deletion above it) is written into a slot of that block (rowSlots)
// rather than moved.
import { memo, type CSSProperties, type ReactNode, useMemo, useRef } from "react";
import { GridBodyRow, type GridBodyRowProps, sameDrawingProps, sameInputs } from "./GridRows";
import { assignSlots } from "./rowSlots";
import type { GridRow } from "./types";

/** Rows per block: few enough to draw one block quickly, many enough to keep the blocks few. */
export const BLOCK_ROWS = 64;

/** What every row of the body shares: a row's properties but its own. */
export type SharedRowProps<R extends GridRow> = Omit<GridBodyRowProps<R>, "row" | "position" | "isChecked" | "inputs">;

interface GridRowBlockProps<R extends GridRow> {
  /** All of the body's rows; the block draws `count` of them from `first`. */
  rows: readonly R[];
  first: number;
  count: number;
  /** Each row's check, by position, when the grid has check boxes. */
  checks: readonly boolean[] | null;
  /** The host's inputs of each row, by position, when the host names them. */
  inputs: readonly (readonly unknown[])[] | null;
  shared: SharedRowProps<R>;
}

function sameBlockDrawing<R extends GridRow>(before: GridRowBlockProps<R>, after: GridRowBlockProps<R>): boolean {
  const { first, count } = after;
  if (before.first !== first || before.count !== count) return false;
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

function GridRowBlockImpl<R extends GridRow>({ rows, first, count, checks, inputs, shared }: GridRowBlockProps<R>) {
  const shown = rows.slice(first, first + count);
  const slots = useBlockSlots(rows, first, count);
  // Until it has been drawn once, a block out of view holds the room of its rows at the row height.
  const style = { "--block-rows": count } as CSSProperties;
  return (
    <tbody role="rowgroup" className="row-block" style={style}>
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

/** The body's blocks for `rows`. */
export function gridRowBlocks<R extends GridRow>(
  rows: readonly R[],
  shared: SharedRowProps<R>,
  checked: ((row: R) => boolean) | undefined,
  rowInputs: ((row: R) => readonly unknown[]) | undefined,
): ReactNode[] {
  const checks = checked ? rows.map((row) => checked(row)) : null;
  const inputs = rowInputs ? rows.map((row) => rowInputs(row)) : null;
  const blocks: ReactNode[] = [];
  for (let first = 0; first < rows.length; first += BLOCK_ROWS) {
    blocks.push(
      <GridRowBlock
        key={first}
        rows={rows}
        first={first}
        count={Math.min(BLOCK_ROWS, rows.length - first)}
        checks={checks}
        inputs={inputs}
        shared={shared}
      />,
    );
  }
  return blocks;
}
