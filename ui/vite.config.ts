import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { runnerImport, type Plugin } from "vite";

// The build produces exactly these files (charts from the time a screen of the window draws a
// chart, barcodes from the time one shows the document designer), whatever feature code is added:
//   index.html                       with the main window's first frame drawn in it and the
//                                    script that hides that frame where it is not the first view
//                                    (see drawBootFrame)
//   index-<hash>.js                  boot module (the page's entry)
//   main-<hash>.js / .css            libraries, the bridge, the choice of the root view, the
//                                    shared ui/lib modules that ui/capture uses, and the main
//                                    window's first frame (drawn before App has loaded)
//   App-<hash>.js / .css             the main window's interface (everything not listed here)
//   auto-capture-<hash>.js / .css    ui/capture and the record model it is built on (ui/records),
//                                    shared by the application and the overlay
//   divisions-<hash>.js              the division dataset's columns (about 2 MB), loaded after the
//                                    window's first frame so they never hold that frame back
//   AutoCaptureOverlay-<hash>.js     the overlay windows' view
//   spreadsheet-<hash>.js            the workbook library (exceljs, for the import template and
//                                    the AI usage workbook) and the zip library (fflate, for the
//                                    .xlsx export and the SKU import's reader), loaded only when a
//                                    workbook is made or read, so no window pays for them at start
//   barcodes-<hash>.js               the barcode generator (bwip-js) of the document designer,
//                                    loaded only when a code is first drawn
//   charts-<hash>.js                 the chart library (echarts, its zrender and tslib) with the
//                                    parts the finance widgets draw (ui/finance/chartRenderer.ts),
//                                    and the dashboard's draggable grid (react-grid-layout and
//                                    its helpers, ui/finance/gridLayout.ts), loaded only when a
//                                    dashboard is first shown
//   rolldown-runtime-<hash>.js       the bundler's CommonJS helpers, shared by main and the
//                                    spreadsheet writer (the bundler places them itself)
// Each source module is pinned to one of these chunks, so new files and dynamic imports never
// add a chunk. Keep the overlay's styles in ui/capture (they land in auto-capture.css). A module
// of ui/capture that imports an App module would tie the two chunks in a loop, which makes the
// bundler split its runtime into a tenth file: such shared modules are pinned to main.
// The boot module also carries the bundler's preload helpers, which the other chunks import, and
// the choice of the root view, with which it fetches that view's files beside the main module.
const BOOT_MODULES =
  /[\\/]ui[\\/]shell[\\/](boot|bootCard|bootFrame|rootView)\.ts$|[\\/]ui[\\/]index\.html$|^\0vite[\\/]|^\0rolldown[\\/]runtime/;
const MAIN_MODULES =
  /[\\/]ui[\\/]lib[\\/](storage|generalSettings|dialogs|errors|format|Modal|ids|overlays|clipboard|messageTone|version|picture[\\/]pictureTools)\.tsx?$|[\\/]ui[\\/]shell[\\/](main\.tsx|main\.css|mainBridge\.ts)$|[\\/]ui[\\/]lib[\\/](bridge|desktopShell)\.ts$|[\\/]node_modules[\\/]|^\0/;
// The main window's first frame and what it draws with: the frame, its navigation list (no page
// modules), the stored branding, the signed-out account card and the parser page's status line.
const FIRST_FRAME_MODULES =
  /[\\/]ui[\\/]shell[\\/](StartingFrame\.tsx|AppShell\.tsx|navigation\.ts|frame\.css)$|[\\/]ui[\\/]branding[\\/](branding|useBrandingState)\.ts$|[\\/]ui[\\/]account[\\/]account\.ts$|[\\/]ui[\\/]workspace[\\/](ParserStatus\.tsx|parserStatus\.css)$/;
const SPREADSHEET_MODULES = /[\\/]node_modules[\\/](exceljs|fflate)[\\/]/;
// The barcode generator of the document designer (bwip-js, about 2 MB), loaded when a code is first drawn.
const BARCODE_MODULES = /[\\/]node_modules[\\/]bwip-js[\\/]/;
const CHART_MODULES =
  /[\\/]node_modules[\\/](echarts|zrender|tslib|react-grid-layout|react-draggable|react-resizable|fast-equals|resize-observer-polyfill|clsx|prop-types)[\\/]|[\\/]ui[\\/]finance[\\/](chartRenderer|gridLayout)\.ts$/;
const OVERLAY_MODULE = /[\\/]ui[\\/]capture[\\/]AutoCaptureOverlay\.tsx$/;
const DIVISION_COLUMNS = /[\\/]ui[\\/]generated[\\/]divisions-columns\.txt\?raw$/;
const CAPTURE_MODULES = /[\\/]ui[\\/](capture|generated|records)[\\/]/;

export function chunkFor(id: string): string | null {
  if (BOOT_MODULES.test(id)) return null;
  if (SPREADSHEET_MODULES.test(id)) return "spreadsheet";
  if (BARCODE_MODULES.test(id)) return "barcodes";
  if (CHART_MODULES.test(id)) return "charts";
  if (DIVISION_COLUMNS.test(id)) return "divisions";
  if (MAIN_MODULES.test(id) || FIRST_FRAME_MODULES.test(id)) return "main";
  if (OVERLAY_MODULE.test(id)) return "AutoCaptureOverlay";
  if (CAPTURE_MODULES.test(id)) return "auto-capture";
  return "App";
}

// The root view should wait for one loading step, not for a chain (boot, then main, then the
// view). The page lists each root view's modules and style sheets in a data block that the boot
// module reads. Nothing is preloaded from the head: data arriving while the drawn frame waits for
// its first paint holds that paint back, so the boot module fetches main and the view after it.
function listViewFiles(): Plugin {
  return {
    name: "parcelory-list-view-files",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const chunks = Object.values(context.bundle ?? {}).flatMap((output) => (output.type === "chunk" ? [output] : []));
        const files = (...names: string[]) =>
          names.flatMap((name) => {
            const chunk = chunks.find((candidate) => candidate.name === name);
            if (!chunk) throw new Error(`no chunk ${name} to list`);
            return [chunk.fileName, ...(chunk.viteMetadata?.importedCss ?? [])].map((file) => `/${file}`);
          });
        return {
          html,
          tags: [
            {
              tag: "script",
              attrs: { type: "application/json", id: "view-files" },
              children: JSON.stringify({ app: files("App", "auto-capture"), overlay: files("AutoCaptureOverlay", "auto-capture") }),
              injectTo: "head",
            },
          ],
        };
      },
    },
  };
}

// The window paints the main window's first frame from the page itself, before any module has
// been fetched: the build renders `StartingFrame` into the root, with the main chunk's style sheet
// inline beside it (its font lists less the names the shell matches to no font: bootFrameStyles),
// and adds the script that hides the frame where it is not the first view. That
// script is inline too: as a file it held the parsing of the root back by a round trip to the
// shell. The policies allow it by its hash, which the shell's policy (src/app/app_config.cpp)
// names and the page's policy takes from there. The main module renders the same frame over it
// (bootFrame.ts).
const SHELL_POLICY = fileURLToPath(new URL("../src/app/app_config.cpp", import.meta.url));

function drawBootFrame(): Plugin {
  let markup = "";
  let script = "";
  let frameStyles = (css: string) => css;
  return {
    name: "parcelory-draw-boot-frame",
    apply: "build",
    async buildStart() {
      // The frame's modules import their style sheets, which the bundle carries; the renderer needs none.
      const noStyles: Plugin = {
        name: "no-styles",
        enforce: "pre",
        resolveId: (id) => (id.endsWith(".css") ? "\0no-style" : null),
        load: (id) => (id === "\0no-style" ? "export {};" : null),
      };
      const { module } = await runnerImport<typeof import("./shell/bootFrameMarkup")>(
        fileURLToPath(new URL("./shell/bootFrameMarkup.tsx", import.meta.url)),
        { configFile: false, root: fileURLToPath(new URL(".", import.meta.url)), logLevel: "error", plugins: [noStyles] },
      );
      markup = module.bootFrameMarkup();
      script = module.bootFrameScript();
      frameStyles = module.bootFrameStyles;
    },
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const emptyRoot = '<div id="root"></div>';
        if (html.split(emptyRoot).length !== 2) throw new Error("the page has no single empty root for the first frame");
        const pageScripts = "script-src 'self';";
        if (html.split(pageScripts).length !== 2) throw new Error(`the page's policy has no single "${pageScripts}"`);
        const hash = `'sha256-${createHash("sha256").update(script).digest("base64")}'`;
        const shellScripts = /\{"script-src", "([^"]*)"\}/.exec(readFileSync(SHELL_POLICY, "utf8"))?.[1];
        if (!shellScripts?.split(" ").includes(hash))
          throw new Error(
            `the page's first script changed: make script-src in src/app/app_config.cpp "'self' ${hash}"`,
          );
        const main = Object.values(context.bundle ?? {}).find(
          (output) => output.type === "chunk" && output.name === "main",
        );
        const styles = (main?.type === "chunk" ? [...(main.viteMetadata?.importedCss ?? [])] : []).map((file) => {
          const sheet = context.bundle?.[file];
          if (sheet?.type !== "asset") throw new Error(`no style sheet ${file} to draw the first frame with`);
          return typeof sheet.source === "string" ? sheet.source : new TextDecoder().decode(sheet.source);
        });
        if (styles.length === 0) throw new Error("no main style sheet to draw the first frame with");
        return {
          html: html
            .replace(emptyRoot, `<div id="root">${markup}</div>`)
            .replace(pageScripts, `script-src ${shellScripts};`),
          tags: [
            { tag: "style", children: frameStyles(styles.join("\n")), injectTo: "head" },
            { tag: "script", children: script, injectTo: "head" },
          ],
        };
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), listViewFiles(), drawBootFrame()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    chunkSizeWarningLimit: 20000,
    rolldownOptions: {
      preserveEntrySignatures: "allow-extension",
      output: {
        // Chunks keep their export names, so the end-to-end tests can import the bridge from the
        // main module as the page itself does.
        minifyInternalExports: false,
        codeSplitting: {
          groups: [
            // Groups take only their own modules, so the preload helpers stay in the boot module.
            { name: "divisions", test: (id: string) => chunkFor(id) === "divisions", priority: 6, includeDependenciesRecursively: false },
            { name: "spreadsheet", test: (id: string) => chunkFor(id) === "spreadsheet", priority: 5, includeDependenciesRecursively: false },
            { name: "barcodes", test: (id: string) => chunkFor(id) === "barcodes", priority: 5, includeDependenciesRecursively: false },
            { name: "charts", test: (id: string) => chunkFor(id) === "charts", priority: 5, includeDependenciesRecursively: false },
            { name: "main", test: (id: string) => chunkFor(id) === "main", priority: 4, includeDependenciesRecursively: false },
            { name: "auto-capture", test: (id: string) => chunkFor(id) === "auto-capture", priority: 3, includeDependenciesRecursively: false },
            { name: "AutoCaptureOverlay", test: (id: string) => chunkFor(id) === "AutoCaptureOverlay", priority: 2, includeDependenciesRecursively: false },
            { name: "App", test: (id: string) => chunkFor(id) === "App", priority: 1, includeDependenciesRecursively: false },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // Tests over the whole division dataset take seconds when the machine is busy (CI runs the
    // suites side by side), and a page test of many role queries tens of seconds on a machine
    // loaded several times over; a shorter bound makes them flaky without catching anything.
    testTimeout: 120_000,
    // Builds ui/generated (the division dataset) when a fresh clone runs the tests first.
    globalSetup: ["./vitest.global-setup.ts"],
    // Loads the division dataset before each test file, as the window does before its first view.
    setupFiles: ["./vitest.setup.ts"],
  },
});
