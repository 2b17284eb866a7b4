import { readFileSync } from "node:fs";
import { join } from "node:path";
import { COMMAND_NAMES } from "./commands";

const COMMAND_TABLE = join(__dirname, "../../src/app/command_table.cpp");

// The names of the back end's command table: the first string of each `{"name", Route::...}` entry.
function tableNames(source: string): Set<string> {
  return new Set([...source.matchAll(/\{\s*"([a-z0-9_]+)"\s*,\s*Route::/g)].map((match) => match[1]));
}

function unknownNames(names: readonly string[], table: Set<string>): string[] {
  return names.filter((name) => !table.has(name));
}

describe("the command map", () => {
  const table = tableNames(readFileSync(COMMAND_TABLE, "utf8"));

  it("reads the back end's whole table", () => {
    expect(table.size).toBeGreaterThan(100);
    expect(table.has("workspace_load")).toBe(true);
  });

  it("names only commands of the back end's table", () => {
    expect(COMMAND_NAMES.length).toBeGreaterThan(0);
    expect(unknownNames(COMMAND_NAMES, table)).toEqual([]);
  });

  it("fails on a name the table does not hold", () => {
    expect(unknownNames([...COMMAND_NAMES, "workspace_loads", "history_database_paths"], table)).toEqual([
      "workspace_loads",
      "history_database_paths",
    ]);
  });
});
