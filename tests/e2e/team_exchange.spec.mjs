// The team exchange center in Chromium against two real workstations. A exports two orders (set
// up through its back end), B joins A's team by receiving A's configuration through its bridge;
// then, on the order center's tab "收发记录", A shares its data and B receives A's package, and
// each transfer log lists it. A package of another team offers to receive the team configuration.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { bridgePage, historySql, saveOrdersAndChooseOperator, viaBridge } from "./team_helpers.mjs";

const sharePath = join(tmpdir(), `parcelory-e2e-exchange-${process.pid}.velto-data`);
export const hostArgs = ["--save-path", sharePath];
export const secondHostArgs = ["--open-path", sharePath];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];

const PREFERENCES = {
  senders: [],
  rules: [],
  exportProfile: { presetId: "standard", templateName: "标准快递", fields: [] },
};

// A's two exported orders under its named team and chosen operator.
async function exportOnA(host) {
  const call = (name, args) => host.call(name, args);
  const identity = await saveOrdersAndChooseOperator(call, [2, 3], "session-team-exchange");
  const orders = historySql(host, "SELECT record_json FROM data_center_records ORDER BY recipient")
    .split("\n")
    .map((line) => JSON.parse(line));
  const created = await call("history_create_export", {
    export: {
      eventId: "ev-a",
      requestedAtMs: Date.now(),
      units: orders.length,
      fileName: "地址导出.xlsx",
      format: "xlsx",
      scope: "selected",
      exportProfileSnapshotJson: '{"columns":["recipientName"]}',
      items: orders,
    },
  });
  assert.deepEqual(created, { ok: null });
  const now = Date.now();
  const finish = {
    eventId: "ev-a",
    outcome: "success",
    fileName: "地址导出.xlsx",
    filePath: "/导出/地址导出.xlsx",
    savedAtMs: now,
    finishedAtMs: now,
  };
  assert.deepEqual(await call("history_finish_export", { finish }), { ok: null });
  // Prices as matched SKUs would have frozen them, so the sums show amounts.
  historySql(
    host,
    "UPDATE export_business_items SET agent_price_cents=1250,cost_price_cents=800,retail_price_cents=1990",
  );
  return identity.team.teamId;
}

// B receives A's team configuration, which makes it a workstation of A's team.
async function joinTeamOfA(browser, a, b) {
  rmSync(sharePath, { force: true });
  const exported = await viaBridge(browser, a, "team_config_export", { preferences: PREFERENCES });
  assert.deepEqual(exported, { ok: sharePath });
  // B's own team record first, as any start of the application stores it.
  assert.ok((await b.call("team_state", {})).ok);
  const preview = await viaBridge(browser, b, "team_config_preview", { local: PREFERENCES });
  assert.ok(preview.ok?.token, JSON.stringify(preview));
  const confirmed = await viaBridge(browser, b, "team_config_confirm", {
    token: preview.ok.token,
    local: PREFERENCES,
    selected: [],
    allowTeamChange: true,
  });
  assert.ok(confirmed.ok, JSON.stringify(confirmed));
  rmSync(sharePath, { force: true });
}

async function screenshots(page, name) {
  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(artifacts, `${name}-${width}x${height}.png`) });
    // Nothing of the center runs out sideways at either size.
    const overflowing = await page.evaluate(() =>
      [...document.querySelectorAll(".team-exchange, .team-exchange *, .exchange-dialog *")]
        .filter((node) => node.scrollWidth > node.clientWidth + 1 && getComputedStyle(node).overflowX !== "visible")
        .map((node) => node.outerHTML.slice(0, 80)),
    );
    assert.deepEqual(overflowing, [], `${name} at ${width}x${height}`);
    const center = await page.locator(".team-exchange").boundingBox();
    assert.ok(center && center.x >= 0 && center.x + center.width <= width + 1, `${name} fits ${width}`);
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

async function openExchange(page) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("button", { name: "订单中心", exact: true }).click({ timeout: 40_000 });
  await page.getByRole("tablist", { name: "订单中心" }).getByRole("tab", { name: "收发记录" }).click();
  const center = page.locator(".team-exchange");
  await center.getByRole("button", { name: "接收数据" }).first().waitFor();
  // Loaded: the toolbar's buttons are enabled once the team state is there.
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".team-exchange .exchange-toolbar button")].every((button) => !button.disabled),
  );
  return center;
}

async function messageOf(center, text) {
  await center.getByRole("status").filter({ hasText: text }).waitFor({ timeout: 45_000 });
}

// The two workstations as both tests need them, set up once per run of this file: A's exported
// lines and B in A's team.
let teams;
function setUpTeams(ctx) {
  teams ??= (async () => {
    const teamId = await exportOnA(ctx.host);
    await joinTeamOfA(ctx.browser, ctx.host, ctx.secondHost);
    assert.equal((await ctx.secondHost.call("team_identity_state", {})).ok.team.teamId, teamId);
  })();
  return teams;
}

test("A sums up its lines in the exchange center and shares them as a file its transfer log lists", async (ctx) => {
  await setUpTeams(ctx);
  rmSync(sharePath, { force: true });
  const page = await ctx.openPage();
  const center = await openExchange(page);
  await center.getByRole("tab", { name: "收发记录" }).waitFor();
  await center.getByText("还没有收发记录").waitFor();
  await center.getByRole("button", { name: "选择分享数据" }).click();
  await center.getByRole("heading", { name: "业务汇总" }).waitFor();
  await center.getByText(/ · 全部员工、客户及商品 · 2 条业务$/).waitFor();
  assert.deepEqual(await center.locator(".exchange-totals dd").allTextContents(), [
    "2 / 5",
    "¥62.50",
    "¥40.00",
    "¥22.50",
  ]);
  await center.getByRole("button", { name: "更多指标与计算说明" }).click();
  await screenshots(page, "team-exchange-stats");
  await center.getByRole("button", { name: "更多筛选" }).click();
  await center.getByLabel("员工").selectOption({ label: "王五（E01）" });
  await center.getByText(" · 员工：王五（E01） · 2 条业务", { exact: false }).waitFor();
  await screenshots(page, "team-exchange-stats-filters");
  await center.getByRole("button", { name: "清除筛选" }).click();

  await center.getByRole("button", { name: "分享数据", exact: true }).click();
  const share = page.getByRole("dialog", { name: "分享当前筛选的数据" });
  await share.getByText("将分享 2 条业务").waitFor();
  await share.getByRole("button", { name: "生成分享文件" }).click();
  await messageOf(center, `已生成 2 条业务的分享文件：${sharePath}`);
  await share.waitFor({ state: "detached" });
  const shared = JSON.parse(readFileSync(sharePath, "utf8"));
  assert.equal(shared.manifest.itemCount, 2);
  assert.equal(shared.manifest.scope, "known-summary");

  await center.getByRole("tab", { name: "收发记录" }).click();
  await center.getByText("生成了一份可分享的数据文件").click();
  await center.getByText("文件产生电脑：A 电脑 · ", { exact: false }).waitFor();
  await screenshots(page, "team-exchange-transfers-a");
  rmSync(sharePath, { force: true });
});

test("B receives A's package and lists it; a package of another team offers the configuration", async (ctx) => {
  await setUpTeams(ctx);
  const a = ctx.host;
  const b = ctx.secondHost;
  rmSync(sharePath, { force: true });
  const ids = (await a.call("team_state", {})).ok.items.map((item) => item.globalItemId);
  const shared = await viaBridge(ctx.browser, a, "team_selection_export", { scope: "local-only", selectedIds: ids });
  assert.deepEqual(shared, { ok: sharePath });
  assert.equal(historySql(b, "SELECT COUNT(*) FROM team_business_items"), "0");

  const { context, page } = await bridgePage(ctx.browser, b);
  try {
    await page.goto(`${b.origin}/`);
    const center = await openExchange(page);
    await center.getByRole("button", { name: "接收数据" }).click();
    const receive = page.getByRole("dialog", { name: "确认接收数据" });
    await receive.getByRole("heading", { name: "来自 A 电脑" }).waitFor();
    assert.deepEqual(await receive.locator(".exchange-totals dd").allTextContents(), ["2", "2", "0"]);
    await screenshots(page, "team-exchange-receive");
    await receive.getByRole("button", { name: "确认接收" }).click();
    await messageOf(center, "已接收 A 电脑 的数据：新增 2 条，0 条已存在。");
    await center.getByText("接收了 A 电脑 分享的数据").click();
    await center.getByText("总计 2 条，新增 2 条，0 条已存在").waitFor();
    await screenshots(page, "team-exchange-transfers");
    assert.equal(historySql(b, "SELECT COUNT(*) FROM team_business_items"), "2");

    await center.getByRole("button", { name: "选择分享数据" }).click();
    await center.getByText(/ · 2 条业务$/).waitFor();
    await center.getByRole("cell", { name: "王五（E01）" }).waitFor();
    await center.getByRole("button", { name: "查看全部明细" }).click();
    const detail = page.getByRole("dialog", { name: "当前筛选业务" });
    await detail.getByText("2 条业务 · 原始来源不会因转发而改变").waitFor();
    await detail.getByText("1 / 1").waitFor();
    await screenshots(page, "team-exchange-detail");
    await detail.getByRole("button", { name: "关闭" }).click();

    // A package of another team: confirming is not offered, receiving the configuration is.
    const foreign = JSON.parse(readFileSync(sharePath, "utf8"));
    foreign.manifest.teamId = "another-team";
    foreign.manifest.packageId = "other-package";
    writeFileSync(sharePath, JSON.stringify(foreign, null, 2));
    await center.getByRole("button", { name: "接收数据" }).first().click();
    await receive.getByText("文件属于另一个团队。请先接收同事的团队配置，再接收业务数据。").waitFor();
    assert.equal(await receive.getByRole("button", { name: "确认接收" }).count(), 0);
    await receive.getByRole("button", { name: "先接收团队配置" }).click();
    await receive.waitFor({ state: "detached" });
    await page.getByRole("dialog", { name: "团队设置" }).waitFor();
    assert.equal(historySql(b, "SELECT COUNT(*) FROM team_business_items"), "2");
  } finally {
    await context.close();
    rmSync(sharePath, { force: true });
  }
});
