// What the browser tests of two workstations share: a look into a host's database, a command run
// through the host's own bridge, a window whose customer list starts as given, and the first
// workstation's orders and team.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";

// One SQL statement on the host's history database, its output trimmed.
export function historySql(host, statement) {
  const database = join(host.dataDir, "parcelory", "history.db");
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

// A page of the host's origin with its bridge installed, not yet opened.
export async function bridgePage(browser, host) {
  const context = await browser.newContext();
  await context.addInitScript({ content: host.bridgeScript() });
  const page = await context.newPage();
  return { context, page };
}

// Runs a command through the host's own bridge (preview tokens live in the serve process), as
// { ok } or { error }.
export async function viaBridge(browser, host, name, args = {}) {
  const { context, page } = await bridgePage(browser, host);
  try {
    await page.goto(`${host.origin}/`, { waitUntil: "commit" });
    return await page.evaluate(
      ([command, commandArgs]) =>
        window.__PARCELORY_BRIDGE__.invoke(command, commandArgs).then(
          (ok) => ({ ok }),
          (error) => ({ error: String(error?.message ?? error) }),
        ),
      [name, args],
    );
  } finally {
    await context.close();
  }
}

// A window of a host's interface whose customer list starts as given.
export async function openWindowWithCustomers(browser, host, customers, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  await context.addInitScript({ content: host.bridgeScript() });
  await context.addInitScript((list) => {
    if (!localStorage.getItem("parcelory_senders_v2")) localStorage.setItem("parcelory_senders_v2", list);
  }, JSON.stringify(customers));
  const page = await context.newPage();
  await page.goto(`${host.origin}/`);
  await page.waitForSelector(".app-shell", { timeout: 40_000 });
  return { context, page };
}

// Two saved orders (张三 and 李四 with the given quantities) and the team "杭州团队" named on this
// workstation with the operator 王五 chosen; gives the saved identity.
export async function saveOrdersAndChooseOperator(call, [firstQuantity, secondQuantity], sessionId) {
  const record = (id, name, quantity) => ({
    id,
    recipientName: name,
    phone: "13800000001",
    quantity: String(quantity),
    specName: "苹果",
  });
  const saved = await call("data_center_save_batch", {
    records: [record("w1", "张三", firstQuantity), record("w2", "李四", secondQuantity)],
    senderId: "",
    operator: "",
    savedAtMs: 500,
    sessionId,
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const identity = await call("team_identity_save", {
    teamName: "杭州团队",
    workstationName: "A 电脑",
    operatorId: "",
    operators: [{ operatorId: "op-1", operatorName: "王五", employeeNo: "E01" }],
  });
  assert.ok(identity.ok, JSON.stringify(identity));
  assert.ok((await call("team_operator_select", { operatorId: "op-1" })).ok);
  return identity.ok;
}
