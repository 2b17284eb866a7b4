import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NOT_IN_SHELL } from "../lib/bridge";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { SHIPPING_ORDER_UPDATED } from "../lib/shippingEvents";
import {
  accountStatus,
  appendWaybillEvent,
  loadShippingCache,
  ordersByIds,
  printTasks,
  saveCachedSubscriptions,
  saveToken,
  setWaybillState,
  todayMetrics,
  waybillGet,
} from "./waybillCommands";

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
});

function collectUpdates(): { detail: unknown }[] {
  const seen: { detail: unknown }[] = [];
  const listener = (event: Event) => seen.push({ detail: (event as CustomEvent).detail });
  beforeEach(() => {
    seen.length = 0;
    window.addEventListener(SHIPPING_ORDER_UPDATED, listener);
  });
  afterEach(() => window.removeEventListener(SHIPPING_ORDER_UPDATED, listener));
  return seen;
}

describe("outside the desktop shell", () => {
  it("gives the stand-by values and refuses the others", async () => {
    expect(await accountStatus()).toEqual({ tokenConfigured: false, printClientDetected: false });
    expect(await loadShippingCache()).toEqual({
      subscriptions: [],
      templates: [],
      subscriptionFetchedAtMs: null,
      templateFetchedAtMs: null,
    });
    expect(await printTasks()).toEqual({ tasks: [], total: 0, firstTaskAtMs: null });
    expect(await todayMetrics(1000)).toEqual({
      dayStartMs: 1000,
      acquired: 0,
      discarded: 0,
      printSucceeded: 0,
      printFailed: 0,
      acquireFailed: 0,
    });
    expect(await ordersByIds(["r1"])).toEqual([]);
    await expect(saveToken("t")).rejects.toThrow(NOT_IN_SHELL);
    await expect(waybillGet("", {})).rejects.toThrow(NOT_IN_SHELL);
  });
});

describe("inside the shell", () => {
  const updates = collectUpdates();

  it("passes the default arguments and skips empty reads", async () => {
    bridge = installFakeBridge({
      answers: { shipping_print_tasks: { ok: { tasks: [], total: 0, firstTaskAtMs: null } } },
    });
    await printTasks();
    expect(bridge.argsOf("shipping_print_tasks")).toEqual([{ limit: 50, offset: 0 }]);
    expect(await ordersByIds([])).toEqual([]);
    expect(bridge.names).not.toContain("data_center_orders_by_ids");
  });

  it("sends the update event after a state write, typed by the status written", async () => {
    bridge = installFakeBridge({ answers: { data_center_set_waybill_state: { ok: null } } });
    await setWaybillState({ recordId: "r1", waybillStatus: "acquired" }, undefined, () => 7);
    await setWaybillState({ recordId: "r1", waybillStatus: "acquiring" }, undefined, () => 8);
    await setWaybillState({ recordId: "r1", waybillStatus: "printing" }, "waybill_updated", () => 9);
    expect(updates.map((u) => u.detail)).toEqual([
      { recordId: "r1", type: "acquired", timestamp: 7 },
      { recordId: "r1", type: "state", timestamp: 8 },
      { recordId: "r1", type: "waybill_updated", timestamp: 9 },
    ]);
    expect(bridge.argsOf("data_center_set_waybill_state")[0]).toEqual({
      input: { recordId: "r1", waybillStatus: "acquired" },
    });
  });

  it("throws a failed state write and sends no event", async () => {
    bridge = installFakeBridge();
    bridge.fail("data_center_set_waybill_state", "订单不存在");
    await expect(setWaybillState({ recordId: "r9", waybillStatus: "printed" })).rejects.toBe("订单不存在");
    expect(updates).toEqual([]);
  });

  it("fills every event field and swallows a failed append", async () => {
    bridge = installFakeBridge({ answers: { data_center_append_waybill_event: { error: "disk full" } } });
    await expect(appendWaybillEvent({ recordId: "r1", eventType: "acquired", cpCode: "ZTO" })).resolves.toBeUndefined();
    expect(bridge.argsOf("data_center_append_waybill_event")[0]).toEqual({
      event: {
        recordId: "r1",
        eventType: "acquired",
        statusBefore: "",
        statusAfter: "",
        cpCode: "ZTO",
        courierName: "",
        trackingNumber: "",
        waybillObjectId: "",
        templateUrl: "",
        printTaskId: "",
        printerName: "",
        upstreamRequestId: "",
        errorCode: "",
        safeErrorMessage: "",
        operator: "",
        globalOrderId: "",
        packageId: "",
        metadata: {},
      },
    });
  });

  it("normalises the cache and takes only numeric fetch times; saves only non-empty lists", async () => {
    bridge = installFakeBridge({
      answers: {
        shipping_cache_load: {
          ok: {
            subscriptions: [{ cp_code: "ZTO" }],
            templates: [{ cpCode: "ZTO", templateUrl: "https://t/1" }, {}],
            subscriptionFetchedAtMs: 1700,
            templateFetchedAtMs: "soon",
          },
        },
        shipping_cache_save_subscriptions: { ok: null },
      },
    });
    const cache = await loadShippingCache();
    expect(cache.subscriptions.map((s) => s.cpCode)).toEqual(["ZTO"]);
    expect(cache.templates).toHaveLength(1);
    expect([cache.subscriptionFetchedAtMs, cache.templateFetchedAtMs]).toEqual([1700, null]);
    await saveCachedSubscriptions([], () => 5);
    await saveCachedSubscriptions([{ cpCode: "ZTO" }], () => 5);
    expect(bridge.argsOf("shipping_cache_save_subscriptions")).toEqual([
      { subscriptions: [{ cpCode: "ZTO" }], fetchedAtMs: 5, merchantContextId: "" },
    ]);
  });
});
