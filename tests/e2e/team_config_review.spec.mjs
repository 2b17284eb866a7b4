// A team set up on one workstation and received on another, in Chromium against two real back
// ends: A starts a new team in the team settings, adds an operator and exports its configuration;
// B, a new installation, chooses to receive it, reviews what the file changes, consents to join
// A's team, confirms, and then lists A's customers.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { test } from "./harness.mjs";
import { openWindowWithCustomers } from "./team_helpers.mjs";

const configPath = join(tmpdir(), `parcelory-e2e-review-${process.pid}.velto-config`);
export const hostArgs = ["--save-path", configPath];
export const secondHostArgs = ["--open-path", configPath];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];

function customer(id, code, name, township, detailAddress) {
  return {
    id,
    customerCode: code,
    customerAlias: "",
    name,
    phone: "13800000001",
    province: "浙江省",
    city: "杭州市",
    district: "西湖区",
    township,
    detailAddress,
    address: "",
    enabled: true,
    createdAt: 1,
    updatedAt: 2,
  };
}

const A_CUSTOMERS = [customer("c-1", "K1", "周杰", "", "文三路1号"), customer("c-2", "K2", "吴敏", "", "文三路2号")];
// B knows the first customer at another address.
const B_CUSTOMERS = [customer("c-1", "K1", "周杰", "西溪街道", "文一路9号")];
// Windows open at the wide size.
const WIDE = { viewport: { width: 1440, height: 900 } };

async function openTeamSettings(page) {
  await page.getByRole("button", { name: "订单中心", exact: true }).click();
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
  await page.getByRole("button", { name: "团队设置", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "团队设置" });
  await dialog.getByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" }).waitFor();
  return dialog;
}

async function screenshots(page, name) {
  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(artifacts, `${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

// At both sizes nothing of the panel runs out sideways.
async function assertNothingClipped(page, dialog) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    const overflowing = await dialog.evaluate((element) =>
      [...element.querySelectorAll(".team-settings *")]
        .filter((node) => node.scrollWidth > node.clientWidth + 1 && getComputedStyle(node).overflowX !== "visible")
        .map((node) => node.outerHTML.slice(0, 80)),
    );
    assert.deepEqual(overflowing, [], `${width}x${height}`);
    const box = await dialog.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width, `${width}x${height}: ${JSON.stringify(box)}`);
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

test("A sets up a team and exports it; B receives it from the onboarding, joins the team and lists A's customers", async (ctx) => {
  const a = ctx.host;
  const b = ctx.secondHost;
  rmSync(configPath, { force: true });
  const windowA = await openWindowWithCustomers(ctx.browser, a, A_CUSTOMERS, WIDE);
  const windowB = await openWindowWithCustomers(ctx.browser, b, B_CUSTOMERS, WIDE);
  try {
    const pageA = windowA.page;
    const dialogA = await openTeamSettings(pageA);
    await screenshots(pageA, "team-config-onboarding");
    await assertNothingClipped(pageA, dialogA);
    await dialogA.getByRole("button", { name: "新团队：首次设置" }).click();
    await dialogA.getByLabel("团队名称").fill("杭州果园");
    await dialogA.getByLabel("新增员工姓名").fill("王小明");
    await dialogA.getByRole("button", { name: "新增并设为当前员工" }).click();
    await dialogA.getByText("已新增并切换为 王小明，可以回到地址处理开始打单。").waitFor();
    await dialogA.getByRole("button", { name: "导出配置" }).click();
    await dialogA.getByText(`配置已导出：${basename(configPath)}`).waitFor();
    const written = JSON.parse(readFileSync(configPath, "utf8"));
    assert.equal(written.team.teamName, "杭州果园");
    assert.deepEqual(
      written.team.operators.map((operator) => operator.operatorName),
      ["王小明"],
    );
    assert.deepEqual(
      written.preferences.senders.map((entry) => entry.name),
      ["周杰", "吴敏"],
    );

    const pageB = windowB.page;
    const dialogB = await openTeamSettings(pageB);
    await dialogB.getByRole("button", { name: "已有团队：接收配置" }).click();
    const review = dialogB.getByRole("region", { name: "确认接收团队配置" });
    await review.getByRole("heading", { name: "确认接收团队配置" }).waitFor();
    assert.equal(await dialogB.getByRole("heading", { name: "团队与本机名称" }).count(), 0);
    await review.getByText(basename(configPath)).waitFor();
    // New: the operator and the second customer; the export template is the same.
    await review.getByText("新增 2 项 · 相同 1 项自动跳过 · 1 项有差异").waitFor();
    const teamB = (await b.call("team_identity_state")).ok.team;
    await review
      .getByText(`文件来自“杭州果园”，本机当前是“${teamB.teamName}”。加入后保留旧业务、电脑身份和当前员工。`)
      .waitFor();
    const confirm = (n) => review.getByRole("button", { name: `确认接收（更新 ${n} 项）` });
    assert.equal(await confirm(0).isDisabled(), true);
    const conflict = review.getByRole("checkbox", { name: /^客户：周杰 · / });
    await conflict.check();
    await review.getByText("客户：周杰 · 采用文件内容").waitFor();
    assert.equal(await confirm(1).isDisabled(), true);
    const addressRow = review.getByRole("row", { name: /^详细地址/ });
    assert.deepEqual(await addressRow.locator("th, td").allTextContents(), [
      "详细地址",
      "西溪街道文一路9号",
      "文三路1号",
    ]);
    await review.getByText("查看将新增的 2 项").click();
    await review.getByText("客户：吴敏").waitFor();
    await screenshots(pageB, "team-config-review");
    await assertNothingClipped(pageB, dialogB);

    await review.getByRole("checkbox", { name: "我确认加入“杭州果园”" }).check();
    assert.equal(await confirm(1).isDisabled(), false);
    await confirm(1).click();
    await dialogB.getByText("配置已接收：新增 2 项，更新 1 项，相同 1 项跳过，保留本机 0 项。").waitFor();
    await dialogB.getByText(/^已有员工：王小明（E-[0-9a-f]{8}）。回到打单页可直接切换。$/).waitFor();
    await screenshots(pageB, "team-config-received");

    const identityB = (await b.call("team_identity_state")).ok;
    assert.equal(identityB.team.teamName, "杭州果园");
    assert.equal(identityB.team.teamId, (await a.call("team_identity_state")).ok.team.teamId);
    assert.deepEqual(await b.call("team_config_pending"), { ok: null });

    await dialogB.getByRole("button", { name: "关闭" }).click();
    await dialogB.waitFor({ state: "detached" });
    await pageB.click("button[aria-label='客户管理']");
    await pageB.getByRole("heading", { name: "客户管理" }).waitFor();
    for (const name of ["周杰", "吴敏"]) await pageB.locator(".customer-card", { hasText: name }).first().waitFor();
    // The ticked difference took A's address for the customer both knew.
    const stored = await pageB.evaluate(() =>
      JSON.parse(localStorage.getItem("parcelory_senders_v2")).map((entry) => [
        entry.id,
        entry.name,
        entry.township + entry.detailAddress,
      ]),
    );
    assert.deepEqual(stored, [
      ["c-1", "周杰", "文三路1号"],
      ["c-2", "吴敏", "文三路2号"],
    ]);
  } finally {
    await windowA.context.close();
    await windowB.context.close();
    rmSync(configPath, { force: true });
  }
});
