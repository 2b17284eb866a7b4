// The column menu (opened on a header or cell by the context menu) and the value-filter dialog it
// opens. The filter's values may arrive later; an answer for a dialog closed or replaced since is
// dropped, and a failure leaves the dialog usable with an empty list.
import { useCallback, useRef, useState } from "react";
import type { FilterValue } from "./filterValues";

export interface MenuState {
  x: number;
  y: number;
  column: string;
  rowId?: string;
  inSelection: boolean;
}

export interface FilterState {
  column: string;
  values: ReadonlyArray<FilterValue | string>;
}

type FilterValues = (
  columnId: string,
) => ReadonlyArray<FilterValue | string> | Promise<ReadonlyArray<FilterValue | string>>;

export function useColumnMenu(latestFilterValues: { readonly current: FilterValues | undefined }) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [filter, setFilter] = useState<FilterState | null>(null);
  const filterRequest = useRef(0);

  const closeMenu = useCallback(() => setMenu(null), []);

  const openFilter = useCallback(
    (column: string) => {
      const request = ++filterRequest.current;
      setFilter({ column, values: [] });
      Promise.resolve()
        .then(() => latestFilterValues.current?.(column) ?? [])
        .then(
          (values) => {
            if (filterRequest.current === request) setFilter({ column, values });
          },
          () => undefined, // The dialog stays usable with an empty list.
        );
    },
    [latestFilterValues],
  );

  const closeFilter = useCallback(() => {
    filterRequest.current += 1;
    setFilter(null);
  }, []);

  return { menu, setMenu, closeMenu, filter, openFilter, closeFilter };
}
