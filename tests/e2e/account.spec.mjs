// The account commands of the real back end, called through the page's bridge, against the fake
// control center (a program of its own, started here; the host gets its origin and CA file).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";

const fakeServers = await startFakeServers();

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

export const hostArgs = fakeServers.hostArgs;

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

test("a user signs up, edits the profile, signs out and in again through the account dialog", async ({ openPage }) => {
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  const card = page.locator(".account-card");
  const cardName = card.locator(".account-name");
  assert.equal(await cardName.textContent(), "登录 / 注册");

  await card.click();
  const dialog = page.getByRole("dialog", { name: "寄单匣账号" });
  await dialog.getByText(/^设备 ID：[0-9a-f-]{36}$/).waitFor();
  await dialog.getByPlaceholder("姓名").fill("王小明");
  await dialog.getByPlaceholder("11 位手机号").fill("139-0000-0456");
  assert.equal(await dialog.getByPlaceholder("11 位手机号").inputValue(), "13900000456");
  await dialog.getByPlaceholder("••••••").fill("246810");
  await dialog.getByPlaceholder("再次输入 6 位安全码").fill("246810");
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "account-sign-up.png") });
  await dialog.locator("button[type=submit]").click();
  await dialog.waitFor({ state: "detached" });
  await card.locator(".sync-dot.online").waitFor();
  assert.equal(await cardName.textContent(), "王小明");
  assert.equal(await card.getAttribute("title"), "王小明");

  await page.click("button[aria-label='设置']");
  await page.click(".settings-nav-item:has-text('账号')");
  const section = page.locator(".settings-page-panel[data-section='account']");
  assert.match(await section.textContent(), /手机号13900000456设备 ID[0-9a-f-]{36}/);

  // The profile, name and cropped avatar, saved to the control center, reaches the card.
  await section.getByRole("button", { name: "账号设置" }).click();
  await dialog.getByText("13900000456", { exact: true }).waitFor();
  await dialog.getByRole("button", { name: "编辑账号资料" }).click();
  await dialog.getByLabel(/用户名/).fill("李明");
  const picture = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 320;
    canvas.height = 200;
    const context = canvas.getContext("2d");
    context.fillStyle = "#e4572e";
    context.fillRect(0, 0, 160, 200);
    context.fillStyle = "#2f6fed";
    context.fillRect(160, 0, 160, 200);
    return canvas.toDataURL("image/png").split(",")[1];
  });
  await dialog
    .locator(".account-avatar-edit input[type=file]")
    .setInputFiles({ name: "头像.png", mimeType: "image/png", buffer: Buffer.from(picture, "base64") });
  const crop = page.getByRole("dialog", { name: "编辑账号头像" });
  await crop.getByRole("button", { name: "使用正方形裁剪" }).click();
  await crop.waitFor({ state: "detached" });
  const avatar = await dialog.getByAltText("账号头像预览").getAttribute("src");
  assert.match(avatar, /^data:image\/png;base64,/);
  const avatarSize = await page.evaluate(async (source) => {
    const image = new Image();
    image.src = source;
    await image.decode();
    return [image.naturalWidth, image.naturalHeight];
  }, avatar);
  assert.deepEqual(avatarSize, [100, 100]);
  await dialog.getByRole("button", { name: "保存账号资料" }).click();
  await dialog.getByText("账号资料已保存到控制中心。").waitFor();
  await page.waitForFunction(() => document.querySelector(".account-card .account-name")?.textContent === "李明");
  await page.screenshot({ path: join(artifacts, "account-profile.png") });
  assert.equal(await dialog.locator(".account-summary-text strong").textContent(), "李明");
  assert.equal(await card.getByAltText("账号头像").getAttribute("src"), avatar);
  assert.equal(await dialog.locator(".account-summary").getByAltText("账号头像").getAttribute("src"), avatar);

  await dialog.getByRole("button", { name: "退出登录" }).click();
  await dialog.getByPlaceholder("11 位手机号").waitFor();
  assert.equal(await cardName.textContent(), "登录 / 注册");
  assert.match(await section.textContent(), /手机号未登录/);

  await dialog.getByRole("button", { name: "登录", exact: true }).first().click();
  await dialog.getByPlaceholder("11 位手机号").fill("13900000456");
  await dialog.getByPlaceholder("••••••").fill("000000");
  await dialog.locator("button[type=submit]").click();
  const refused = page.getByRole("dialog", { name: "操作未完成" });
  assert.equal(await refused.getByRole("alert").textContent(), "安全码不正确。");
  await refused.getByRole("button", { name: "我知道了" }).click();
  await dialog.getByPlaceholder("••••••").fill("246810");
  await dialog.locator("button[type=submit]").click();
  await dialog.waitFor({ state: "detached" });
  await page.waitForFunction(() => document.querySelector(".account-card .account-name")?.textContent === "李明");
  assert.match(await section.textContent(), /手机号13900000456/);
});
