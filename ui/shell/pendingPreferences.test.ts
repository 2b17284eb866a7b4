import { defaultCodeRule } from "../capture/customer_codes";
import { SENDERS_KEY } from "../capture/customer_store";
import { EXPORT_PROFILE_KEY, normalizeExportProfile } from "../export/exportColumns";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { MATCH_RULES_CHANGED_EVENT } from "../warehouse/matchRules";
import { applyPendingPreferences } from "./pendingPreferences";

let fake: FakeBridge | undefined;
afterEach(() => {
  fake?.uninstall();
  localStorage.clear();
});

const sender = { id: "s1", customerCode: "", customerAlias: "", name: "张三", phone: "138", address: "浙江省" };
const rule = { id: "r1", name: "苹果", skuId: "sku-1", enabled: true, groups: ["苹果"] };
const profile = { presetId: "standard", templateName: "标准快递", fields: [] };

function target(order: string[]) {
  return {
    codeRule: defaultCodeRule,
    setCustomers: vi.fn(() => order.push("customers")),
    setExportProfile: vi.fn(() => order.push("profile")),
  };
}

describe("applyPendingPreferences", () => {
  it("stores rules, customers and profile, then acknowledges", async () => {
    const order: string[] = [];
    fake = installFakeBridge({
      handlers: {
        team_config_pending: () => ({ senders: [sender], rules: [rule], exportProfile: profile }),
        team_config_acknowledge: () => {
          order.push("acknowledge");
          return null;
        },
      },
    });
    const onRules = () => order.push("rules");
    window.addEventListener(MATCH_RULES_CHANGED_EVENT, onRules);
    const t = target(order);
    await applyPendingPreferences(t);
    window.removeEventListener(MATCH_RULES_CHANGED_EVENT, onRules);
    expect(order).toEqual(["rules", "customers", "profile", "acknowledge"]);
    const stored = JSON.parse(localStorage.getItem(SENDERS_KEY)!);
    expect(stored[0].id).toBe("s1");
    expect(stored[0].customerCode).not.toBe("");
    expect(JSON.parse(localStorage.getItem(EXPORT_PROFILE_KEY)!)).toEqual(normalizeExportProfile(profile));
    expect(t.setExportProfile).toHaveBeenCalledWith(normalizeExportProfile(profile));
  });

  it("writes nothing and does not acknowledge when the rules are refused", async () => {
    fake = installFakeBridge({
      answers: {
        team_config_pending: { ok: { senders: [sender], rules: [{ ...rule, groups: [] }], exportProfile: profile } },
        team_config_acknowledge: { ok: null },
      },
    });
    const t = target([]);
    await expect(applyPendingPreferences(t)).rejects.toThrow();
    expect(localStorage.length).toBe(0);
    expect(t.setCustomers).not.toHaveBeenCalled();
    expect(fake.names).toEqual(["team_config_pending"]);
  });

  it("does nothing when nothing is pending", async () => {
    fake = installFakeBridge({ answers: { team_config_pending: { ok: null } } });
    const t = target([]);
    await applyPendingPreferences(t);
    expect(fake.names).toEqual(["team_config_pending"]);
    expect(t.setCustomers).not.toHaveBeenCalled();
  });
});
