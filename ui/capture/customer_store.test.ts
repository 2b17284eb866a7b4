import { CODE_RULE_KEY } from "./customer_codes";
import { LEGACY_SENDERS_KEY, SENDERS_KEY, loadCustomerList, saveCodeRule } from "./customer_store";

describe("load the customer list", () => {
  beforeEach(() => window.localStorage.clear());

  it("gives one blank entry numbered A01 for empty stores", () => {
    window.localStorage.setItem(SENDERS_KEY, "[]");
    const list = loadCustomerList();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ customerCode: "A01", name: "", enabled: true });
  });

  it("counts unreadable JSON as missing", () => {
    window.localStorage.setItem(SENDERS_KEY, "{not json");
    window.localStorage.setItem(LEGACY_SENDERS_KEY, "[");
    expect(loadCustomerList()).toHaveLength(1);
  });

  it("falls back to the legacy profiles and leaves them in place", () => {
    window.localStorage.setItem(
      LEGACY_SENDERS_KEY,
      JSON.stringify({ profiles: [{ id: "old", name: "张三", createdAt: 1 }] }),
    );
    expect(loadCustomerList().map((e) => [e.id, e.customerCode])).toEqual([["old", "A01"]]);
    expect(window.localStorage.getItem(LEGACY_SENDERS_KEY)).not.toBeNull();
  });

  it("prefers the current list and numbers it under the stored rule", () => {
    saveCodeRule({
      segments: [
        { kind: "text", value: "K", separator: "-" },
        { kind: "letter", start: "a" },
      ],
    });
    expect(JSON.parse(window.localStorage.getItem(CODE_RULE_KEY) ?? "")).toMatchObject({
      segments: [{}, { start: "A" }],
    });
    window.localStorage.setItem(SENDERS_KEY, JSON.stringify([{ id: "n", createdAt: 1 }]));
    window.localStorage.setItem(LEGACY_SENDERS_KEY, JSON.stringify({ profiles: [{ id: "old" }] }));
    expect(loadCustomerList().map((e) => [e.id, e.customerCode])).toEqual([["n", "K-A"]]);
  });
});
