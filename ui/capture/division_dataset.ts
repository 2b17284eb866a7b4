// The administrative-division dataset: four levels (province, prefecture, county, township), its
// indexes and the name trie that the region resolver walks.
//
// The dataset text is generated at build time (scripts/generate-divisions) into ui/generated and
// bundled as text; it is parsed and indexed once per window, on first use. Everything here is
// read-only after that.
//
//   index        key                      value
//   byCode       code                     the division
//   byName       formal name              divisions of that name (one per code)
//   byAlias      alias                    divisions carrying it (one per code)
//   byParent     parent code              children in dataset order
//   trie         one node per character   (division, formal) entries where a name or alias ends

import datasetText from "../generated/divisions.json?raw";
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
 * The name trie, flat: one map of edges for all nodes, which builds several times faster than a
 * map per node. Node 0 is the root. Names hold only characters of the basic plane, so an edge is
 * keyed by node × 65536 + the character's UTF-16 unit.
 */
export interface NameTrie {
  edges: Map<number, number>;
  entries: Map<number, TrieEntry[]>;
  nodeCount: number;
}

export const TRIE_ROOT = 0;

export interface DivisionIndex {
  divisions: Division[];
  metadata: DivisionMetadata;
  provinces: Division[];
  byCode: Map<string, Division>;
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

/** The node reached from `node` along one character, if any. */
export function trie_child(trie: NameTrie, node: number, char: string): number | undefined {
  if (char.length !== 1) return undefined;
  return trie.edges.get(node * BMP_SIZE + char.charCodeAt(0));
}

/** The entries of the node that `text` leads to from the root. */
export function trie_entries(trie: NameTrie, text: string): TrieEntry[] {
  let node: number | undefined = TRIE_ROOT;
  for (const char of text) {
    node = trie_child(trie, node, char);
    if (node === undefined) return [];
  }
  return trie.entries.get(node) ?? [];
}

function addToTrie(trie: NameTrie, text: string, entry: TrieEntry): void {
  let node = TRIE_ROOT;
  for (let i = 0; i < text.length; i += 1) {
    const key = node * BMP_SIZE + text.charCodeAt(i);
    let next = trie.edges.get(key);
    if (next === undefined) {
      next = trie.nodeCount;
      trie.nodeCount += 1;
      trie.edges.set(key, next);
    }
    node = next;
  }
  const list = trie.entries.get(node);
  if (list) list.push(entry);
  else trie.entries.set(node, [entry]);
}

function codePointLength(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/** Builds every index over the divisions, in dataset order. */
export function build_division_index(dataset: DivisionDataset): DivisionIndex {
  const index: DivisionIndex = {
    divisions: dataset.divisions,
    metadata: dataset.metadata,
    provinces: [],
    byCode: new Map(),
    byName: new Map(),
    byAlias: new Map(),
    byParent: new Map(),
    trie: { edges: new Map(), entries: new Map(), nodeCount: 1 },
  };
  // One entry per code everywhere: a repeated code is ignored, and a division's names are distinct,
  // so no list needs a duplicate check (which made frequent names like 城关镇 quadratic).
  for (const division of dataset.divisions) {
    if (index.byCode.has(division.code)) continue;
    index.byCode.set(division.code, division);
    const aliases = [...new Set(division.aliases)].filter((alias) => alias !== division.name);
    append(index.byName, division.name, division);
    for (const alias of aliases) append(index.byAlias, alias, division);
    if (division.parentCode === null) index.provinces.push(division);
    else append(index.byParent, division.parentCode, division);
    if (codePointLength(division.name) >= MIN_NAME_LENGTH) {
      addToTrie(index.trie, division.name, { division, formal: true });
    }
    for (const alias of aliases) {
      if (codePointLength(alias) >= MIN_NAME_LENGTH) addToTrie(index.trie, alias, { division, formal: false });
    }
  }
  return index;
}

export function parse_division_dataset(divisionsJson: string, metadataJson: string): DivisionDataset {
  return {
    divisions: JSON.parse(divisionsJson) as Division[],
    metadata: JSON.parse(metadataJson) as DivisionMetadata,
  };
}

let loaded: DivisionIndex | null = null;

/** The bundled dataset, parsed and indexed on first use and kept for the life of the window. */
export function division_index(): DivisionIndex {
  loaded ??= build_division_index(parse_division_dataset(datasetText, metadataText));
  return loaded;
}

/** The dataset version written into every resolved record (its cut-off date). */
export function admin_division_version(): string {
  return division_index().metadata.cutoffDate;
}

export function division_by_code(code: string): Division | undefined {
  return division_index().byCode.get(code);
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
  const { byCode } = division_index();
  const chain: Division[] = [division];
  const seen = new Set([division.code]);
  let parentCode = division.parentCode;
  while (parentCode !== null && !seen.has(parentCode)) {
    const parent = byCode.get(parentCode);
    if (!parent) break;
    chain.push(parent);
    seen.add(parentCode);
    parentCode = parent.parentCode;
  }
  return chain.reverse();
}

function namedDivisions(name: string, level: DivisionLevel, withAliases: boolean): Division[] {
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
  const division = division_by_code(code);
  if (!division || division.level !== "prefecture") return false;
  const children = children_of(code);
  return children.some((d) => d.level === "township") && !children.some((d) => d.level === "county");
}

/** A province with a prefecture of its own name (北京市, 天津市, 上海市, 重庆市). */
export function same_name_municipality(code: string): boolean {
  const division = division_by_code(code);
  if (!division || division.level !== "province") return false;
  return children_of(code, "prefecture").some((d) => d.name === division.name);
}
