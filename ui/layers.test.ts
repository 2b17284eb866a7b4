import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { forbiddenImports, folderOf, relativeImports, resolveImport } from "./layers";

const ui = __dirname;
const SKIPPED = new Set(["node_modules", "dist", "generated"]);

function sources(dir: string, out = new Map<string, string>()): Map<string, string> {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (SKIPPED.has(entry.name)) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sources(path, out);
    else if (/\.(ts|tsx|mts|mjs)$/.test(entry.name)) out.set(relative(ui, path), readFileSync(path, "utf8"));
  }
  return out;
}

describe("import layers", () => {
  it("allows no arrow against the layer list anywhere in ui/", () => {
    const files = sources(ui);
    expect(files.size).toBeGreaterThan(100);
    expect(forbiddenImports(files)).toEqual([]);
  });

  // A small tree with one arrow of each kind the list forbids, beside ones it allows.
  it("reports each forbidden arrow of a fixture tree and nothing else", () => {
    const fixture = new Map([
      [
        "lib/format.ts",
        `import { newId } from "./ids";\nimport type { AddressRecord } from "../capture/address_record";`,
      ],
      ["lib/grid/DataGrid.tsx", `import { Modal } from "../Modal";\nimport pkg from "../../package.json";`],
      ["capture/chat_text.ts", `import { newId } from "../lib/ids";\nexport * from "../account/account";`],
      ["workspace/workspace.ts", `import type { AddressRecord } from "../capture/address_record";`],
      ["account/useAccount.ts", `const lazy = () => import("../shell/App");`],
      [
        "shell/App.tsx",
        `import { useAccount } from "../account/useAccount";\nimport divisions from "../generated/divisions.json?raw";`,
      ],
      ["sketch/idea.ts", `import { newId } from "../lib/ids";`],
      [
        "records/recordSnapshot.ts",
        `import { newId } from "../lib/ids";\nimport { useMemo } from "react";\nimport { invokeCommand } from "../lib/bridge";`,
      ],
      [
        "records/formalOrder.ts",
        `import type { ReactNode } from "react";\nimport { extract_items } from "../capture/spec_extraction";`,
      ],
      ["records/RecordBadge.tsx", `import type { AddressRecord } from "./address_record";`],
      ["capture/auto_capture.ts", `import { ORDER_FIELDS } from "../records/address_record";`],
      ["orders/OrderGrid.tsx", `import { invokeCommand as call, isDesktopShell } from "../lib/bridge";`],
      ["orders/OrderPager.tsx", `import * as bridge from "../lib/bridge";`],
      ["orders/orderCenterCommands.ts", `import { invokeCommand } from "../lib/bridge";`],
      [
        "capture/Overlay.tsx",
        `import { listenEvent } from "../lib/bridge";\nimport { overlayKind } from "./overlayWindow";`,
      ],
      ["lib/grid/GridCell.tsx", `import type { ChannelObject } from "../bridge";`],
      ["shell/main.tsx", `import { isDesktopShell } from "../lib/desktopShell";\nexport * from "../lib/bridge";`],
      ["shell/mainBridge.ts", `export * from "../lib/bridge";`],
      ["export/ExportDialog.tsx", `const later = () => import("../lib/bridge");`],
    ]);
    expect(forbiddenImports(fixture)).toEqual([
      "lib/format.ts -> ../capture/address_record: lib may not import feature",
      "capture/chat_text.ts -> ../account/account: capture and account are neighbours in layer feature",
      "account/useAccount.ts -> ../shell/App: feature may not import shell",
      "sketch/idea.ts: ui/sketch is in no layer; add it to LAYERS in ui/layers.ts",
      "records/recordSnapshot.ts -> react: ui/records imports no React",
      "records/recordSnapshot.ts -> ../lib/bridge: ui/records does not call the back end",
      "records/formalOrder.ts -> react: ui/records imports no React",
      "records/formalOrder.ts -> ../capture/spec_extraction: records may not import feature",
      "records/RecordBadge.tsx: ui/records holds no components",
      "orders/OrderGrid.tsx -> ../lib/bridge: a component does not use the bridge; its feature's module does",
      "orders/OrderPager.tsx -> ../lib/bridge: a component does not use the bridge; its feature's module does",
      "capture/Overlay.tsx -> ../lib/bridge: a component does not use the bridge; its feature's module does",
      "lib/grid/GridCell.tsx -> ../bridge: a component does not use the bridge; its feature's module does",
      "shell/main.tsx -> ../lib/bridge: a component does not use the bridge; its feature's module does",
      "export/ExportDialog.tsx -> ../lib/bridge: a component does not use the bridge; its feature's module does",
    ]);
  });

  it.each([
    ["lib/grid/DataGrid.tsx", "../Modal", "lib/Modal"],
    ["shell/App.tsx", "../generated/divisions.json?raw", "generated/divisions.json"],
    ["vite.config.ts", "./shell/main", "shell/main"],
    ["lib/ids.ts", "../../outside", null],
  ])("resolves %s importing %s", (from, specifier, want) => {
    expect(resolveImport(from, specifier)).toBe(want);
  });

  it("reads static, re-exported and dynamic imports but no package names", () => {
    const text = `import a from "./a";\nimport "./b.css";\nexport { c } from "../c";\nimport React from "react";\nconst d = () => import("./d");`;
    expect(relativeImports(text)).toEqual(["./a", "./b.css", "../c", "./d"]);
    expect(folderOf("package.json")).toBe("package.json");
    expect(folderOf("vite.config.ts")).toBe(".");
  });
});
