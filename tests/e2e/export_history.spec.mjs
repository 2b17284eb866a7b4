// Export files and the one-shot history migrations against the real back end: the settings'
// folder chooser answered by the host's folder dialog, the direct write into that folder, the
// legacy export summaries migrated at start, and the customer migration after a backup restore.
// The database is read with the sqlite3 program, as nothing in the interface lists these rows yet.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

const dialogDir = mkdtempSync(join(tmpdir(), "parcelory-e2e-export-"));
process.on("exit", () => rmSync(dialogDir, { recursive: true, force: true }));
const exportDir = join(dialogDir, "导出 目录");
mkdirSync(exportDir);
const backupPath = join(dialogDir, "寄单匣本地备份.velto-backup");

export const hostArgs = [
  "--folder-path",
  exportDir,
  "--save-path",
  backupPath,
  "--open-path",
  backupPath,
  "--message-answer",
  "Ok",
];

const CUSTOMER_FLAG = "customer_snapshots_v17_completed";

function sql(host, statement) {
  const database = join(host.dataDir, "parcelory", "history.db");
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

// Polls the database until the query gives `want`.
async function until(host, statement, want) {
  let got;
  for (let attempt = 0; attempt < 150; attempt++) {
    try {
      got = sql(host, statement);
    } catch {
      got = undefined; // the database may not exist yet
    }
    if (got === want) return;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`${statement} gives ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
}

const message = (page) => page.locator(".settings-message").textContent();

async function waitForMessage(page, pattern) {
  try {
    await page.locator(".settings-message", { hasText: pattern }).waitFor({ timeout: 30_000 });
  } catch {
    assert.fail(`waiting for ${pattern}, the message is ${JSON.stringify(await message(page).catch(() => null))}`);
  }
  return message(page);
}

const withStorage = (entries) => async (context) => {
  await context.addInitScript((pairs) => {
    for (const [key, value] of pairs) localStorage.setItem(key, value);
  }, Object.entries(entries));
};

// First: every start migrates, so only the spec's first page finds the database unmigrated.
test("a start with a legacy export list migrates it once", async ({ host, openPage }) => {
  const legacy = [
    {
      eventId: "legacy-1",
      exportedAt: "2024-03-01T08:00:00.000Z",
      units: 3,
      fileName: "旧.xlsx",
      outcome: "success",
      format: "xlsx",
    },
    { eventId: "legacy-2", exportedAt: "不是日期", units: 1, outcome: "failed", format: "xls" },
  ];
  const page = await openPage({ prepare: withStorage({ parcelory_export_history_v1: JSON.stringify(legacy) }) });
  await page.waitForSelector(".app-shell");
  await until(host, "SELECT value FROM history_meta WHERE key='legacy_export_history_v1_completed'", "1");
  assert.equal(
    sql(
      host,
      "SELECT group_concat(event_id||':'||requested_at_ms||':'||units||':'||file_name||':'||scope||':'||legacy_summary_only, ' ') FROM (SELECT * FROM export_events ORDER BY event_id)",
    ),
    `legacy-1:${Date.parse("2024-03-01T08:00:00.000Z")}:3:旧.xlsx:legacy:1 legacy-2:${sql(host, "SELECT requested_at_ms FROM export_events WHERE event_id='legacy-2'")}:1::legacy:1`,
  );
  assert.ok(
    Number(sql(host, "SELECT requested_at_ms FROM export_events WHERE event_id='legacy-2'")) > Date.parse("2025-01-01"),
  );
  const again = [{ eventId: "legacy-3", exportedAtMs: 1, units: 1, outcome: "success", format: "xlsx" }];
  assert.deepEqual(await host.call("history_migrate_legacy", { items: again }), { ok: false });
  assert.equal(sql(host, "SELECT count(*) FROM export_events"), "2");
});

test("选择目录 in 通用 takes the folder from the dialog, and exports land there under free names", async ({
  host,
  openPage,
}) => {
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  await page.click("button[aria-label='设置']");
  await page.click(".settings-nav-item:has-text('通用')");
  await page.getByRole("button", { name: "选择目录" }).click();
  assert.equal(await waitForMessage(page, /默认导出目录/), `默认导出目录已设置为：${exportDir}`);
  assert.equal(await page.getByLabel("默认导出目录").inputValue(), exportDir);

  const write = (fileName) =>
    host.call("write_export_file", { directory: ` ${exportDir} `, fileName, bytes: [80, 75, 3, 4] });
  assert.deepEqual(await write("订单.xlsx"), { ok: join(exportDir, "订单.xlsx") });
  assert.deepEqual(await write("月结/订单.xlsx"), { ok: join(exportDir, "订单 (2).xlsx") });
  assert.deepEqual(readFileSync(join(exportDir, "订单 (2).xlsx")), Buffer.from([80, 75, 3, 4]));
  assert.deepEqual(await write("订单.csv"), { error: "只允许写入 .xlsx 或 .xls 文件" });
});

test("restoring a backup runs the customer migration on the restored history", async ({ host, openPage }) => {
  const customers = [{ id: "c-e2e", customerCode: "K777", customerAlias: "端到端客户", name: "王" }];
  const page = await openPage({ prepare: withStorage({ parcelory_senders_v2: JSON.stringify(customers) }) });
  await page.waitForSelector(".app-shell");
  await until(host, `SELECT value FROM history_meta WHERE key='${CUSTOMER_FLAG}'`, "1");
  // History as an older version left it: a customer id without code and name, and no flag.
  sql(
    host,
    `INSERT INTO import_batches(id,imported_at_ms,timezone_offset_minutes,input_method,parse_mode,source_text,
       parse_started_at_ms,parsed_at_ms,finished_at_ms,created_at_ms,updated_at_ms)
       VALUES('b-e2e',1,480,'paste','rule','',1,1,1,1,1);
     INSERT INTO batch_records(id,batch_id,order_index,created_at_ms,updated_at_ms,customer_id,customer_name)
       VALUES('r-e2e','b-e2e',0,1,1,'c-e2e','旧名');
     DELETE FROM history_meta WHERE key='${CUSTOMER_FLAG}';`,
  );
  await page.click("button[aria-label='设置']");
  await page.click(".settings-nav-item:has-text('本地数据与备份')");
  const section = page.locator(".settings-page-panel[data-section='data']");
  await section.getByRole("button", { name: "导出本地备份" }).click();
  assert.equal(await waitForMessage(page, /本地备份/), `本地备份已导出：${backupPath}`);

  await section.getByRole("button", { name: "恢复本地备份" }).click();
  assert.match(await waitForMessage(page, /本地备份已恢复。|恢复流程未完全完成/), /^本地备份已恢复。/);
  assert.equal(sql(host, `SELECT value FROM history_meta WHERE key='${CUSTOMER_FLAG}'`), "1");
  assert.equal(
    sql(host, "SELECT customer_code||':'||customer_name FROM batch_records WHERE id='r-e2e'"),
    "K777:端到端客户",
  );
});
