// Branding in Chromium against the real back end and the fake control center: a signed-in user
// crops a logo made by the test, picks a colour and sees both in the sidebar; each phone keeps its
// own branding across sign-out, sign-in and a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";
import { encodePng, noise } from "./png.mjs";

const fakeServers = await startFakeServers();
export const hostArgs = fakeServers.hostArgs;

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const PIN = "135790";

// A 1 x 1 GIF.
const ONE_PIXEL_GIF = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// 400 x 300: a solid red left half and noise on the right, so the logo does not compress well and
// its most frequent colour is known.
function redAndNoisePicture() {
  const next = noise(7);
  return encodePng(400, 300, (x) => (x < 200 ? [0xc0, 0x30, 0x30, 255] : [next(), next(), next(), 255]));
}

async function signUp(page, phone, name) {
  await page.locator(".account-card").click();
  const dialog = page.getByRole("dialog", { name: "寄单匣账号" });
  await dialog.getByPlaceholder("姓名").fill(name);
  await dialog.getByPlaceholder("11 位手机号").fill(phone);
  await dialog.getByPlaceholder("••••••").fill(PIN);
  await dialog.getByPlaceholder("再次输入 6 位安全码").fill(PIN);
  await dialog.locator("button[type=submit]").click();
  await dialog.waitFor({ state: "detached" });
}

async function signOut(page) {
  await page.locator(".account-card").click();
  const dialog = page.getByRole("dialog", { name: "寄单匣账号" });
  await dialog.getByRole("button", { name: "退出登录" }).click();
  await dialog.getByPlaceholder("11 位手机号").waitFor();
  return dialog;
}

async function signIn(dialog, phone) {
  await dialog.getByRole("button", { name: "登录", exact: true }).first().click();
  await dialog.getByPlaceholder("11 位手机号").fill(phone);
  await dialog.getByPlaceholder("••••••").fill(PIN);
  await dialog.locator("button[type=submit]").click();
  await dialog.waitFor({ state: "detached" });
}

// What the frame shows of the branding.
function shownBranding(page) {
  return page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    const mark = document.querySelector(".brand-mark");
    return {
      name: document.querySelector(".brand-text strong").textContent,
      slogan: document.querySelector(".brand-text span").textContent,
      logo: mark.querySelector("img")?.getAttribute("src") ?? "",
      title: document.title,
      accent: root.getPropertyValue("--accent").trim(),
      accentText: root.getPropertyValue("--accent-text").trim(),
      markColour: getComputedStyle(mark).backgroundColor,
    };
  });
}

const DEFAULTS = {
  name: "砚舟·寄单匣",
  slogan: "本地优先桌面工具",
  logo: "",
  title: "砚舟·寄单匣",
  accent: "#276c63",
  accentText: "#ffffff",
  markColour: "rgb(39, 108, 99)",
};

test("each signed-in phone sets and keeps its own name, cropped logo and colour", async ({ openPage }) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  // The starting frame's style sheet holds the colours until the branding state sets its own.
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--accent-text") !== "");
  assert.deepEqual(await shownBranding(page), DEFAULTS);

  await page.click("button[aria-label='设置']");
  await page.click(".settings-nav-item:has-text('名称、Logo 与主题')");
  const form = page.locator(".settings-page-panel[data-section='branding']");
  const nameField = form.getByPlaceholder("砚舟·寄单匣");
  assert.equal(await nameField.isDisabled(), true, "the form waits for a signed-in phone");

  const phoneA = "13900000701";
  await signUp(page, phoneA, "甲方");
  await nameField.fill("甲方小店");
  await form.locator("input[maxlength='80']").fill("只卖好货");

  // The declared type decides, not the content: a GIF declared as PNG is decoded and offered for
  // the crop; content no decoder understands is refused.
  const chooser = form.getByLabel("Logo 图片文件");
  const crop = page.getByRole("dialog", { name: "Logo 正方形裁剪" });
  const confirm = crop.getByRole("button", { name: "使用正方形裁剪" });
  await chooser.setInputFiles({ name: "gif.png", mimeType: "image/png", buffer: Buffer.from(ONE_PIXEL_GIF, "base64") });
  await page.waitForFunction(() => !document.querySelector(".square-crop-actions .primary-button").disabled);
  await crop.getByRole("button", { name: "取消" }).click();
  await chooser.setInputFiles({ name: "broken.png", mimeType: "image/png", buffer: Buffer.from("no picture here") });
  await crop.getByRole("alert").getByText("无法读取图片").waitFor();
  assert.equal(await confirm.isDisabled(), true);
  await crop.getByRole("button", { name: "取消" }).click();

  // Crop: drag the picture fully to the right, so the square starts at the left edge.
  await chooser.setInputFiles({ name: "logo.png", mimeType: "image/png", buffer: redAndNoisePicture() });
  await page.waitForFunction(() => !document.querySelector(".square-crop-actions .primary-button").disabled);
  const preview = await crop.getByLabel("裁剪预览").boundingBox();
  await page.mouse.move(preview.x + 1, preview.y + preview.height / 2);
  await page.mouse.down();
  await page.mouse.move(preview.x + preview.width / 2, preview.y + preview.height / 2, { steps: 4 });
  await page.mouse.move(preview.x + preview.width + 40, preview.y + preview.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.equal(await crop.getByLabel("水平位置").inputValue(), "0");
  await page.screenshot({ path: join(artifacts, "branding-crop.png") });
  await confirm.click();
  await form.getByText("裁剪完成，请点击保存定制后生效。").waitFor();

  const logo = await form.getByAltText("Logo 预览").evaluate(async (image) => {
    await image.decode();
    return { src: image.src, width: image.naturalWidth, height: image.naturalHeight };
  });
  assert.deepEqual([logo.width, logo.height], [192, 192]);
  assert.match(logo.src, /^data:image\/png;base64,/);
  assert.ok(logo.src.length <= 250_000, `logo of ${logo.src.length} characters`);

  // The red half is the logo's most frequent colour.
  const swatches = await form.locator(".branding-swatch").evaluateAll((all) => all.map((s) => s.title));
  assert.equal(swatches[0], "使用 Logo 颜色 #c03030");
  await form.getByRole("button", { name: "使用 Logo 颜色 #c03030" }).click();
  await form.getByRole("button", { name: "保存定制" }).click();
  await form.getByText("名称、Logo 和主题色已保存到本机。").waitFor();
  await page.screenshot({ path: join(artifacts, "branding-saved.png") });

  const brandingA = {
    name: "甲方小店",
    slogan: "只卖好货",
    logo: logo.src,
    title: "甲方小店",
    accent: "#c03030",
    accentText: "#ffffff",
    markColour: "rgb(192, 48, 48)",
  };
  assert.deepEqual(await shownBranding(page), brandingA);
  const storedA = await page.evaluate((key) => localStorage.getItem(key), `velto_branding_v1_${phoneA}`);
  assert.deepEqual(Object.keys(JSON.parse(storedA)), ["name", "slogan", "color", "logo"]);

  // Signed out: the defaults at once. Another phone starts from the defaults and keeps its own.
  const dialog = await signOut(page);
  assert.deepEqual(await shownBranding(page), DEFAULTS);
  await dialog.getByRole("button", { name: "关闭" }).click();
  const phoneB = "13900000702";
  await signUp(page, phoneB, "乙方");
  assert.deepEqual(await shownBranding(page), DEFAULTS);
  assert.equal(await nameField.inputValue(), "砚舟·寄单匣");
  await nameField.fill("乙方仓库");
  await form.getByLabel("自定义主题色").fill("#f5c518");
  await form.getByRole("button", { name: "保存定制" }).click();
  await form.getByText("名称、Logo 和主题色已保存到本机。").waitFor();
  assert.deepEqual(await shownBranding(page), {
    ...DEFAULTS,
    name: "乙方仓库",
    title: "乙方仓库",
    accent: "#f5c518",
    accentText: "#15191d",
    markColour: "rgb(245, 197, 24)",
  });

  await signIn(await signOut(page), phoneA);
  assert.deepEqual(await shownBranding(page), brandingA);

  // After a reload the stored sign-in brings the same branding back.
  await page.reload();
  await page.waitForFunction(() => document.title === "甲方小店");
  assert.deepEqual(await shownBranding(page), brandingA);
});
