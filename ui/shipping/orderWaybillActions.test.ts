import { afterEach, describe, expect, it } from "vitest";
import { bulkEntryOf, courierFor, planChanged } from "./orderWaybillActions";
import type { WaybillPreflight } from "./waybillOperations";
import { normalizeSubscription } from "./waybillRecords";
import { writeDefaultCp } from "./waybillSettings";

afterEach(() => localStorage.clear());

describe("the bulk entry of the action bar", () => {
  it.each([
    ["acquired_unprinted", "", 2, { kind: "button", label: "打印已选面单（3）" }],
    ["exceptions", "print_failed", 2, { kind: "button", label: "批量重新打印（3）" }],
    ["exceptions", "acquire_failed", 1, { kind: "button", label: "取号 + 打印（3）" }],
    ["exceptions", "acquire_failed", 2, { kind: "select", label: "取号+打印面单…（3）" }],
    ["", "", 0, { kind: "button", label: "取号 + 打印（3）" }],
    ["pending_waybill", "", 3, { kind: "select", label: "取号+打印面单…（3）" }],
  ])("view %j, kind %j with %i subscriptions: %j", (view, kind, subscriptions, entry) => {
    expect(bulkEntryOf(view, kind, subscriptions, 3)).toEqual(entry);
  });
});

describe("the courier of an order's waybill", () => {
  const only = { subscriptions: [normalizeSubscription({ cpCode: "ZTO" })], templates: [] };
  const two = {
    subscriptions: [normalizeSubscription({ cpCode: "ZTO" }), normalizeSubscription({ cpCode: "YTO" })],
    templates: [],
  };
  it("is the order's own, else the default, else the only subscription's", () => {
    expect(courierFor({ id: "r", waybill_cp_code: "SF" }, only)).toBe("SF");
    expect(courierFor({ id: "r" }, only)).toBe("ZTO");
    expect(courierFor({ id: "r" }, two)).toBe("");
    writeDefaultCp("yto");
    expect(courierFor({ id: "r" }, only)).toBe("YTO");
  });
});

describe("a plan against the orders as they are now", () => {
  const plan = {
    groups: [{ rows: [{ id: "a", updatedAtMs: 1 }] }, { rows: [{ id: "b", updatedAtMs: 2 }] }],
  } as unknown as WaybillPreflight;
  it.each([
    [
      "unchanged",
      [
        { id: "a", updatedAtMs: 1 },
        { id: "b", updatedAtMs: 2 },
      ],
      false,
    ],
    [
      "one edited",
      [
        { id: "a", updatedAtMs: 1 },
        { id: "b", updatedAtMs: 3 },
      ],
      true,
    ],
    ["one deleted", [{ id: "a", updatedAtMs: 1 }], true],
  ])("%s → changed %s", (_name, fresh, changed) => {
    expect(planChanged(plan, fresh)).toBe(changed);
  });
});
