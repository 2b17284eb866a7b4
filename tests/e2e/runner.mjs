// Runs the end-to-end specs against the test host with Debian's Chromium (see harness.mjs).
// Usage: node tests/e2e/runner.mjs <host-binary> [spec-file-substring] [test-name-substring]
import { createRequire } from "node:module";
import { readdirSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { registered } from "./harness.mjs";
import { startHost } from "./host.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../../ui/package.json"));
const { chromium } = require("playwright-core");

const [hostBinary, fileFilter = "", nameFilter = ""] = process.argv.slice(2);
if (!hostBinary) {
  console.error("usage: runner.mjs <host-binary> [spec-file] [test-name]");
  process.exit(2);
}
// A bound for a broken build only; tests themselves never wait for time to pass.
const TEST_TIMEOUT_MS = 60_000;
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});

const specs = readdirSync(here)
  .filter((file) => file.endsWith(".spec.mjs") && file.includes(fileFilter))
  .sort();
let passed = 0;
const failures = [];
const started = Date.now();

for (const file of specs) {
  registered.length = 0;
  const spec = await import(pathToFileURL(join(here, file)).href);
  const tests = registered.filter((t) => t.name.includes(nameFilter));
  if (tests.length === 0) continue;
  const host = await startHost(hostBinary, spec.hostArgs ?? []);
  const secondHost = spec.secondHostArgs ? await startHost(hostBinary, spec.secondHostArgs) : undefined;
  for (const { name, body } of tests) {
    const contexts = [];
    const ctx = {
      host,
      secondHost,
      browser,
      async openPage({ label = "main", bridge = true, prepare, waitUntil = "load" } = {}) {
        const context = await browser.newContext();
        contexts.push(context);
        if (prepare) await prepare(context);
        if (bridge)
          await context.addInitScript({ content: host.bridgeScript(label) });
        const page = await context.newPage();
        await page.goto(`${host.origin}/`, { waitUntil });
        return page;
      },
    };
    const begin = Date.now();
    let timer;
    try {
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${TEST_TIMEOUT_MS}ms`)), TEST_TIMEOUT_MS);
      });
      await Promise.race([body(ctx), timeout]);
      passed += 1;
      console.log(`  \u2713  ${file} \u203a ${name} (${Date.now() - begin}ms)`);
    } catch (error) {
      failures.push({ file, name, error });
      console.log(`  \u2718  ${file} \u203a ${name} (${Date.now() - begin}ms)`);
    } finally {
      clearTimeout(timer);
      for (const context of contexts) await context.close();
    }
  }
  host.stop();
  secondHost?.stop();
}
await browser.close();

for (const { file, name, error } of failures) {
  console.log(`\n  ${file} \u203a ${name}\n    ${String(error?.stack ?? error).split("\n").join("\n    ")}`);
}
const seconds = ((Date.now() - started) / 1000).toFixed(1);
console.log(`\n  ${passed} passed${failures.length ? `, ${failures.length} failed` : ""} (${seconds}s)`);
process.exit(failures.length ? 1 : 0);
