// The warehouse's SKU list as the back end sends it.
import { invokeCommand } from "../lib/bridge";
import type { WarehouseSku } from "./skuRecord";

export async function listWarehouseSkus(): Promise<WarehouseSku[]> {
  return (await invokeCommand("warehouse_list_skus")) as WarehouseSku[];
}
