import { useCallback, useEffect, useRef, useState } from "react";
import { writeStoredJson } from "../storage";
import { type ColumnLayout, loadColumnLayout, withoutWidths } from "./columnLayout";

interface LayoutState {
  identity: string;
  layoutKey: string;
  layout: ColumnLayout;
}

function load(identity: string, layoutKey: string, ids: readonly string[], migrateFrom?: string, defaultHidden?: readonly string[]): LayoutState {
  return { identity, layoutKey, layout: loadColumnLayout(layoutKey, ids, migrateFrom, defaultHidden) };
}

/**
 * The layout in use for a grid. A change of key, column ids, migration key or default hidden ids
 * loads the layout of what is now given; the layout and its key travel together, so a layout is
 * never written under another grid's key.
 */
export function useColumnLayout(
  layoutKey: string,
  columnIds: readonly string[],
  layoutMigrateFrom: string | undefined,
  defaultHiddenColumns: readonly string[] | undefined,
  resetWidthsToken: number | undefined,
) {
  const identity = JSON.stringify([layoutKey, columnIds, layoutMigrateFrom ?? null, defaultHiddenColumns ?? []]);
  const [state, setState] = useState(() => load(identity, layoutKey, columnIds, layoutMigrateFrom, defaultHiddenColumns));
  let current = state;
  if (state.identity !== identity) {
    current = load(identity, layoutKey, columnIds, layoutMigrateFrom, defaultHiddenColumns);
    setState(current);
  }

  useEffect(() => {
    try {
      writeStoredJson(current.layoutKey, current.layout);
    } catch {
      // Storage full or unavailable: the layout still holds for this run.
    }
  }, [current.layoutKey, current.layout]);

  const updateLayout = useCallback((change: (layout: ColumnLayout) => ColumnLayout) => {
    setState((previous) => {
      const layout = change(previous.layout);
      return layout === previous.layout ? previous : { ...previous, layout };
    });
  }, []);

  const lastToken = useRef(resetWidthsToken ?? 0);
  useEffect(() => {
    const token = resetWidthsToken ?? 0;
    if (token === lastToken.current) return;
    lastToken.current = token;
    if (token !== 0) updateLayout(withoutWidths);
  }, [resetWidthsToken, updateLayout]);

  return { layout: current.layout, layoutIdentity: current.identity, updateLayout };
}
