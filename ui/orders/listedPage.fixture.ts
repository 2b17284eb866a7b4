// The answer of data_center_list_records for a page of test orders: every order counted as not
// exported, nothing failed or problematic.
export function listedPage<T>(
  items: readonly T[],
  total: number,
  place: { page?: number; pageSize?: number; hasMore?: boolean } = {},
) {
  return {
    items,
    total,
    totalUnits: total,
    exportedCount: 0,
    notExportedCount: total,
    failedCount: 0,
    problemCount: 0,
    customerCount: 0,
    operatorCount: 0,
    hasMore: place.hasMore ?? false,
    page: place.page ?? 1,
    pageSize: place.pageSize ?? 100,
  };
}
