// The self-update back end through the page's bridge: check against the fake update feed, then
// install with a progress channel into the host's application folder (the host restarts nothing).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";

const fakeServers = await startFakeServers(["--update-version", "0.31.0"]);

export const hostArgs = [...fakeServers.hostArgs, "--updater-public-key", fakeServers.updaterPublicKey];

test("checks, downloads, verifies and installs a signed update with progress events", async ({ openPage, host }) => {
  const page = await openPage();
  const checked = await page.evaluate(() => window.__PARCELORY_BRIDGE__.invoke("check_app_update", { background: false }));
  assert.equal(checked.phase, "available", JSON.stringify(checked));
  assert.equal(checked.targetVersion, "0.31.0");

  const { answer, events } = await page.evaluate(async () => {
    const bridge = window.__PARCELORY_BRIDGE__;
    const events = [];
    const answer = await bridge
      .invoke("install_app_update", { onEvent: bridge.channel((event) => events.push(event)) })
      .then((ok) => ({ ok }), (error) => ({ error }));
    // Channel messages travel on the event stream; the last one may trail the answer.
    for (let i = 0; i < 50 && events.at(-1)?.event !== "Installing"; i++) await new Promise((r) => setTimeout(r, 20));
    return { answer, events };
  });
  assert.deepEqual(answer, { ok: null });
  const names = events.map((e) => e.event).filter((name, i, all) => name !== "Progress" || all[i - 1] !== "Progress");
  assert.deepEqual(names, ["Started", "Progress", "Downloaded", "Verified", "Preparing", "Installing"]);
  assert.equal(events[0].data.contentLength, checked.totalBytes);
  assert.match(events.find((e) => e.event === "Verified").data.sha256, /^[0-9a-f]{64}$/);

  const state = await page.evaluate(() => window.__PARCELORY_BRIDGE__.invoke("get_app_update_state", {}));
  assert.equal(state.phase, "installing");
  assert.equal(readFileSync(join(host.dataDir, "installed-app", "parcelory"), "utf8"), "#!/bin/sh\necho parcelory 0.31.0\n");
});
