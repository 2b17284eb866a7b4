// What the warehouse page's browser tests share: waiting, the page's feedback line, opening the
// page from the frame's navigation, and screenshots at the two window sizes.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

export async function waitFor(check, message) {
  for (let i = 0; i < 200; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(typeof message === "function" ? message() : message);
}

export const messageOf = (page) => page.locator(".warehouse-message").textContent();

export async function messageIs(page, text) {
  let last = "";
  await waitFor(
    async () => (last = await messageOf(page)) === text,
    () => `message never became ${text}; last: ${last}`,
  );
}

export async function openWarehouse(ctx, width = 1440, height = 900) {
  const page = await ctx.openPage();
  await page.setViewportSize({ width, height });
  await page.getByRole("button", { name: "仓库管理" }).click({ timeout: 40_000 });
  await page.getByRole("heading", { name: "本地仓库" }).waitFor();
  return page;
}

export async function screenshots(page, name) {
  mkdirSync(artifacts, { recursive: true });
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.screenshot({ path: join(artifacts, `${name}-1440x900.png`) });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.screenshot({ path: join(artifacts, `${name}-980x680.png`) });
  await page.setViewportSize({ width: 1440, height: 900 });
}
