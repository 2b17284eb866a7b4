// The database commands through the host's one-shot call mode, where file dialogs are unscripted
// and so cancel.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "./harness.mjs";

test("names the database file without opening it", async ({ host }) => {
  const answer = await host.call("history_database_path");
  assert.deepEqual(answer, { ok: join(host.dataDir, "parcelory", "history.db") });
  assert.equal(existsSync(join(host.dataDir, "parcelory", "history.db")), false);
});

test("a cancelled backup or restore dialog answers null and writes nothing", async ({ host }) => {
  assert.deepEqual(await host.call("history_export_backup"), { ok: null });
  assert.deepEqual(await host.call("history_restore_backup"), { ok: null });
  assert.equal(existsSync(join(host.dataDir, "parcelory")), false);
});
