// A new seller's first export in Chromium against the real back end, on a fresh data directory:
// two pasted orders are saved, "导出" asks for the current operator and opens the team settings,
// the seller sets up a new team with one operator there, and the export then writes the .xlsx.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";

const require = createRequire(
  join(dirname(fileURLToPath(import.meta.url)), "../../ui/package.json"),
);
const ExcelJS = require("exceljs");

// Screenshots are test artifacts, kept outside the repository.
const artifacts =
  process.env.PARCELORY_E2E_ARTIFACTS ||
  join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];
const workDir = mkdtempSync(join(tmpdir(), "parcelory-e2e-team-settings-"));
process.on("exit", () => rmSync(workDir, { recursive: true, force: true }));
const savedFile = join(workDir, "订单.xlsx");

// No export folder is set on a new installation: the host's save dialog answers with savedFile.
export const hostArgs = ["--save-path", savedFile];

const ORDERS = [
  "陈静 138 1234 5678 上海市浦东新区世纪大道100号",
  "浙江省杭州市西湖区文三路478号华星时代广场A座1201 13900001111 李娜",
].join("\n");

async function statusMatching(page, pattern) {
  const status = page.getByRole("status", { name: "操作消息" });
  await page
    .waitForFunction(
      ([source, flags]) =>
        new RegExp(source, flags).test(
          document.querySelector('[aria-label="操作消息"]')?.textContent ?? "",
        ),
      [pattern.source, pattern.flags],
      { timeout: 30_000 },
    )
    .catch(async () =>
      assert.fail(
        `the message "${await status.textContent()}" does not match ${pattern}`,
      ),
    );
  return status.textContent();
}

async function screenshots(page, name) {
  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `${name}-${width}x${height}.png`),
    });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

// The dialog's content fits its width at both sizes: nothing runs out sideways.
async function assertNothingClipped(dialog) {
  const overflowing = await dialog.evaluate((element) =>
    [...element.querySelectorAll(".team-settings *")]
      .filter(
        (node) =>
          node.scrollWidth > node.clientWidth + 1 &&
          getComputedStyle(node).overflowX !== "visible",
      )
      .map((node) => node.outerHTML.slice(0, 80)),
  );
  assert.deepEqual(overflowing, []);
}

async function exportAll(page) {
  await page.getByRole("button", { name: "导出（2）" }).click();
  const check = page.getByRole("dialog", { name: "导出前质量检查" });
  await check.getByText("准备导出 2 条").waitFor();
  await check.getByRole("button", { name: "仍然导出" }).click();
}

test("a new seller pastes two orders, sets up the team from the export, and exports them", async (ctx) => {
  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  const box = page.getByRole("textbox", { name: "地址原文" });
  await box.waitFor({ timeout: 40_000 });
  await box.fill(ORDERS);
  await page.getByRole("button", { name: "开始识别" }).click();
  await statusMatching(page, /^已追加 2 条/);
  await page.getByRole("button", { name: "保存到订单中心" }).click();
  await statusMatching(page, /^已保存到订单中心：2 条/);
  // A new installation has no operator yet: the bar offers the first use.
  await page.getByRole("button", { name: "首次使用 / 接收团队配置" }).waitFor();

  await page.getByRole("button", { name: "订单中心", exact: true }).click();
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
  await exportAll(page);
  await page.getByText("请先选择当前员工，再正式打单。").first().waitFor();
  const dialog = page.getByRole("dialog", { name: "团队设置" });
  await dialog
    .getByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" })
    .waitFor();
  assert.equal(existsSync(savedFile), false);
  assert.equal(
    await dialog.getByRole("button", { name: "导入配置" }).isDisabled(),
    false,
  );
  await screenshots(page, "team-settings-onboarding");
  await assertNothingClipped(dialog);

  await dialog.getByRole("button", { name: "新团队：首次设置" }).click();
  await dialog.getByLabel("团队名称").fill("杭州果园");
  await dialog.getByLabel("新增员工姓名").fill("王小明");
  await dialog.getByRole("button", { name: "新增并设为当前员工" }).click();
  await dialog
    .getByText("已新增并切换为 王小明，可以回到地址处理开始打单。")
    .waitFor();
  await dialog
    .getByText(/^已有员工：王小明（E-[0-9a-f]{8}）。回到打单页可直接切换。$/)
    .waitFor();
  await dialog.getByText("技术详情").click();
  await screenshots(page, "team-settings-one-operator");
  await assertNothingClipped(dialog);

  const identity = (await ctx.host.call("team_identity_state", {})).ok;
  assert.equal(identity.team.teamName, "杭州果园");
  assert.equal(identity.origin.operatorName, "王小明");
  const [operator] = identity.team.operators;
  assert.equal(
    operator.operatorId,
    JSON.stringify([identity.team.teamId, operator.employeeNo]),
  );

  await dialog.getByRole("button", { name: "关闭" }).click();
  await dialog.waitFor({ state: "detached" });
  await exportAll(page);
  await page.getByText(`已成功导出 2 条。文件位置：${savedFile}`).waitFor();
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.readFile(savedFile);
  const cells = [];
  workbook.worksheets[0].eachRow((row) =>
    row.eachCell((cell) => cells.push(String(cell.value))),
  );
  for (const name of ["陈静", "李娜"])
    assert.ok(cells.includes(name), `${name} in ${cells.join(" | ")}`);

  // Back on the parser page the operator bar lists the new operator as the current one.
  await page.getByRole("button", { name: "地址处理", exact: true }).click();
  const current = page.getByRole("combobox", { name: "当前打单员工" });
  await page.getByRole("button", { name: "团队设置", exact: true }).waitFor();
  assert.equal(
    await current.locator("option:checked").textContent(),
    `王小明（${operator.employeeNo}）`,
  );
});
