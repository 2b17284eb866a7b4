// A team configuration between two workstations, each a host with its own data directory and
// device id. A exports its configuration; B, whose two customers carry the ids of two of A's in
// other versions, previews and confirms it through its serve host's bridge (the preview's token
// lives in that process's memory), taking both differences. The merged customers then wait in B's
// database: B's window, reloaded, stores them at start-up and acknowledges them.
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { openWindowWithCustomers } from "./team_helpers.mjs";

const configPath = join(tmpdir(), `parcelory-e2e-pending-${process.pid}.velto-config`);
export const hostArgs = ["--save-path", configPath];
export const secondHostArgs = ["--open-path", configPath];

function customer(id, code, name, phone, detailAddress) {
  return {
    id,
    customerCode: code,
    customerAlias: "",
    name,
    phone,
    province: "浙江省",
    city: "杭州市",
    district: "西湖区",
    township: "",
    detailAddress,
    address: `浙江省杭州市西湖区${detailAddress}`,
    enabled: true,
    createdAt: 1,
    updatedAt: 2,
  };
}

const PROFILE = { presetId: "standard", templateName: "标准快递", fields: [] };
const A_CUSTOMERS = [
  customer("c-1", "K1", "周杰", "13800000001", "文三路1号"),
  customer("c-2", "K2", "吴敏", "13800000002", "文三路2号"),
  customer("c-3", "K3", "郑爽", "13800000003", "文三路3号"),
];
// The same two ids as A's first two, in versions of B's own.
const B_CUSTOMERS = [
  customer("c-1", "K1", "周杰（旧）", "13900000001", "文一路9号"),
  customer("c-2", "K2", "吴敏（旧）", "13800000002", "文一路8号"),
];

function invoke(page, name, args = {}) {
  return page.evaluate(
    ([command, commandArgs]) =>
      window.__PARCELORY_BRIDGE__.invoke(command, commandArgs).then(
        (ok) => ({ ok }),
        (error) => ({ error: String(error?.message ?? error) }),
      ),
    [name, args],
  );
}

test("B confirms A's configuration through its bridge, and its reloaded window stores the merged customers", async (ctx) => {
  const a = ctx.host;
  const b = ctx.secondHost;
  rmSync(configPath, { force: true });
  const windowA = await openWindowWithCustomers(ctx.browser, a, A_CUSTOMERS);
  const windowB = await openWindowWithCustomers(ctx.browser, b, B_CUSTOMERS);
  try {
    const preferencesA = { senders: A_CUSTOMERS, rules: [], exportProfile: PROFILE };
    assert.deepEqual(await invoke(windowA.page, "team_config_export", { preferences: preferencesA }), {
      ok: configPath,
    });
    assert.ok(existsSync(configPath));
    const teamA = (await a.call("team_identity_state")).ok.team;

    // B starts on a default team of its own.
    const teamB = (await b.call("team_identity_state")).ok.team;
    assert.notEqual(teamB.teamId, teamA.teamId);
    const local = { senders: B_CUSTOMERS, rules: [], exportProfile: PROFILE };
    const preview = await invoke(windowB.page, "team_config_preview", { local });
    assert.ok(preview.ok, JSON.stringify(preview));
    assert.equal(preview.ok.teamChanged, true);
    assert.equal(preview.ok.incomingTeamName, teamA.teamName);
    assert.equal("baseline" in preview.ok, false);
    const kinds = Object.fromEntries(preview.ok.changes.map((change) => [change.key, change.kind]));
    assert.equal(kinds["sender:c-1"], "conflict");
    assert.equal(kinds["sender:c-2"], "conflict");
    assert.equal(kinds["sender:c-3"], "new");
    assert.equal(preview.ok.conflicts, 2, JSON.stringify(preview.ok.changes));
    assert.equal(kinds["export-profile"], "same");
    // Nothing is pending until the confirmation.
    assert.deepEqual(await b.call("team_config_pending"), { ok: null });

    const confirmed = await invoke(windowB.page, "team_config_confirm", {
      token: preview.ok.token,
      local,
      selected: ["sender:c-1", "sender:c-2"],
      allowTeamChange: true,
    });
    assert.ok(confirmed.ok, JSON.stringify(confirmed));
    assert.equal(confirmed.ok.updated, 2);
    assert.deepEqual(
      confirmed.ok.preferences.senders.map((entry) => [entry.id, entry.name]),
      A_CUSTOMERS.map((entry) => [entry.id, entry.name]),
    );
    const pending = await b.call("team_config_pending");
    assert.deepEqual(pending.ok, confirmed.ok.preferences);
    assert.equal((await b.call("team_identity_state")).ok.team.teamId, teamA.teamId);

    // The reloaded window applies what is pending before anything else reads the customers.
    await windowB.page.reload();
    await windowB.page.waitForSelector(".app-shell", { timeout: 40_000 });
    await windowB.page.click("button[aria-label='客户管理']");
    await windowB.page.getByRole("heading", { name: "客户管理" }).waitFor();
    for (const { name } of A_CUSTOMERS)
      await windowB.page.locator(".customer-card", { hasText: name }).first().waitFor();
    assert.equal(await windowB.page.locator(".customer-card", { hasText: "（旧）" }).count(), 0);
    const stored = await windowB.page.evaluate(() =>
      JSON.parse(localStorage.getItem("parcelory_senders_v2")).map((entry) => [entry.id, entry.name, entry.phone]),
    );
    assert.deepEqual(
      stored,
      A_CUSTOMERS.map((entry) => [entry.id, entry.name, entry.phone]),
    );
    // Acknowledged right after storing: nothing is pending, and a new preview is not refused.
    let left = await b.call("team_config_pending");
    while (left.ok !== null && !left.error) left = await b.call("team_config_pending");
    assert.deepEqual(left, { ok: null });
    const again = await invoke(windowB.page, "team_config_preview", {
      local: {
        senders: stored.map(([id]) => A_CUSTOMERS.find((entry) => entry.id === id)),
        rules: [],
        exportProfile: PROFILE,
      },
    });
    assert.ok(again.ok, JSON.stringify(again));
    assert.equal(again.ok.teamChanged, false);
    await invoke(windowB.page, "team_preview_discard", { token: again.ok.token });
  } finally {
    await windowA.context.close();
    await windowB.context.close();
    rmSync(configPath, { force: true });
  }
});
