// Builds a test-only page (a folder of ui/e2e-pages) into a folder of its own, so the browser tests
// and benchmarks drive real interface components without touching the application's build.
import { createRequire } from "node:module";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(join(root, "ui/package.json"));

export async function buildTestPage(name) {
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const { default: react } = await import(pathToFileURL(require.resolve("@vitejs/plugin-react")).href);
  const outDir = mkdtempSync(join(tmpdir(), `parcelory-${name}-page-`));
  await build({
    configFile: false,
    root: join(root, "ui/e2e-pages", name),
    base: "/",
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, minify: false, chunkSizeWarningLimit: 20000 },
  });
  return outDir;
}
