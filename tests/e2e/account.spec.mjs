// The account commands of the real back end, called through the page's bridge, against the fake
// control center (a program of its own, started here; the host gets its origin and CA file).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { test } from "./harness.mjs";

const buildDir = resolve(dirname(process.argv[2]), "../..");
const fake = spawn(join(buildDir, "parcelory_fake_servers"), [], { stdio: ["ignore", "pipe", "inherit"] });
process.on("exit", () => fake.kill("SIGTERM"));
const fakeServers = await new Promise((done, fail) => {
  let buffered = "";
  fake.on("exit", (code) => fail(new Error(`fake servers exited with ${code}`)));
  fake.stdout.on("data", (chunk) => {
    buffered += chunk;
    if (buffered.includes("\n")) done(JSON.parse(buffered.split("\n")[0]));
  });
});

export const hostArgs = ["--server-origin", fakeServers.controlCenter, "--ca-file", fakeServers.caFile];

async function invoke(page, name, args) {
  return page.evaluate(
    ([name, args]) =>
      window.__PARCELORY_BRIDGE__.invoke(name, args).then(
        (ok) => ({ ok }),
        (error) => ({ error }),
      ),
    [name, args],
  );
}

test("signs up, reads the profile, signs out and in again against the control center", async ({ openPage }) => {
  const page = await openPage();
  const phone = "13900000123";

  const signedUp = await invoke(page, "control_register", { phone, name: "张三", securityPin: "123456" });
  assert.equal(signedUp.ok?.user_phone, phone, JSON.stringify(signedUp));
  assert.match(signedUp.ok.device_access_token, /^fake-device-token-/);

  const profile = await invoke(page, "control_account_profile", { phone, profile: null });
  assert.equal(profile.ok?.user_name, "张三", JSON.stringify(profile));

  assert.deepEqual(await invoke(page, "control_logout", {}), { ok: null });
  assert.deepEqual(await invoke(page, "control_account_profile", { phone, profile: null }), {
    error: "device_credential_upgrade_required",
  });

  assert.deepEqual(await invoke(page, "control_login", { phone, securityPin: "000000" }), {
    error: "security_pin_incorrect",
  });
  const signedIn = await invoke(page, "control_login", { phone, securityPin: "123456" });
  assert.equal(signedIn.ok?.user_name, "张三", JSON.stringify(signedIn));
  const changed = await invoke(page, "control_change_pin", { phone, oldPin: "123456", newPin: "654321" });
  assert.deepEqual(changed, { ok: { ok: true } });
});
