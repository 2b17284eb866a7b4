// The shell's boot, bridge and window gate, driven through the real interface modules.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";

// Loads the bridge exported by the page's own main module and runs `body(bridge, arg)` in the
// page. The page's policy forbids evaluating text, so the body is handed over by Playwright.
async function withBridge(page, body, arg) {
  await page.waitForFunction(() =>
    performance.getEntriesByType("resource").some((entry) => /\/assets\/main-[^/]+\.js$/.test(entry.name)),
  );
  await page.evaluate(async () => {
    const url = performance
      .getEntriesByType("resource")
      .map((entry) => entry.name)
      .find((name) => /\/assets\/main-[^/]+\.js$/.test(name));
    const module = await import(url);
    // The bundler exposes the main module's own exports as its namespace object.
    window.__e2eBridge = module.main_exports ?? module;
  });
  return page.evaluate(`(${body.toString()})(window.__e2eBridge, ${JSON.stringify(arg ?? null)})`);
}

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (error) {
    return { error: error instanceof Error ? error.message : error };
  }
}

test("sends the content-security policy with the page and with an asset", async ({ host }) => {
  const page = await fetch(`${host.origin}/`);
  const policy = page.headers.get("content-security-policy");
  assert.match(policy, /^default-src 'self'; script-src 'self' 'sha256-[\w+/]+=*'; .*; form-action 'self'$/);
  const html = await page.text();
  const boot = html.match(/src="(\/assets\/index-[^"]+\.js)"/)[1];
  const asset = await fetch(`${host.origin}${boot}`);
  assert.equal(asset.status, 200);
  assert.equal(asset.headers.get("content-security-policy"), policy);
  assert.match(asset.headers.get("content-type"), /^text\/javascript/);
});

test("the page takes images from blob: addresses but no frame or object, nor other origins", async ({ openPage }) => {
  const page = await openPage();
  await page.waitForSelector("#root > *");
  const outcome = await page.evaluate(async () => {
    // Both policies report what they refuse, so a directive may be reported twice.
    const violated = new Set();
    document.addEventListener("securitypolicyviolation", (event) => violated.add(event.effectiveDirective));
    const blobUrl = (text, type) => URL.createObjectURL(new Blob([text], { type }));
    const image = await new Promise((resolve) => {
      const element = new Image();
      element.onload = () => resolve("loaded");
      element.onerror = () => resolve("refused");
      element.src = blobUrl('<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>', "image/svg+xml");
    });
    const frame = document.createElement("iframe");
    frame.src = blobUrl("<p>frame</p>", "text/html");
    const object = document.createElement("object");
    object.data = blobUrl("<p>object</p>", "text/html");
    document.body.append(frame, object);
    const outside = await fetch("http://127.0.0.1:9/").then(() => "reached", () => "refused");
    // Refusals are reported asynchronously; the test's own bound ends a wait for one that never comes.
    while (violated.size < 3) await new Promise((resolve) => setTimeout(resolve));
    frame.remove();
    object.remove();
    return { image, outside, violated: [...violated].sort() };
  });
  assert.deepEqual(outcome, {
    image: "loaded",
    outside: "refused",
    violated: ["connect-src", "frame-src", "object-src"],
  });
});

test("the main window calls a command through the bridge and gets its answer", async ({ openPage }) => {
  const page = await openPage();
  await page.waitForSelector("#root > *");
  const outcome = await withBridge(page, async (bridge) => {
    const settle = async (p) => p.then((ok) => ({ ok }), (error) => ({ error }));
    return {
      label: bridge.currentWindowLabel(),
      ok: await settle(bridge.invokeCommand("set_app_update_guard", { key: "", active: false })),
      badArgs: await settle(bridge.invokeCommand("set_app_update_guard", {})),
      unknown: await settle(bridge.invokeCommand("no_such_command", {})),
    };
  });
  assert.deepEqual(outcome, {
    label: "main",
    ok: { ok: null },
    badArgs: {
      error:
        "invalid args `key` for command `set_app_update_guard`: command set_app_update_guard missing required key key",
    },
    unknown: { error: "Command no_such_command not found" },
  });
});

test("a call from another window label is refused by the handler", async ({ openPage }) => {
  const page = await openPage({ label: "auto-capture" });
  const outcome = await withBridge(page, (bridge) =>
    bridge.invokeCommand("set_app_update_guard", { key: "x", active: true }).then(
      (ok) => ({ ok }),
      (error) => ({ error }),
    ),
  );
  assert.deepEqual(outcome, { error: "该窗口无业务命令权限" });
});

test("in a plain browser every command fails and revealing does nothing", async ({ openPage }) => {
  const page = await openPage({ bridge: false });
  await page.waitForSelector("#root > *");
  const outcome = await withBridge(page, async (bridge) => {
    const errors = [];
    for (const name of ["set_app_update_guard", "workspace_load", "no_such_command"]) {
      await bridge.invokeCommand(name, {}).catch((error) => errors.push(error.message));
    }
    return { inShell: bridge.isDesktopShell(), errors, reveal: await bridge.revealInFileManager("/tmp/x") };
  });
  assert.deepEqual(outcome, {
    inShell: false,
    errors: Array(3).fill("此操作需要在桌面应用中完成。"),
    reveal: undefined,
  });
});

test("an event payload arrives byte-identical", async ({ openPage }) => {
  const page = await openPage();
  const text = "quote \" apostrophe ' </script><!-- \u2028 \u2029 \\ \u0000 寄单 ${x} `";
  const payload = [text, { text }, 1.5, null];
  const received = await withBridge(
    page,
    (bridge, payload) =>
      new Promise((resolve) => {
        bridge.listenEvent("probe", (data) => resolve(data));
        bridge.emitEvent("probe", payload);
      }),
    payload,
  );
  assert.deepEqual(received, payload);
  assert.equal(received[0], text);
});

test("the opener opens nothing outside its scope", async ({ openPage }) => {
  const page = await openPage();
  const outcome = await withBridge(page, async (bridge) => {
    const settle = async (p) => p.then((ok) => ({ ok }), (error) => ({ error }));
    return {
      outside: await settle(bridge.openUrl("https://evil.example/")),
      inside: await settle(bridge.openUrl("https://page.cainiao.com/waybill/cloud_printing/home.html")),
    };
  });
  assert.deepEqual(outcome, {
    outside: { error: "Not allowed to open url https://evil.example/" },
    inside: { ok: undefined },
  });
});

test("the one-shot mode prints one JSON line per command", async ({ host }) => {
  assert.deepEqual(await host.call("set_app_update_guard", { key: "", active: false }), { ok: null });
  assert.deepEqual(await host.call("set_app_update_guard", { key: "x", active: true }, "auto-capture-stats"), {
    error: "该窗口无业务命令权限",
  });
  assert.deepEqual(await host.call("nope"), { error: "Command nope not found" });
});

// The names of the interface's modules that the page fetched.
async function fetchedModules(page) {
  return page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .map((entry) =>
        new URL(entry.name).pathname.match(
          /^\/assets\/(index|main|App|auto-capture|AutoCaptureOverlay|divisions|spreadsheet|rolldown-runtime)-[\w-]+\.(js|css)$/,
        ),
      )
      .filter(Boolean)
      .map((match) => `${match[1]}.${match[2]}`)
      .sort(),
  );
}

test("the window label chooses the root view and only its modules are fetched", async ({ openPage }) => {
  const overlay = await openPage({ label: "auto-capture-stats" });
  await overlay.waitForSelector("#root > .capture-overlay");
  assert.deepEqual(await fetchedModules(overlay), [
    "AutoCaptureOverlay.js",
    "auto-capture.css",
    "auto-capture.js",
    "divisions.js",
    "index.js",
    "main.css",
    "main.js",
    "rolldown-runtime.js",
  ]);

  const main = await openPage({ label: "main" });
  // The workbench's input, drawn once the division dataset has loaded.
  await main.waitForSelector("#root .parser-top");
  assert.equal(await main.locator("#root > .capture-overlay").count(), 0);
  // The spreadsheet writer waits for the first workbook.
  assert.deepEqual(await fetchedModules(main), [
    "App.css",
    "App.js",
    "auto-capture.css",
    "auto-capture.js",
    "divisions.js",
    "index.js",
    "main.css",
    "main.js",
    "rolldown-runtime.js",
  ]);
});

test("the view's modules are fetched beside the main module, not after it has run", async ({ openPage }) => {
  const page = await openPage({
    prepare: (context) =>
      context.route(/\/assets\/main-[\w-]+\.js$/, async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 1500));
        await route.continue();
      }),
  });
  // The frame the main module renders over the page's own.
  await page.waitForSelector("#root > .app-shell:not([data-boot-frame])");
  const timing = await page.evaluate(() =>
    Object.fromEntries(
      performance
        .getEntriesByType("resource")
        .map((entry) => [
          new URL(entry.name).pathname.replace(/^\/assets\/(main|App|auto-capture)-[\w-]+\.(js|css)$/, "$1.$2"),
          entry,
        ]),
    ),
  );
  for (const file of ["App.js", "App.css", "auto-capture.js"])
    assert.ok(timing[file].startTime < timing["main.js"].responseEnd, `${file} requested after main.js had arrived`);
});

// The widths of the sidebar's texts, which stay the same once the application's style sheets
// apply where the frame is drawn with the fonts they name.
const sidebarTextWidths = (page) =>
  page.evaluate(() =>
    [
      ...document.querySelectorAll(
        ".app-shell .sidebar :is(.brand-text strong, .nav-item span, .sidebar-version, .account-name)",
      ),
    ].map((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      return range.getBoundingClientRect().width;
    }),
  );

// The first frame is drawn by the page itself: held back, no module keeps it from the screen.
// Each case then releases the file and waits for the application, so the cases come in two tests.
async function showsFrameWhileHeld(openPage, cases) {
  for (const [name, held] of cases) {
    let release;
    const holding = new Promise((resolve) => {
      release = resolve;
    });
    const page = await openPage({
      prepare: (context) =>
        context.route(held, async (route) => {
          await holding;
          await route.continue();
        }),
      waitUntil: "commit",
    });
    await page.waitForSelector("#root > .app-shell .sidebar nav");
    const frame = await page.evaluate(() => ({
      ready: document.querySelector(".app-shell [role=status]")?.textContent,
      current: document.querySelector(".app-shell nav [aria-current=page]")?.getAttribute("aria-label"),
      workbench: document.querySelectorAll(".parser-top").length,
    }));
    assert.deepEqual(frame, { ready: "就绪。规则识别完全离线。", current: "地址处理", workbench: 0 }, name);
    const drawnWidths = await sidebarTextWidths(page);
    assert.equal(drawnWidths.length, 10, name);
    release();
    await page.waitForSelector("#root .parser-top");
    assert.equal(await page.locator(".app-shell").count(), 1, name);
    assert.deepEqual(await sidebarTextWidths(page), drawnWidths, name);
  }
}

test("the frame and the ready line show before the boot and main modules have loaded", ({ openPage }) =>
  showsFrameWhileHeld(openPage, [
    ["the boot module", /\/assets\/index-[\w-]+\.js$/],
    ["the main module", /\/assets\/main-[\w-]+\.js$/],
  ]));

test("the frame and the ready line show before the application and the dataset have loaded", ({ openPage }) =>
  showsFrameWhileHeld(openPage, [
    ["the application module", /\/assets\/App-[\w-]+\.js$/],
    ["the division dataset", /\/assets\/divisions-[\w-]+\.js$/],
  ]));

// Where the page's frame is not the first view it never shows: the boot module, held back, leaves
// it hidden. Where it shows, a page chosen on it before any module has run reaches the application.
test("the page's frame shows only in the main window with the sidebar open, and passes on its clicks", async ({
  openPage,
}) => {
  const boot = /\/assets\/index-[\w-]+\.js$/;
  const cases = [
    ["the main window", "main", null, true, "#root .data-center-page-content > *"],
    ["an overlay window", "auto-capture-stats", null, false, "#root > .capture-overlay"],
    ["a collapsed sidebar", "main", "true", false, "#root > .app-shell.sidebar-collapsed"],
  ];
  for (const [name, label, collapsed, shown, view] of cases) {
    let release;
    const holding = new Promise((resolve) => {
      release = resolve;
    });
    const page = await openPage({
      label,
      prepare: async (context) => {
        if (collapsed !== null)
          await context.addInitScript((flag) => localStorage.setItem("velto_sidebar_collapsed_v1", flag), collapsed);
        await context.route(boot, async (route) => {
          await holding;
          await route.continue();
        });
      },
      waitUntil: "commit",
    });
    await page.waitForSelector("#root > [data-boot-frame]", { state: "attached" });
    assert.equal(await page.isVisible("#root > [data-boot-frame]"), shown, name);
    if (shown) await page.click("#root > [data-boot-frame] button[aria-label='订单中心']");
    release();
    await page.waitForSelector(view);
    assert.equal(await page.locator("[data-boot-frame]").count(), 0, name);
    if (shown) assert.equal(await page.textContent(".nav-item.active"), "订单中心", name);
  }
});

test("a failure before the first render shows the boot card with its text", async ({ openPage }) => {
  const appModule = /\/assets\/App-[\w-]+\.js$/;
  const cases = [
    ["the main module cannot be loaded", /\/assets\/main-[\w-]+\.js$/, null, /main-[\w-]+\.js/],
    ["the application module cannot be loaded", appModule, null, /App-[\w-]+\.js/],
    ["its style sheet cannot be loaded", /\/assets\/App-[\w-]+\.css$/, null, /^Unable to preload CSS for \S*App-[\w-]+\.css$/],
    ["it throws an error", appModule, 'throw new Error("视图坏了");', "视图坏了"],
    ["it throws a text", appModule, 'throw "纯文本";', "纯文本"],
    ["it throws a number", appModule, "throw 42;", "未知启动错误"],
    ["the division dataset cannot be loaded", /\/assets\/divisions-[\w-]+\.js$/, null, /divisions-[\w-]+\.js/],
  ];
  for (const [name, request, body, shown] of cases) {
    const page = await openPage({
      prepare: (context) =>
        context.route(request, (route) =>
          body === null
            ? route.abort()
            : route.fulfill({ status: 200, contentType: "text/javascript", body }),
        ),
    });
    await page.waitForSelector("#root > main > section > pre");
    const card = await page.evaluate(() => ({
      children: document.getElementById("root").children.length,
      title: document.querySelector("#root h1").textContent,
      hint: document.querySelector("#root p").textContent,
      error: document.querySelector("#root pre").textContent,
    }));
    assert.equal(card.children, 1, name);
    assert.equal(card.title, "寄单匣启动失败", name);
    assert.equal(card.hint, "界面加载时发生错误。请重新打开软件；如果仍然出现，请把下面的错误信息发给开发人员。", name);
    if (shown instanceof RegExp) assert.match(card.error, shown, name);
    else assert.equal(card.error, shown, name);
  }
});

test("errors after the application has rendered leave it in place", async ({ openPage }) => {
  const page = await openPage();
  await page.waitForSelector("#root .parser-top");
  const kept = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const root = document.getElementById("root");
        const view = root.firstElementChild;
        // Listeners added after the boot module's run after them, so both have seen each error.
        const seen = new Set();
        const settle = (kind) => {
          seen.add(kind);
          if (seen.size === 2) resolve(root.children.length === 1 && root.firstElementChild === view);
        };
        window.addEventListener("error", () => settle("error"));
        window.addEventListener("unhandledrejection", () => settle("rejection"));
        setTimeout(() => {
          throw new Error("late");
        });
        Promise.reject(new Error("late rejection"));
      }),
  );
  assert.equal(kept, true);
  assert.equal(await page.locator("#root h1", { hasText: "寄单匣启动失败" }).count(), 0);
});
