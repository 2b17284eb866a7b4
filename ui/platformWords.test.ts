import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";

// The program runs on Linux: texts the user sees name Ctrl, the file manager and this computer's
// keyring, never the keys or tools of another system.
const ui = __dirname;
const SKIPPED = new Set(["node_modules", "dist", "generated", "bench", "e2e-pages"]);
const FOREIGN = /\bCmd\b|⌘|Finder|资源管理器|\bMac\b|\bmacOS\b|\bWindows\b|钥匙串|Keychain/;

function shownSources(dir: string, out = new Map<string, string>()): Map<string, string> {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (SKIPPED.has(entry.name)) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) shownSources(path, out);
    else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !/^fake/.test(entry.name))
      out.set(relative(ui, path), readFileSync(path, "utf8"));
  }
  return out;
}

// Every string, template and JSX text of the files (comments are not read) naming another system.
function foreignWords(files: Map<string, string>): string[] {
  const found: string[] = [];
  for (const [name, text] of files) {
    const source = ts.createSourceFile(name, text, ts.ScriptTarget.Latest, false, ts.ScriptKind.TSX);
    const visit = (node: ts.Node) => {
      if (
        ts.isStringLiteralLike(node) ||
        ts.isJsxText(node) ||
        ts.isTemplateHead(node) ||
        ts.isTemplateMiddle(node) ||
        ts.isTemplateTail(node)
      ) {
        const shown = node.text;
        if (FOREIGN.test(shown)) found.push(`${name}: ${shown.trim()}`);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return found;
}

describe("texts on Linux", () => {
  it("name no key, tool or store of another system anywhere in ui/", () => {
    const files = shownSources(ui);
    expect(files.size).toBeGreaterThan(100);
    expect(foreignWords(files)).toEqual([]);
  });

  it("finds such words in strings, templates and JSX text but not in comments or names", () => {
    const fixture = new Map([
      ["a.tsx", `// Cmd+Z undoes\nconst Finder = 1;\nconst hint = <span>按 Cmd + V 粘贴</span>;`],
      ["b.ts", 'const reveal = `在 Finder 或资源管理器中显示 ${path}`;\nconst ok = "Ctrl + V";'],
      ["c.ts", `export const SAVED = "已保存到系统钥匙串";\nconst os = "Windows";`],
    ]);
    expect(foreignWords(fixture)).toEqual([
      "a.tsx: 按 Cmd + V 粘贴",
      "b.ts: 在 Finder 或资源管理器中显示",
      "c.ts: 已保存到系统钥匙串",
      "c.ts: Windows",
    ]);
  });
});
