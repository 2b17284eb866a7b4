// What the order center does to orders beyond editing them: deleting, exporting the view or the
// checked orders, the bulk change of customer, copying tracking numbers, the trace dialog's
// batch view, restore and file location. Each waits for the grid's pending saves first where it
// reads orders back.

import { copyText } from "../lib/clipboard";
import { confirmDialog } from "../lib/dialogs";
import { describeError } from "../lib/errors";
import * as commands from "./orderCenterCommands";
import type { OrderCenterView } from "./orderCenterStore";
import type { OrderCenterPageProps } from "./orderCenterSlots";
import { text, type OrderRow } from "./orderColumns";
import { requestFilter, withFilterValue, type OrderFilter } from "./orderFilter";
import type { ExclusiveWork } from "./useExclusiveWork";
import type { OrderGridEditing } from "./useOrderGridEditing";

export interface OrderActionInputs extends Pick<
  OrderCenterPageProps,
  "onExport" | "onChangeCustomer" | "onRestoreOrders"
> {
  view: OrderCenterView;
  grid: OrderGridEditing<OrderRow>;
  work: ExclusiveWork;
  mapOrder: (order: unknown) => OrderRow;
  change: (next: OrderFilter) => void;
  clearSelection: () => void;
  closeTrace: () => void;
  closeRecords: () => void;
  report: (message: string) => void;
  showError: (message: string) => void;
  reload: () => void;
}

export function orderActions({
  view,
  grid,
  work,
  mapOrder,
  change,
  clearSelection,
  closeTrace,
  closeRecords,
  report,
  showError,
  reload,
  onExport,
  onChangeCustomer,
  onRestoreOrders,
}: OrderActionInputs) {
  const { filter, preset, custom, selected, comparing, comparison } = view;
  const { exclusive, running } = work;

  const deleteOrders = async (ids: readonly string[]) => {
    if (ids.length === 0 || running.current) return;
    const yes = await confirmDialog(`确定删除 ${ids.length} 条正式订单吗？已导出的历史快照和导出追溯不会删除。`);
    if (!yes) return;
    await exclusive(async () => {
      await commands.deleteOrders(ids);
      clearSelection();
      closeTrace();
      reload();
    });
  };

  const exportView = () =>
    exclusive(async () => {
      await grid.queue.drained();
      if (comparing) {
        await onExport?.(comparison.rows.map((row) => row.id));
        return;
      }
      const sent = { ...requestFilter(filter, preset, custom, new Date()), sortBy: "saved_at", sortDirection: "asc" };
      const orders = await commands.allOrders(sent);
      const ids = orders.map((order) => String((order as { id?: unknown }).id ?? "")).filter(Boolean);
      if (ids.length === 0) {
        report("当前视图没有可导出的正式订单。");
        return;
      }
      await onExport?.(ids);
    });

  const exportSelected = () => {
    const ids = [...selected];
    if (ids.length === 0) return;
    void exclusive(async () => {
      await grid.queue.drained();
      await onExport?.(ids);
    });
  };

  const changeCustomer = (customerId: string) => {
    const ids = [...selected];
    if (ids.length === 0 || !customerId || !onChangeCustomer) return;
    void exclusive(async () => {
      await grid.queue.drained();
      const orders = await commands.wholeOrders(ids);
      await onChangeCustomer(orders.map(mapOrder), customerId);
      reload();
      report("已修改所属客户；实际寄件人和已导出价格快照保持不变。");
    });
  };

  const copySelectedTracking = () => {
    const numbers = grid.rows
      .filter((row) => selected.has(row.id))
      .map((row) => text(row.trackingNumber).trim())
      .filter(Boolean);
    if (numbers.length === 0) {
      report("所选订单还没有快递单号。");
      return;
    }
    copyText(numbers.join("\n")).then(
      () => report(`已复制 ${numbers.length} 个快递单号（可粘贴到 Excel）。`),
      () => report("复制失败，请检查剪贴板权限。"),
    );
  };

  const copyTracking = (number: string) => {
    copyText(number).then(
      () => report(`已复制单号：${number}`),
      () => report("复制失败，请检查剪贴板权限。"),
    );
  };

  const viewBatch = (batchId: string) => {
    closeRecords();
    closeTrace();
    change(withFilterValue(filter, "dataCenterBatchId", batchId));
  };
  const restoreBatch = (batchId: string) => {
    closeTrace();
    void exclusive(async () => {
      const orders = await commands.batchOrders(batchId);
      onRestoreOrders?.(orders.map(mapOrder));
    });
  };
  const revealFile = (path: string) => {
    commands.revealFile(path).catch((failure) => showError(describeError(failure)));
  };

  return {
    deleteOrders,
    exportView,
    exportSelected,
    changeCustomer,
    copySelectedTracking,
    copyTracking,
    viewBatch,
    restoreBatch,
    revealFile,
  };
}
