// What the order center reads for its view: the listed page with its totals, the fulfilment
// counts, the statistics and today's waybill counts on the statistics tab, and the filter row's
// choices (SKUs, filter options, couriers), with the banner's error that these reads share.

import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch } from "react";
import { describeError } from "../lib/errors";
import { shownColumnValue, type WaybillValueLabels } from "./columnValues";
import { viewCount } from "./fulfilmentViews";
import { latestLoader } from "./latestLoader";
import * as commands from "./orderCenterCommands";
import type { FormalOrderPage, FormalOrderStats, FulfilmentCounts, TodayWaybillMetrics } from "./orderCenterCommands";
import type { OrderCenterAction, OrderCenterView } from "./orderCenterStore";
import type { OrderRow } from "./orderColumns";
import { NO_OPTIONS, type FilterOptions, type SkuChoice } from "./OrderFilterRow";
import { loadKey, pageToMoveBackTo, requestFilter, withoutColumnFilter, type OrderFilter } from "./orderFilter";

export interface ListResult extends Omit<FormalOrderPage, "items"> {
  items: OrderRow[];
}

const EMPTY_RESULT: ListResult = {
  items: [],
  total: 0,
  totalUnits: 0,
  exportedCount: 0,
  notExportedCount: 0,
  failedCount: 0,
  problemCount: 0,
  customerCount: 0,
  operatorCount: 0,
  hasMore: false,
  page: 1,
  pageSize: 100,
};

const PRINTING_REFRESH_MS = 60_000;

function localMidnight(): number {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}

function skuChoice(sku: object, skuText: (sku: object) => string): SkuChoice | null {
  const { id, enabled } = sku as { id?: unknown; enabled?: unknown };
  if (typeof id !== "string" || !id) return null;
  const label = skuText(sku) || id;
  return { id, label: enabled === false ? `${label}（停用）` : label };
}

// A failed read beside the list stays in the banner when the list answer comes in.
export function readFailure(
  clearsOnLoad: { current: boolean },
  setError: (message: string) => void,
  live: () => boolean,
) {
  return (failure: unknown) => {
    if (!live()) return;
    clearsOnLoad.current = false;
    setError(describeError(failure));
  };
}

export interface OrderCenterDataInputs {
  view: OrderCenterView;
  dispatch: Dispatch<OrderCenterAction>;
  reload: () => void;
  // A change reloads everything.
  refreshKey: number;
  // Every order that comes back passes through it.
  mapOrder: (order: unknown) => OrderRow;
  skuText: (sku: object) => string;
  waybillLabels: WaybillValueLabels;
}

export function useOrderCenterData({
  view,
  dispatch,
  reload,
  refreshKey,
  mapOrder,
  skuText,
  waybillLabels,
}: OrderCenterDataInputs) {
  const { tab, filter, preset, custom, refresh } = view;
  const [stats, setStats] = useState<FormalOrderStats | null>(null);
  const [today, setToday] = useState<TodayWaybillMetrics | null>(null);
  const [result, setResult] = useState<ListResult>(EMPTY_RESULT);
  const [counts, setCounts] = useState<FulfilmentCounts | null>(null);
  const [loading, setLoading] = useState(true);
  // The first list answer has come in: the filter row's choices are read after it, off its way.
  const [listed, setListed] = useState(false);
  const [error, setError] = useState("");
  // A list answer clears the banner only of what was shown before that list was asked for, so an
  // error that comes in while it loads (options, an operation) stays in view.
  const loadClearsError = useRef(false);
  const showError = useCallback((message: string) => {
    loadClearsError.current = false;
    setError(message);
  }, []);
  const [skus, setSkus] = useState<readonly object[]>([]);
  const [options, setOptions] = useState<FilterOptions>(NO_OPTIONS);
  const [courierCodes, setCourierCodes] = useState<readonly string[]>([]);
  const mapper = useRef(mapOrder);
  mapper.current = mapOrder;

  const loader = useMemo(
    () =>
      latestLoader(
        async ({ sent, withStats }: { sent: OrderFilter; withStats: boolean }, isLatest) => {
          // The counts take as long as the list: the rows show without waiting for them.
          commands
            .fulfilmentCounts(sent)
            .then(
              (fulfilment) => isLatest() && setCounts(fulfilment),
              readFailure(loadClearsError, setError, isLatest),
            );
          const [page, statistics, metrics] = await Promise.all([
            commands.listOrders(sent),
            withStats ? commands.orderStats(sent) : null,
            // Today's counts are extra: without them the statistics still show, with no error.
            withStats ? commands.todayMetrics(localMidnight()).catch(() => null) : null,
          ]);
          const items = page.items.map((order) => mapper.current(order));
          return { list: { ...page, items }, statistics, metrics };
        },
        {
          onStart: () => {
            loadClearsError.current = true;
            setLoading(true);
          },
          onResult: ({ list, statistics, metrics }) => {
            setLoading(false);
            setListed(true);
            if (loadClearsError.current) setError("");
            const back = pageToMoveBackTo(list.total, list.pageSize, list.page);
            if (back !== null) dispatch({ type: "turnPage", page: back });
            setResult(list);
            setStats(statistics);
            setToday(metrics);
          },
          onError: (failure) => {
            setLoading(false);
            setListed(true);
            setError(describeError(failure));
          },
        },
      ),
    [dispatch],
  );
  useEffect(() => () => loader.cancel(), [loader]);

  const key = loadKey(filter, preset, custom, new Date());
  useEffect(() => {
    loader.request({ sent: requestFilter(filter, preset, custom, new Date()), withStats: tab === "stats" });
    // The key holds everything the request is built from.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refresh, refreshKey, tab, loader]);

  // What the filter row chooses from: the SKUs, the filter options and the couriers orders carry.
  // The SKUs name the grid's matches and come at once; the options read every order, so they
  // wait for the first list.
  useEffect(() => {
    let current = true;
    const failed = readFailure(loadClearsError, setError, () => current);
    commands
      .listSkus()
      .then((list) => current && setSkus(list))
      .catch(failed);
    return () => {
      current = false;
    };
  }, [refresh, refreshKey]);
  useEffect(() => {
    if (!listed) return undefined;
    let current = true;
    const failed = readFailure(loadClearsError, setError, () => current);
    commands
      .filterOptions()
      .then((answer) => current && setOptions(answer))
      .catch(failed);
    commands
      .distinctValues({}, "waybill_cp_code")
      .then((values) => current && setCourierCodes(values.map((entry) => entry.value).filter(Boolean)))
      .catch(failed);
    return () => {
      current = false;
    };
  }, [refresh, refreshKey, listed]);
  // Orders being printed change state without this page: it looks again every minute meanwhile.
  const printing = counts !== null && viewCount(counts, "printing") > 0;
  useEffect(() => {
    if (!printing) return;
    const timer = setInterval(reload, PRINTING_REFRESH_MS);
    return () => clearInterval(timer);
  }, [printing, reload]);

  const skuChoices = useMemo(
    () => skus.map((sku) => skuChoice(sku, skuText)).filter((choice): choice is SkuChoice => choice !== null),
    [skus, skuText],
  );

  // The values of one column under the filter less that column's own.
  const columnValues = async (column: string) => {
    const values = await commands.distinctValues(
      requestFilter(withoutColumnFilter(filter, column), preset, custom, new Date()),
      column,
    );
    return values.map((entry) => ({ value: shownColumnValue(column, entry.value, waybillLabels), count: entry.count }));
  };

  return {
    key,
    result,
    counts,
    stats,
    today,
    loading,
    error,
    showError,
    skus,
    skuChoices,
    options,
    courierCodes,
    columnValues,
  };
}
