// The window event that waybill operations send after they change an order; pages that show
// orders reload on it. Events without an order id are ignored.

export const SHIPPING_ORDER_UPDATED = "shipping-order-updated";

export interface ShippingOrderUpdated {
  recordId: string;
  type: string;
  timestamp: number;
}
