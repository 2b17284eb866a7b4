// A small Playwright harness for the end-to-end tests. Each spec file (tests/e2e/*.spec.mjs)
// registers tests with `test(name, async (ctx) => { ... })` and may export `hostArgs`, extra
// command-line flags for its host (for example ["--message-answer", "Cancel"]), and
// `secondHostArgs`, which asks for a second workstation. The runner starts one host per spec file
// (two with `secondHostArgs`), each with a fresh data directory and a device id of its own, and
// gives each test:
//
//   ctx.host      { origin, token, dataDir, deviceId, call(name, args, label) } - call runs the
//                 host's one-shot mode against the same data directory and returns {ok} or {error}
//   ctx.secondHost  the second workstation's host, the same way (only with `secondHostArgs`)
//   ctx.openPage({ label = "main", bridge = true, prepare, waitUntil = "load" }) -> a Playwright
//                 page on the interface, in a fresh browser context, with the bridge object injected
//                 (bridge: false gives a plain browser page); `prepare(context)` runs before the page
//                 loads, for example to route its requests; `waitUntil` is the navigation's
//                 (Playwright's goto), "commit" for a page whose load a held request keeps open
//   ctx.browser   the Playwright browser
//
// Assertions: node:assert/strict. Run one file: tests/e2e/run build shell.spec.mjs; one test:
// tests/e2e/run build shell.spec.mjs "name substring".
export const registered = [];

export function test(name, body) {
  registered.push({ name, body });
}
