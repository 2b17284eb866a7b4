// The order list's pager: the total, the page size and the two page buttons. A comparison shows
// every duplicate at once, so it has no pages.

import type { Dispatch } from "react";
import { comparisonPagerText } from "./duplicateCompare";
import type { OrderCenterAction } from "./orderCenterStore";
import { PAGE_SIZES, pageCount, storePageSize, type OrderFilter } from "./orderFilter";

export interface OrderPagerProps {
  filter: OrderFilter;
  total: number;
  comparing: boolean;
  comparedCount: number;
  // A load or an exclusive operation runs.
  controlsOff: boolean;
  dispatch: Dispatch<OrderCenterAction>;
}

export function OrderPager({ filter, total, comparing, comparedCount, controlsOff, dispatch }: OrderPagerProps) {
  const pages = pageCount(total, filter.pageSize);
  return (
    <nav className="order-center-pager" aria-label="订单明细分页">
      <span>{comparing ? comparisonPagerText(comparedCount) : `共 ${total} 条 · 第 ${filter.page} / ${pages} 页`}</span>
      <label hidden={comparing}>
        每页
        <select
          aria-label="每页条数"
          value={filter.pageSize}
          disabled={controlsOff}
          onChange={(event) => dispatch({ type: "setPageSize", pageSize: storePageSize(Number(event.target.value)) })}
        >
          {PAGE_SIZES.map((size) => (
            <option key={size} value={size}>
              {size} 条
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        hidden={comparing}
        disabled={controlsOff || filter.page <= 1}
        onClick={() => dispatch({ type: "turnPage", page: filter.page - 1 })}
      >
        上一页
      </button>
      <button
        type="button"
        hidden={comparing}
        disabled={controlsOff || filter.page >= pages}
        onClick={() => dispatch({ type: "turnPage", page: filter.page + 1 })}
      >
        下一页
      </button>
    </nav>
  );
}
