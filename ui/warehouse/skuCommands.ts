// The warehouse's writes and settings as the back end takes them. Every write is one command and
// one transaction there; the page reloads the list after each.
import { invokeCommand } from "../lib/bridge";
import type { BatchMode } from "./skuCells";
import type { WarehouseSkuInput, WarehouseSkuPatch } from "./skuRecord";

export type StockDeductionMode = "manual" | "data_center" | "export";

export const DEDUCTION_MODES: ReadonlyArray<{ id: StockDeductionMode; label: string }> = [
  { id: "manual", label: "手动管理" },
  { id: "data_center", label: "保存到订单中心时扣库存（推荐）" },
  { id: "export", label: "实际导出时扣库存" },
];

export function saveSku(sku: WarehouseSkuInput): Promise<null> {
  return invokeCommand("warehouse_save_sku", { sku: { ...sku, updatedAtMs: Date.now() } });
}

export function updateSkus(patches: WarehouseSkuPatch[]): Promise<null> {
  return invokeCommand("warehouse_update_skus", { patches, updatedAtMs: Date.now() });
}

export function deleteSku(skuId: string): Promise<null> {
  return invokeCommand("warehouse_delete_sku", { skuId });
}

export function importSkus(skus: WarehouseSkuInput[]): Promise<null> {
  return invokeCommand("warehouse_import_skus", { skus });
}

export function adjustStock(skuId: string, delta: number): Promise<null> {
  return invokeCommand("warehouse_adjust_stock", { skuId, delta, updatedAtMs: Date.now() });
}

export function batchAdjustStock(skuIds: string[], mode: BatchMode, amount: number): Promise<null> {
  return invokeCommand("warehouse_batch_adjust_stock", { skuIds, mode, amount, updatedAtMs: Date.now() });
}

export async function loadDeductionMode(): Promise<StockDeductionMode> {
  const settings = await invokeCommand("warehouse_get_settings");
  return settings.stockDeductionMode as StockDeductionMode;
}

export function saveDeductionMode(mode: StockDeductionMode): Promise<null> {
  return invokeCommand("warehouse_set_settings", { settings: { stockDeductionMode: mode } });
}
