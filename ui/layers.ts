// Which folder of ui/ may import which. Layers point one way: a module imports from its own
// folder and from folders of lower layers only, never from a neighbour in its own layer nor from
// above. `lib` is what every feature uses and imports no feature; a feature owns its state and
// talks to the back end through its own modules; `shell` composes the features into the window.
//
//   data       generated/ and package.json (read as data)
//   lib        bridge, command map, errors, formats, money, ids, storage, Modal, overlays, grid, picture
//   records    the record model every screen shares: plain data and pure functions, no React, no
//              bridge (a record is the same thing in the workbench, the order center and export)
//   feature    one folder per part of the program
//   export     the export screens and the export trace, built on captured records; the workbench's
//              restore reaches them from the root
//   workbench  the recognition workbench and its saved workspace (built on captured records)
//   shell      boot, the frame, the page table and the settings-section hosts
//   entry      test pages, benchmarks and the build's own configuration

import ts from "typescript";

export const LAYERS: ReadonlyArray<{ layer: string; folders: readonly string[] }> = [
  { layer: "data", folders: ["generated", "package.json"] },
  { layer: "lib", folders: ["lib"] },
  { layer: "records", folders: ["records"] },
  {
    layer: "feature",
    folders: ["capture", "account", "update", "branding", "orders", "warehouse", "shipping", "finance", "team"],
  },
  { layer: "export", folders: ["export"] },
  { layer: "workbench", folders: ["workspace"] },
  { layer: "shell", folders: ["shell"] },
  { layer: "entry", folders: ["e2e-pages", "bench", "."] },
];

// The top-level folder of a path relative to ui/ ("." for files directly in ui/, except the
// package manifest, which is data).
export function folderOf(path: string): string {
  const slash = path.indexOf("/");
  if (slash >= 0) return path.slice(0, slash);
  return path === "package.json" ? "package.json" : ".";
}

// Folders whose modules stay plain data and functions: no React, no bridge, no JSX.
const PURE_FOLDERS = new Set(["records"]);
const PURE_FORBIDDEN_PACKAGES = /^(react|react-dom)(\/|$)/;

function layerIndex(folder: string): number {
  return LAYERS.findIndex((entry) => entry.folders.includes(folder));
}

// Joins a relative import onto the importing file's folder; null when it leaves ui/.
export function resolveImport(from: string, specifier: string): string | null {
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split(/[?#]/)[0].split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.join("/");
}

// The relative module specifiers of one source text, static and dynamic, as the compiler reads them.
export function relativeImports(text: string): string[] {
  const { importedFiles } = ts.preProcessFile(text, true, true);
  return importedFiles.map((file) => file.fileName).filter((name) => name.startsWith("."));
}

// Components use no part of the bridge: commands, the shell's functions and window events go
// through their feature's modules, and what a component asks of the shell comes from
// lib/desktopShell.
const BRIDGE = "lib/bridge";

// The module specifiers of one source text, package names included.
function allImports(text: string): string[] {
  return ts.preProcessFile(text, true, true).importedFiles.map((file) => file.fileName);
}

// Every arrow that the layer list does not allow, as "from -> to: why". Files are keyed by their
// path relative to ui/.
export function forbiddenImports(files: ReadonlyMap<string, string>): string[] {
  const problems: string[] = [];
  for (const [path, text] of files) {
    const from = folderOf(path);
    const fromLayer = layerIndex(from);
    if (fromLayer < 0) {
      problems.push(`${path}: ui/${from} is in no layer; add it to LAYERS in ui/layers.ts`);
      continue;
    }
    if (PURE_FOLDERS.has(from)) {
      if (path.endsWith(".tsx")) problems.push(`${path}: ui/${from} holds no components`);
      for (const specifier of allImports(text)) {
        if (PURE_FORBIDDEN_PACKAGES.test(specifier))
          problems.push(`${path} -> ${specifier}: ui/${from} imports no React`);
        const target = specifier.startsWith(".") ? resolveImport(path, specifier) : null;
        if (target === BRIDGE) problems.push(`${path} -> ${specifier}: ui/${from} does not call the back end`);
      }
    }
    if (path.endsWith(".tsx"))
      for (const specifier of relativeImports(text))
        if (resolveImport(path, specifier) === BRIDGE)
          problems.push(`${path} -> ${specifier}: a component does not use the bridge; its feature's module does`);
    for (const specifier of relativeImports(text)) {
      const target = resolveImport(path, specifier);
      if (target === null) {
        problems.push(`${path} -> ${specifier}: leaves ui/`);
        continue;
      }
      const to = folderOf(target);
      if (to === from) continue;
      const toLayer = layerIndex(to);
      if (toLayer < 0) problems.push(`${path} -> ${specifier}: ui/${to} is in no layer`);
      else if (toLayer === fromLayer)
        problems.push(`${path} -> ${specifier}: ${from} and ${to} are neighbours in layer ${LAYERS[fromLayer].layer}`);
      else if (toLayer > fromLayer)
        problems.push(`${path} -> ${specifier}: ${LAYERS[fromLayer].layer} may not import ${LAYERS[toLayer].layer}`);
    }
  }
  return problems;
}
