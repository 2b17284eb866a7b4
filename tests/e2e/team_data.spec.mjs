// Team data packages between two workstations, each a host with its own data directory and device
// id. A freezes an export (export-trace commands in the host's call mode, an operator chosen
// first) and shares its items as a package file; B, on the same team, previews and confirms it
// through its serve host's bridge, since the preview's token lives in that process's memory.
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { historySql, saveOrdersAndChooseOperator, viaBridge } from "./team_helpers.mjs";

const sharePath = join(tmpdir(), `parcelory-e2e-share-${process.pid}.velto-data`);
export const hostArgs = ["--save-path", sharePath];
export const secondHostArgs = ["--open-path", sharePath];

test("A shares its exported items, B previews and confirms them once, another team is refused", async (ctx) => {
  const a = ctx.host;
  const b = ctx.secondHost;
  assert.notEqual(a.deviceId, b.deviceId);
  rmSync(sharePath, { force: true });
  const callA = (name, args) => a.call(name, args);
  const callB = (name, args) => b.call(name, args);

  const identity = await saveOrdersAndChooseOperator(callA, [2, 2], "session-team-data");
  const orders = historySql(a, "SELECT record_json FROM data_center_records ORDER BY recipient")
    .split("\n")
    .map((line) => JSON.parse(line));
  const exportArgs = {
    eventId: "ev-a",
    requestedAtMs: 1000,
    units: orders.length,
    fileName: "地址导出.xlsx",
    format: "xlsx",
    scope: "selected",
    exportProfileSnapshotJson: '{"columns":["recipientName"]}',
    items: orders,
  };
  assert.deepEqual(await callA("history_create_export", { export: exportArgs }), { ok: null });
  const finish = { eventId: "ev-a", outcome: "success", fileName: "地址导出.xlsx", filePath: "/导出/地址导出.xlsx" };
  assert.deepEqual(
    await callA("history_finish_export", { finish: { ...finish, savedAtMs: 2000, finishedAtMs: 2100 } }),
    {
      ok: null,
    },
  );

  const stateA = (await callA("team_state", {})).ok;
  const ids = stateA.items.map((item) => item.globalItemId);
  assert.equal(ids.length, 2);
  assert.equal(stateA.items[0].originWorkstationId, a.deviceId);

  const shared = await viaBridge(ctx.browser, a, "team_selection_export", { scope: "local-only", selectedIds: ids });
  assert.deepEqual(shared, { ok: sharePath });
  const logA = (await callA("team_state", {})).ok.logs;
  assert.equal(logA[0].direction, "export");
  assert.equal(logA[0].itemCount, 2);

  // B joins A's team, as receiving A's team configuration leaves it.
  assert.ok((await callB("team_state", {})).ok);
  const teamJson = JSON.stringify({ teamId: identity.team.teamId, teamName: "杭州团队", operators: [] });
  historySql(b, `UPDATE team_settings SET value='${teamJson}' WHERE key='team'`);

  const preview = await viaBridge(ctx.browser, b, "team_receive_preview");
  assert.ok(preview.ok, JSON.stringify(preview));
  assert.equal(preview.ok.newItemCount, 2);
  assert.equal(preview.ok.duplicateItemCount, 0);
  assert.equal(preview.ok.teamMatches, true);
  assert.equal(preview.ok.manifest.packageCreatorWorkstationId, a.deviceId);
  const confirmed = await viaBridge(ctx.browser, b, "team_receive_confirm", { token: preview.ok.token });
  assert.deepEqual(confirmed.ok, {
    packageId: preview.ok.manifest.packageId,
    itemCount: 2,
    newItemCount: 2,
    duplicateItemCount: 0,
  });

  const stateB = (await callB("team_state", {})).ok;
  assert.deepEqual(
    stateB.items.map((item) => item.globalItemId),
    ids,
  );
  assert.equal(stateB.items[0].originWorkstationName, "A 电脑");
  assert.equal(stateB.items[0].originOperatorName, "王五");

  // The same package again adds nothing and is still logged.
  const again = await viaBridge(ctx.browser, b, "team_receive_preview");
  assert.equal(again.ok.newItemCount, 0);
  const repeated = await viaBridge(ctx.browser, b, "team_receive_confirm", { token: again.ok.token });
  assert.equal(repeated.ok.newItemCount, 0);
  assert.equal(repeated.ok.duplicateItemCount, 2);
  assert.equal((await callB("team_state", {})).ok.logs.length, 2);

  // A package of another team previews, and its confirmation is refused.
  const other = JSON.parse(readFileSync(sharePath, "utf8"));
  other.manifest.teamId = "another-team";
  other.manifest.packageId = "other-package";
  writeFileSync(sharePath, JSON.stringify(other, null, 2));
  const foreign = await viaBridge(ctx.browser, b, "team_receive_preview");
  assert.equal(foreign.ok.teamMatches, false);
  assert.deepEqual(await viaBridge(ctx.browser, b, "team_receive_confirm", { token: foreign.ok.token }), {
    error: "团队不一致，请先导入同团队 .velto-config；不会混入其他团队",
  });
  assert.equal(historySql(b, "SELECT COUNT(*) FROM team_business_items"), "2");
  rmSync(sharePath, { force: true });
});
