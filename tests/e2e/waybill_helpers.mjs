// What the browser tests of the waybill work share: a command through the page's bridge, and the
// saved orders they acquire waybills for.
import assert from "node:assert/strict";

// Runs a command through the page's bridge, as { ok } or { error }.
export const invoke = (page, name, args) =>
  page.evaluate(
    ([name, args]) =>
      window.__PARCELORY_BRIDGE__.invoke(name, args).then(
        (ok) => ({ ok }),
        (error) => ({ error }),
      ),
    [name, args],
  );

// Saves one order per recipient [name, phone, detail address], all in 浙江省杭州市西湖区.
export async function saveRecipientOrders(host, { idPrefix, recipients, senderId, sessionId }) {
  const saved = await host.call("data_center_save_batch", {
    records: recipients.map(([recipientName, phone, detailAddress], index) => ({
      id: `${idPrefix}${index}`,
      recipientName,
      phone,
      province: "浙江省",
      city: "杭州市",
      district: "西湖区",
      detailAddress,
      quantity: "1",
    })),
    senderId,
    operator: "",
    savedAtMs: Date.now(),
    sessionId,
  });
  assert.ok(saved.ok, JSON.stringify(saved));
}
