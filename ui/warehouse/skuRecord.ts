// One warehouse SKU as the page sends it to the back end and reads it back from the SKU list.
// Money is integer cents (typed and shown through lib/money.ts); a price that is not set is
// null, which is not the same as a price of 0. Weights are whole grams; the unit only chooses how
// the weight is typed and shown (see weight.ts).

import { formatMoneyDisplay, parseMoneyCents } from "../lib/money";
import type { WeightUnit } from "./weight";

// In the order of every courier selection list.
export const COURIERS = ["顺丰", "中通", "圆通", "申通", "极兔", "韵达", "邮政"] as const;
export type Courier = (typeof COURIERS)[number];

export interface WarehouseSkuInput {
  id: string;
  skuCode: string;
  productShortName: string;
  imageData?: string | null;
  specName: string;
  weightGrams?: number;
  weightUnit?: WeightUnit;
  defaultCourier?: Courier | "";
  customFields?: Record<string, string>;
  costPriceCents?: number | null;
  defaultAgentPriceCents?: number | null;
  retailPriceCents?: number | null;
  stockQuantity?: number;
  lowStockThreshold?: number;
  enabled: boolean;
  createdAtMs: number;
  updatedAtMs: number;
}

// An SKU of the list: the back end writes every member.
export type WarehouseSku = Required<WarehouseSkuInput>;

export const PRICE_MEMBERS = ["costPriceCents", "defaultAgentPriceCents", "retailPriceCents"] as const;
export type PriceMember = (typeof PRICE_MEMBERS)[number];

// An edit of an existing SKU: absent members stay as stored; a price is removed only by naming it
// in clearPrices. A patch cannot remove a picture or touch custom fields and times.
export interface WarehouseSkuPatch {
  id: string;
  skuCode?: string;
  productShortName?: string;
  specName?: string;
  weightGrams?: number;
  weightUnit?: WeightUnit;
  defaultCourier?: Courier | "";
  enabled?: boolean;
  stockQuantity?: number;
  lowStockThreshold?: number;
  imageData?: string;
  costPriceCents?: number;
  defaultAgentPriceCents?: number;
  retailPriceCents?: number;
  clearPrices?: PriceMember[];
}

export function isCourier(text: string): text is Courier {
  return (COURIERS as readonly string[]).includes(text);
}

/** A typed price: null (not set) for a blank text; throws the money text error otherwise. */
export function priceFromText(text: string): number | null {
  return parseMoneyCents(text) ?? null;
}

/** "¥12.50", or "未设置" for a price that is not set. */
export function priceText(cents: number | null | undefined): string {
  return formatMoneyDisplay(cents);
}
