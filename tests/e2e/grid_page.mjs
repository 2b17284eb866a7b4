// Builds the test-only grid page (ui/e2e-pages/grid) into a folder of its own, so the browser
// tests and the benchmark drive the real DataGrid without touching the application's build.
import { createRequire } from "node:module";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(join(root, "ui/package.json"));

export async function buildGridPage() {
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const { default: react } = await import(pathToFileURL(require.resolve("@vitejs/plugin-react")).href);
  const outDir = mkdtempSync(join(tmpdir(), "parcelory-grid-page-"));
  await build({
    configFile: false,
    root: join(root, "ui/e2e-pages/grid"),
    base: "/",
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, minify: false },
  });
  return outDir;
}
