// One Chromium page driven over the DevTools protocol on a pipe, with no domain enabled but the
// page's own. A Playwright page keeps the network domain on, and Chromium then keeps its own copy
// of every answer the page receives, decoded again on the page's thread (~60 ms for a 1.9 MB
// answer); the application has no such observer, so benchmarks that time large answers use this.
//
//   const page = await openBareChromium({ width, height, initScripts: [source, ...] });
//   await page.goto(url); await page.evaluate(fn, arg); await page.close();
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export async function openBareChromium({ width, height, initScripts = [], executablePath = "/usr/bin/chromium" }) {
  const profile = mkdtempSync(join(tmpdir(), "parcelory-bench-chromium-"));
  const browser = spawn(
    executablePath,
    [
      "--headless=new",
      `--user-data-dir=${profile}`,
      "--no-sandbox",
      "--disable-gpu",
      "--remote-debugging-pipe",
      `--window-size=${width},${height}`,
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const [toBrowser, fromBrowser] = [browser.stdio[3], browser.stdio[4]];
  const pending = new Map();
  const waiters = [];
  let nextId = 1;
  let buffered = "";
  fromBrowser.setEncoding("utf8");
  fromBrowser.on("data", (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id !== undefined) {
        const call = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
        else call.resolve(message.result);
      } else {
        for (const waiter of [...waiters]) waiter(message);
      }
    }
  });
  browser.on("exit", (code) => {
    for (const call of pending.values()) call.reject(new Error(`Chromium exited (${code}) during ${call.method}`));
    pending.clear();
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject, method });
      toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
    });
  const nextEvent = (method, sessionId) =>
    new Promise((resolve) => {
      const waiter = (message) => {
        if (message.method !== method || message.sessionId !== sessionId) return;
        waiters.splice(waiters.indexOf(waiter), 1);
        resolve(message.params);
      };
      waiters.push(waiter);
    });

  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const call = (method, params) => send(method, params, sessionId);
  await call("Page.enable");
  await call("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 1, mobile: false });
  for (const source of initScripts) await call("Page.addScriptToEvaluateOnNewDocument", { source });

  return {
    async goto(url) {
      const loaded = nextEvent("Page.loadEventFired", sessionId);
      await call("Page.navigate", { url });
      await loaded;
    },
    // Runs `fn(arg)` in the page and answers its (awaited) value.
    async evaluate(fn, arg) {
      const { result, exceptionDetails } = await call("Runtime.evaluate", {
        expression: `(${fn})(${JSON.stringify(arg)})`,
        awaitPromise: true,
        returnByValue: true,
      });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    },
    async close() {
      const exited =
        browser.exitCode !== null ? Promise.resolve() : new Promise((resolve) => browser.once("exit", resolve));
      await send("Browser.close").catch(() => {});
      browser.kill();
      await exited;
      // Chromium's helpers (its network service) may still write into the profile for a moment
      // after it exits. Removing it is best effort, and never hides the error of the run that
      // closes the page.
      for (let attempt = 1; ; attempt++) {
        try {
          rmSync(profile, { recursive: true, force: true });
          return;
        } catch (failure) {
          if (attempt === 10) {
            console.warn(`could not remove the Chromium profile ${profile}: ${failure.message}`);
            return;
          }
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
      }
    },
  };
}
