// The administrative-division dataset: four levels (province, prefecture, county, township), its
// indexes and the name trie that the region resolver walks.
//
// The dataset is generated at build time (scripts/generate-divisions) into ui/generated and
// bundled in its columns form: fixed-width fields read in place, so start-up parses nothing and a
// division object is made only when something asks for it. The columns (about 2 MB of script) are
// a module of their own, loaded with load_division_dataset() after the window's first frame; the
// lookups below fail until then rather than answer from an empty dataset. The name trie is built on first use
// from the names the generator already sorted; the name and parent indexes on their first use.
// Everything here is read-only after that.
//
//   index        key                      value
//   positionOf   code                     the division's position (made without a division object)
//   byName       formal name              divisions of that name (one per code)
//   byAlias      alias                    divisions carrying it (one per code)
//   byParent     parent code              children in dataset order
//   trie         one node per character   (division, formal) entries where a name or alias ends

import metadataText from "../generated/divisions-meta.json?raw";

export type DivisionLevel = "province" | "prefecture" | "county" | "township";

export interface Division {
  code: string;
  name: string;
  shortName: string;
  level: DivisionLevel;
  parentCode: string | null;
  aliases: string[];
}

export interface DivisionMetadata {
  source: string;
  sourceUrl: string;
  buildInput: string;
  upstreamVersion: string;
  cutoffDate: string;
  generatedAt: string;
  schemaVersion: number;
  recordCount: number;
  sha256: string;
}

export interface DivisionDataset {
  divisions: Division[];
  metadata: DivisionMetadata;
}

export interface TrieEntry {
  division: Division;
  formal: boolean;
}

/**
 * The name trie in typed arrays, built from the names sorted by their UTF-16 units, so building
 * it creates no map entry per edge (a map keyed by node and character took most of the first
 * parse after start). Nodes are numbered in sorted order; node 0 is the root. The root's children
 * are a table by character; every other node's children lie in edgeChar/edgeTarget from
 * edgeStart[node] to edgeStart[node + 1], sorted by character. The entries of node n are
 * entryDivision/entryFormal from entryStart[n] to entryStart[n + 1], in dataset order with the
 * formal name before the alias; entryDivision holds positions, divisionAt gives the division.
 */
export interface NameTrie {
  rootChild: Int32Array;
  edgeStart: Int32Array;
  edgeChar: Uint16Array;
  edgeTarget: Int32Array;
  entryStart: Int32Array;
  entryDivision: Int32Array;
  entryFormal: Uint8Array;
  divisionAt: (position: number) => Division;
  nodeCount: number;
}

export const TRIE_ROOT = 0;

export interface DivisionIndex {
  divisions: Division[];
  metadata: DivisionMetadata;
  provinces: Division[];
  positionOf: Map<string, number>;
  /** The division at a position in dataset order. */
  at: (position: number) => Division;
  byName: Map<string, Division[]>;
  byAlias: Map<string, Division[]>;
  byParent: Map<string, Division[]>;
  trie: NameTrie;
}

const MIN_NAME_LENGTH = 2;

function append(map: Map<string, Division[]>, key: string, division: Division): void {
  const list = map.get(key);
  if (list) list.push(division);
  else map.set(key, [division]);
}

const BMP_SIZE = 0x10000;
const LINEAR_SEARCH_LIMIT = 8;

/** The node reached from `node` along one UTF-16 unit, if any. */
export function trie_step(trie: NameTrie, node: number, unit: number): number | undefined {
  if (node === TRIE_ROOT) {
    const child = trie.rootChild[unit];
    return child === 0 ? undefined : child;
  }
  let low = trie.edgeStart[node];
  let high = trie.edgeStart[node + 1];
  if (high - low <= LINEAR_SEARCH_LIMIT) {
    for (; low < high; low += 1) if (trie.edgeChar[low] === unit) return trie.edgeTarget[low];
    return undefined;
  }
  while (low < high) {
    const middle = (low + high) >>> 1;
    const found = trie.edgeChar[middle];
    if (found === unit) return trie.edgeTarget[middle];
    if (found < unit) low = middle + 1;
    else high = middle;
  }
  return undefined;
}

/** The node reached from `node` along one character, if any. */
export function trie_child(trie: NameTrie, node: number, char: string): number | undefined {
  if (char.length !== 1) return undefined;
  return trie_step(trie, node, char.charCodeAt(0));
}

/** The entries of the node that `text` leads to from the root. */
export function trie_entries(trie: NameTrie, text: string): TrieEntry[] {
  let node: number | undefined = TRIE_ROOT;
  for (const char of text) {
    node = trie_child(trie, node, char);
    if (node === undefined) return [];
  }
  const entries: TrieEntry[] = [];
  for (let k = trie.entryStart[node]; k < trie.entryStart[node + 1]; k += 1) {
    entries.push({ division: trie.divisionAt(trie.entryDivision[k]), formal: trie.entryFormal[k] === 1 });
  }
  return entries;
}

/**
 * The names of the trie, sorted by text (UTF-16 units), equal texts in dataset order with the
 * formal name before the alias. Name k is pools[pool[k]] from start[k] to end[k]; it belongs to
 * the division at position[k] and is its formal name when formal[k] is 1. Kept in arrays so that
 * building the trie makes no string or object per name.
 */
interface SortedNames {
  count: number;
  pools: string[];
  pool: Uint8Array;
  start: Int32Array;
  end: Int32Array;
  position: Int32Array;
  formal: Uint8Array;
}

function build_name_trie(names: SortedNames, divisionAt: (position: number) => Division): NameTrie {
  let units = 0;
  for (let k = 0; k < names.count; k += 1) units += names.end[k] - names.start[k];
  const parent = new Int32Array(units + 1);
  const unitOf = new Uint16Array(units + 1);
  // A text ends at a node numbered no lower than the previous text's, so entries arrive by node.
  const entryNode = new Int32Array(names.count);
  // Nodes along the previous text; a text shares the nodes of its common prefix with it.
  const path = new Int32Array(units + 1);
  let previousPool = "";
  let previousStart = 0;
  let previousLength = 0;
  let nodeCount = 1;
  for (let k = 0; k < names.count; k += 1) {
    const pool = names.pools[names.pool[k]];
    const start = names.start[k];
    const length = names.end[k] - start;
    let common = 0;
    while (
      common < length &&
      common < previousLength &&
      pool.charCodeAt(start + common) === previousPool.charCodeAt(previousStart + common)
    ) {
      common += 1;
    }
    for (let i = common; i < length; i += 1) {
      parent[nodeCount] = path[i];
      unitOf[nodeCount] = pool.charCodeAt(start + i);
      path[i + 1] = nodeCount;
      nodeCount += 1;
    }
    entryNode[k] = path[length];
    previousPool = pool;
    previousStart = start;
    previousLength = length;
  }
  // Children were created in character order, so placing them by node number keeps that order.
  const edgeStart = new Int32Array(nodeCount + 1);
  for (let node = 1; node < nodeCount; node += 1) edgeStart[parent[node] + 1] += 1;
  for (let node = 0; node < nodeCount; node += 1) edgeStart[node + 1] += edgeStart[node];
  const fill = edgeStart.slice(0, nodeCount);
  const edgeChar = new Uint16Array(Math.max(0, nodeCount - 1));
  const edgeTarget = new Int32Array(Math.max(0, nodeCount - 1));
  const rootChild = new Int32Array(BMP_SIZE);
  for (let node = 1; node < nodeCount; node += 1) {
    const at = fill[parent[node]]++;
    edgeChar[at] = unitOf[node];
    edgeTarget[at] = node;
    if (parent[node] === TRIE_ROOT) rootChild[unitOf[node]] = node;
  }
  const entryStart = new Int32Array(nodeCount + 1);
  for (let k = 0; k < names.count; k += 1) entryStart[entryNode[k] + 1] += 1;
  for (let node = 0; node < nodeCount; node += 1) entryStart[node + 1] += entryStart[node];
  return {
    rootChild,
    edgeStart,
    edgeChar,
    edgeTarget,
    entryStart,
    entryDivision: names.position,
    entryFormal: names.formal,
    divisionAt,
    nodeCount,
  };
}

function empty_names(count: number, pools: string[]): SortedNames {
  return {
    count,
    pools,
    pool: new Uint8Array(count),
    start: new Int32Array(count),
    end: new Int32Array(count),
    position: new Int32Array(count),
    formal: new Uint8Array(count),
  };
}

function codePointLength(text: string): number {
  // Names are of the basic plane almost always, where the count is the length.
  if (!/[\ud800-\udfff]/.test(text)) return text.length;
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/**
 * The divisions in dataset order, as the index reads them: from a list of objects (tests and
 * benchmarks) or in place from the bundled columns. A division object is made once per position.
 */
interface DivisionTable {
  count: number;
  at(position: number): Division;
  codeAt(position: number): string;
  /** The parent's position, -1 for none or a parent code that names no division. */
  parentAt(position: number): number;
  levelAt(position: number): DivisionLevel;
  sortedNames(): SortedNames;
}

// Which table each division object came from and where, so a path walks positions, not codes.
const positions = new WeakMap<Division, { table: DivisionTable; position: number }>();

function distinct_aliases(division: Division): string[] {
  if (division.aliases.length === 0) return division.aliases;
  return [...new Set(division.aliases)].filter((alias) => alias !== division.name);
}

function list_table(divisions: Division[]): DivisionTable {
  // One entry per code everywhere: a repeated code is ignored, and a division's names are distinct,
  // so no list needs a duplicate check (which made frequent names like 城关镇 quadratic).
  const seen = new Set<string>();
  const distinct = divisions.filter((d) => !seen.has(d.code) && seen.add(d.code) !== undefined);
  const positionOf = new Map(distinct.map((d, i) => [d.code, i]));
  const table: DivisionTable = {
    count: distinct.length,
    at: (i) => distinct[i],
    codeAt: (i) => distinct[i].code,
    parentAt: (i) => positionOf.get(distinct[i].parentCode ?? "") ?? -1,
    levelAt: (i) => distinct[i].level,
    sortedNames: () => {
      const named: Array<{ text: string; position: number; formal: boolean }> = [];
      distinct.forEach((division, position) => {
        if (codePointLength(division.name) >= MIN_NAME_LENGTH)
          named.push({ text: division.name, position, formal: true });
        for (const alias of distinct_aliases(division)) {
          if (codePointLength(alias) >= MIN_NAME_LENGTH) named.push({ text: alias, position, formal: false });
        }
      });
      // Array.prototype.sort is stable: equal texts keep dataset order.
      named.sort((a, b) => (a.text < b.text ? -1 : a.text > b.text ? 1 : 0));
      const names = empty_names(named.length, [named.map((n) => n.text).join("")]);
      let offset = 0;
      named.forEach((n, k) => {
        names.start[k] = offset;
        offset += n.text.length;
        names.end[k] = offset;
        names.position[k] = n.position;
        names.formal[k] = n.formal ? 1 : 0;
      });
      return names;
    },
  };
  distinct.forEach((division, position) => {
    if (!positions.has(division)) positions.set(division, { table, position });
  });
  return table;
}

const LEVEL_OF_LETTER: Readonly<Record<string, DivisionLevel>> = {
  p: "province",
  f: "prefecture",
  c: "county",
  t: "township",
};
const CODE_WIDTH = 9;
const PARENT_WIDTH = 3;
const OFFSET_WIDTH = 4;
const ORDER_WIDTH = 4;

/** The bundled columns (see scripts/generate-divisions for their layout), read in place. */
function columns_table(text: string): DivisionTable {
  const lines = text.split("\n");
  const [codes, levels, parents, names_pool, nameOffsets, shortNames, shortOffsets, aliasFlags, order] = lines;
  const count = levels?.length ?? 0;
  if (
    order === undefined ||
    codes.length !== count * CODE_WIDTH ||
    parents.length !== count * PARENT_WIDTH ||
    nameOffsets.length !== (count + 1) * OFFSET_WIDTH ||
    shortOffsets.length !== (count + 1) * OFFSET_WIDTH ||
    aliasFlags.length !== count ||
    order.length % ORDER_WIDTH !== 0
  ) {
    throw new Error("the division columns do not fit together");
  }
  const number = (line: string, position: number, width: number) => base36_at(line, position * width, width);
  const pooled = (pool: string, offsets: string, position: number) =>
    pool.slice(number(offsets, position, OFFSET_WIDTH), number(offsets, position + 1, OFFSET_WIDTH));
  const made: Array<Division | undefined> = new Array(count);
  const parentAt = (position: number) => {
    const field = parents.slice(position * PARENT_WIDTH, position * PARENT_WIDTH + PARENT_WIDTH);
    return field === "___" ? -1 : parseInt(field, 36);
  };
  const codeAt = (position: number) =>
    codes.slice(position * CODE_WIDTH, position * CODE_WIDTH + CODE_WIDTH).replace(/\.+$/, "");
  const table: DivisionTable = {
    count,
    at(position) {
      let division = made[position];
      if (division === undefined) {
        const parent = parentAt(position);
        const shortName = pooled(shortNames, shortOffsets, position);
        division = {
          code: codeAt(position),
          name: pooled(names_pool, nameOffsets, position),
          shortName,
          level: LEVEL_OF_LETTER[levels[position]],
          parentCode: parent < 0 ? null : codeAt(parent),
          aliases: aliasFlags[position] === "s" ? [shortName] : [],
        };
        made[position] = division;
        positions.set(division, { table, position });
      }
      return division;
    },
    codeAt,
    parentAt,
    levelAt: (position) => LEVEL_OF_LETTER[levels[position]],
    sortedNames() {
      const names = empty_names(order.length / ORDER_WIDTH, [names_pool, shortNames]);
      for (let k = 0; k < names.count; k += 1) {
        const position = base36_at(order, k * ORDER_WIDTH, ORDER_WIDTH - 1);
        const formal = order[k * ORDER_WIDTH + ORDER_WIDTH - 1] === "f";
        const offsets = formal ? nameOffsets : shortOffsets;
        names.pool[k] = formal ? 0 : 1;
        names.start[k] = number(offsets, position, OFFSET_WIDTH);
        names.end[k] = number(offsets, position + 1, OFFSET_WIDTH);
        names.position[k] = position;
        names.formal[k] = formal ? 1 : 0;
      }
      return names;
    },
  };
  return table;
}

/** The number written in `width` base-36 digits (0-9, a-z) at `at`, read without a substring. */
function base36_at(text: string, at: number, width: number): number {
  let value = 0;
  for (let i = at; i < at + width; i += 1) {
    const unit = text.charCodeAt(i);
    value = value * 36 + (unit <= 57 ? unit - 48 : unit - 87);
  }
  return value;
}

function all_divisions(table: DivisionTable): Division[] {
  const list: Division[] = new Array(table.count);
  for (let i = 0; i < table.count; i += 1) list[i] = table.at(i);
  return list;
}

function table_index(table: DivisionTable, metadata: DivisionMetadata): DivisionIndex {
  let trie: NameTrie | undefined;
  let divisions: Division[] | undefined;
  let positionOf: Map<string, number> | undefined;
  let names: Pick<DivisionIndex, "provinces" | "byName" | "byAlias" | "byParent"> | undefined;
  const lookups = () => (names ??= name_indexes((divisions ??= all_divisions(table))));
  // Each part is built on its first use: a parse needs the trie and the divisions it meets, the
  // lookups of the picker and the audit need the maps.
  return {
    metadata,
    get divisions() {
      return (divisions ??= all_divisions(table));
    },
    get trie() {
      return (trie ??= build_name_trie(table.sortedNames(), table.at));
    },
    get positionOf() {
      return (positionOf ??= code_positions(table));
    },
    at: table.at,
    get provinces() {
      return lookups().provinces;
    },
    get byName() {
      return lookups().byName;
    },
    get byAlias() {
      return lookups().byAlias;
    },
    get byParent() {
      return lookups().byParent;
    },
  };
}

// The first audit after start looks up a few thousand codes; a map to positions spares it making
// every division object. A repeated code keeps its first position, as the table does.
function code_positions(table: DivisionTable): Map<string, number> {
  const map = new Map<string, number>();
  for (let i = 0; i < table.count; i += 1) {
    const code = table.codeAt(i);
    if (!map.has(code)) map.set(code, i);
  }
  return map;
}

/** Builds every index over the divisions, in dataset order. */
export function build_division_index(dataset: DivisionDataset): DivisionIndex {
  return table_index(list_table(dataset.divisions), dataset.metadata);
}

function name_indexes(divisions: Division[]): Pick<DivisionIndex, "provinces" | "byName" | "byAlias" | "byParent"> {
  const result = { provinces: [] as Division[], byName: new Map(), byAlias: new Map(), byParent: new Map() };
  for (const division of divisions) {
    append(result.byName, division.name, division);
    for (const alias of distinct_aliases(division)) append(result.byAlias, alias, division);
    if (division.parentCode === null) result.provinces.push(division);
    else append(result.byParent, division.parentCode, division);
  }
  return result;
}

export function parse_division_dataset(divisionsJson: string, metadataJson: string): DivisionDataset {
  return {
    divisions: JSON.parse(divisionsJson) as Division[],
    metadata: JSON.parse(metadataJson) as DivisionMetadata,
  };
}

/** The divisions of the columns form, the same as those of the JSON text. */
export function parse_division_columns(text: string): Division[] {
  return all_divisions(columns_table(text));
}

export const DIVISION_DATASET_NOT_LOADED = "行政区划数据尚未载入，请稍候再试。";

let columnsText: string | null = null;
let loading: Promise<void> | null = null;

/**
 * Loads the bundled columns once; later calls share the first load. A failed load is forgotten,
 * so the next call tries again.
 */
export function load_division_dataset(): Promise<void> {
  loading ??= import("../generated/divisions-columns.txt?raw").then(
    (module) => {
      columnsText = module.default;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

export function division_dataset_loaded(): boolean {
  return columnsText !== null;
}

let bundled: { table: DivisionTable; index: DivisionIndex; countyLess?: Set<string> } | null = null;

function bundled_dataset() {
  if (bundled === null) {
    if (columnsText === null) throw new Error(DIVISION_DATASET_NOT_LOADED);
    const table = columns_table(columnsText);
    bundled = { table, index: table_index(table, JSON.parse(metadataText) as DivisionMetadata) };
  }
  return bundled;
}

/** The bundled dataset, read and indexed on first use and kept for the life of the window. */
export function division_index(): DivisionIndex {
  return bundled_dataset().index;
}

/** The dataset version written into every resolved record (its cut-off date). */
export function admin_division_version(): string {
  return division_index().metadata.cutoffDate;
}

export function division_by_code(code: string): Division | undefined {
  const index = division_index();
  const position = index.positionOf.get(code);
  return position === undefined ? undefined : index.at(position);
}

/** Children of a division in dataset order, optionally only those of one level. */
export function children_of(code: string, level?: DivisionLevel): Division[] {
  const children = division_index().byParent.get(code) ?? [];
  return level ? children.filter((d) => d.level === level) : children;
}

/**
 * The chain from the province level down to the division. It ends early at a parent code that
 * names no division, and at a code already visited, so a damaged dataset cannot loop.
 */
export function division_path(division: Division): Division[] {
  const chain: Division[] = [division];
  const known = positions.get(division);
  if (known !== undefined && known.table.at(known.position) === division) {
    // Walks positions, so a parse meets only the divisions on its paths.
    const { table } = known;
    const seen = new Set([known.position]);
    for (
      let parent = table.parentAt(known.position);
      parent >= 0 && !seen.has(parent);
      parent = table.parentAt(parent)
    ) {
      chain.push(table.at(parent));
      seen.add(parent);
    }
    return chain.reverse();
  }
  const seen = new Set([division.code]);
  let parentCode = division.parentCode;
  while (parentCode !== null && !seen.has(parentCode)) {
    const parent = division_by_code(parentCode);
    if (!parent) break;
    chain.push(parent);
    seen.add(parentCode);
    parentCode = parent.parentCode;
  }
  return chain.reverse();
}

function namedDivisions(name: string, level: DivisionLevel, withAliases: boolean): Division[] {
  // The trie holds every name but the one-character ones, and the parse has built it already,
  // so a lookup makes no division object beyond those it answers with.
  if (codePointLength(name) < MIN_NAME_LENGTH) return namedDivisionsByMap(name, level, withAliases);
  const trie = division_index().trie;
  let node: number | undefined = TRIE_ROOT;
  for (let i = 0; i < name.length && node !== undefined; i += 1) node = trie_step(trie, node, name.charCodeAt(i));
  if (node === undefined) return [];
  // Entries come in dataset order; formal names first, as a name outranks an alias.
  const found: Division[] = [];
  const end = trie.entryStart[node + 1];
  for (let k = trie.entryStart[node]; k < end; k += 1) {
    if (trie.entryFormal[k] !== 1) continue;
    const d = trie.divisionAt(trie.entryDivision[k]);
    if (d.level === level) found.push(d);
  }
  if (!withAliases) return found;
  for (let k = trie.entryStart[node]; k < end; k += 1) {
    if (trie.entryFormal[k] === 1) continue;
    const d = trie.divisionAt(trie.entryDivision[k]);
    if (d.level === level && !found.some((f) => f.code === d.code)) found.push(d);
  }
  return found;
}

function namedDivisionsByMap(name: string, level: DivisionLevel, withAliases: boolean): Division[] {
  const { byName, byAlias } = division_index();
  const found = (byName.get(name) ?? []).filter((d) => d.level === level);
  if (withAliases) {
    for (const d of byAlias.get(name) ?? []) {
      if (d.level === level && !found.some((f) => f.code === d.code)) found.push(d);
    }
  }
  return found;
}

function only<T>(list: T[]): T | undefined {
  return list.length === 1 ? list[0] : undefined;
}

/** The one division of the level with this formal name (under the parent, when one is given). */
export function formal_lookup(name: string, level: DivisionLevel, parentCode?: string): Division | undefined {
  const found = namedDivisions(name, level, false);
  return only(parentCode === undefined ? found : found.filter((d) => d.parentCode === parentCode));
}

/** Like formal_lookup, but aliases count as names too. */
export function direct_lookup(name: string, level: DivisionLevel, parentCode?: string): Division | undefined {
  const found = namedDivisions(name, level, true);
  return only(parentCode === undefined ? found : found.filter((d) => d.parentCode === parentCode));
}

/** The one division of the level with this name or alias that has one of the codes on its path. */
export function ancestor_lookup(
  name: string,
  level: DivisionLevel,
  ancestorCodes?: readonly string[],
): Division | undefined {
  const found = namedDivisions(name, level, true);
  if (ancestorCodes === undefined) return only(found);
  const wanted = new Set(ancestorCodes);
  return only(found.filter((d) => division_path(d).some((p) => wanted.has(p.code))));
}

/**
 * The lookup of the quality audit: the one division of the level under the parent (directly or
 * further down); failing that, the name's only division of that level anywhere.
 */
export function audit_lookup(name: string, level: DivisionLevel, parentCode?: string): Division | undefined {
  const trimmed = name.trim();
  if (trimmed === "") return undefined;
  const found = namedDivisions(trimmed, level, true);
  if (parentCode === undefined) return only(found);
  const under = found.filter(
    (d) => d.parentCode === parentCode || division_path(d).some((p) => p.code === parentCode),
  );
  return only(under) ?? only(found);
}

/** A prefecture with townships but no counties (东莞市, 中山市, 儋州市, 嘉峪关市). */
export function county_less(code: string): boolean {
  const dataset = bundled_dataset();
  dataset.countyLess ??= county_less_codes(dataset.table);
  return dataset.countyLess.has(code);
}

// From the level and parent columns alone: the resolver asks on every prefecture-only address.
function county_less_codes(table: DivisionTable): Set<string> {
  const withTownships = new Set<number>();
  const withCounties = new Set<number>();
  for (let i = 0; i < table.count; i += 1) {
    const level = table.levelAt(i);
    if (level === "township") withTownships.add(table.parentAt(i));
    else if (level === "county") withCounties.add(table.parentAt(i));
  }
  const codes = new Set<string>();
  for (const parent of withTownships) {
    if (parent >= 0 && !withCounties.has(parent) && table.levelAt(parent) === "prefecture")
      codes.add(table.at(parent).code);
  }
  return codes;
}

/**
 * Builds what a parse and its audit look up (the columns, the name trie, the code positions and
 * the county-less prefectures), so that the first recognition after start does not wait for them.
 * Does nothing before the columns have loaded.
 */
export function prepare_division_lookups(): void {
  if (!division_dataset_loaded()) return;
  const index = division_index();
  void index.trie;
  void index.positionOf;
  county_less("");
}

/** A province with a prefecture of its own name (北京市, 天津市, 上海市, 重庆市). */
export function same_name_municipality(code: string): boolean {
  const division = division_by_code(code);
  if (!division || division.level !== "province") return false;
  return namedDivisions(division.name, "prefecture", false).some((d) => d.parentCode === code);
}
