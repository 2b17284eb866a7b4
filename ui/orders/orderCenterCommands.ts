// The order center's reads and writes of the back end. The page's views call these, never the
// bridge; orders come back as the back end stores them and the page maps them itself.

import { invokeCommand, revealInFileManager } from "../lib/bridge";
import type { FormalOrderPage, FormalOrderStats, FulfilmentCounts, TodayWaybillMetrics } from "../lib/commands";
import type { FilterOptions } from "./OrderFilterRow";
import { NO_OPTIONS } from "./OrderFilterRow";

export type { FormalOrderPage, FormalOrderStats, FulfilmentCounts, TodayWaybillMetrics };

export const listOrders = (filter: object): Promise<FormalOrderPage> =>
  invokeCommand("data_center_list_records", { filter });

export const fulfilmentCounts = (filter: object): Promise<FulfilmentCounts> =>
  invokeCommand("data_center_fulfillment_counts", { filter });

export const orderStats = (filter: object): Promise<FormalOrderStats> => invokeCommand("data_center_stats", { filter });

// Today's waybill counts from local midnight on.
export const todayMetrics = (dayStartMs: number): Promise<TodayWaybillMetrics> =>
  invokeCommand("shipping_local_today_metrics", { dayStartMs });

export const listSkus = (): Promise<readonly object[]> => invokeCommand("warehouse_list_skus");

export const filterOptions = async (): Promise<FilterOptions> =>
  ({ ...NO_OPTIONS, ...(await invokeCommand("data_center_options")) }) as FilterOptions;

export const distinctValues = (filter: object, column: string) =>
  invokeCommand("data_center_distinct_values", { filter, column, search: "" });

// The orders read whole, their first-saved record included.
export const wholeOrders = (ids: readonly string[]): Promise<readonly object[]> =>
  invokeCommand("data_center_selected", { ids: [...ids] });

export const allOrders = (filter: object): Promise<readonly object[]> =>
  invokeCommand("data_center_all_records", { filter });

export const batchOrders = (batchId: string): Promise<readonly object[]> =>
  invokeCommand("data_center_get_batch", { batchId });

export const deleteOrders = async (ids: readonly string[]): Promise<void> => {
  await invokeCommand("data_center_delete_records", { ids: [...ids] });
};

export const revealFile = (path: string): Promise<void> => revealInFileManager(path);
