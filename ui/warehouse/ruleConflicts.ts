// The rule conflict check: before a spec leaves two SKUs tied, probe the rules with texts made of
// their own keywords and report every group of SKUs that some probe leaves tied at the top score.
// Budgets keep the check quick on the page's one thread; the report says when they cut it short.

import { zhCollator } from "../lib/collator";
import { fold, prepareMatcher, split_keywords, type MatchRule, type MatchableSku, type RuleHit } from "./matching";

export const CONSIDERED_KEYWORDS_PER_GROUP = 30;
export const PROBE_KEYWORDS_PER_GROUP = 8;
export const PROBES_PER_RULE = 48;
export const MAX_RULE_PAIRS = 1200;
export const MAX_PROBE_TEXTS = 2400;
export const WITNESSES_PER_CONFLICT = 3;
export const PROBE_SEPARATOR = "，";

const WEIGHT_KEYWORD = /[0-9零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟]\s*(?:斤|千克|公斤|克|吨|kg|g)/iu;

export interface ConflictCandidate {
  skuId: string;
  hits: RuleHit[];
}

export interface ConflictWitness {
  text: string;
  candidates: ConflictCandidate[];
  score: number;
}

export interface RuleConflict<S extends MatchableSku = MatchableSku> {
  key: string;
  skus: S[];
  witnesses: ConflictWitness[];
}

export interface ConflictReport<S extends MatchableSku = MatchableSku> {
  signature: string;
  checkedSkuCount: number;
  checkedRuleCount: number;
  conflicts: RuleConflict<S>[];
  conflictSkuIds: string[];
  truncated: boolean;
}

// The editor's state as the check sees it; a report made under another signature is stale.
export function ruleSignature(rules: readonly MatchRule[], skus: readonly MatchableSku[]): string {
  const ruleText = rules
    .map((rule) => `${rule.id}|${rule.skuId}|${rule.enabled ? 1 : 0}|${rule.groups.join("")}`)
    .join("");
  const skuText = skus.map((sku) => `${sku.id}:${sku.enabled ? 1 : 0}`).join(",");
  return `${ruleText}#${skuText}`;
}

export function isWeightKeyword(keyword: string): boolean {
  return WEIGHT_KEYWORD.test(keyword);
}

// A group's keywords that enter probes: distinct by folded form, without those contained in
// another one (大 beside 大果), at most eight.
export function representativeKeywords(group: string): string[] {
  const seen = new Set<string>();
  const kept: { keyword: string; folded: string }[] = [];
  for (const keyword of split_keywords(group).slice(0, CONSIDERED_KEYWORDS_PER_GROUP)) {
    const folded = fold(keyword);
    if (folded === "" || seen.has(folded)) continue;
    seen.add(folded);
    kept.push({ keyword, folded });
  }
  const widest = kept.filter((entry) => !kept.some((other) => other !== entry && other.folded.includes(entry.folded)));
  return (widest.length > 0 ? widest : kept).slice(0, PROBE_KEYWORDS_PER_GROUP).map((entry) => entry.keyword);
}

function probeText(keywords: readonly string[]): string {
  return [...new Set(keywords.filter((keyword) => keyword !== ""))].join(PROBE_SEPARATOR);
}

// Keyword combinations, one per group, the last group changing fastest.
function combinations(groups: readonly string[][], limit: number): string[][] {
  const result: string[][] = [];
  const positions = groups.map(() => 0);
  while (result.length < limit) {
    result.push(groups.map((keywords, index) => keywords[positions[index]]));
    let group = groups.length - 1;
    while (group >= 0 && positions[group] === groups[group].length - 1) positions[group--] = 0;
    if (group < 0) break;
    positions[group] += 1;
  }
  return result;
}

interface ConsideredRule {
  rule: MatchRule;
  groups: string[][];
  hasWeight: boolean;
}

function partCount(text: string): number {
  return text.split(PROBE_SEPARATOR).length;
}

export function detect_rule_conflicts<S extends MatchableSku>(
  skus: readonly S[],
  rules: readonly MatchRule[],
  signature: string,
): ConflictReport<S> {
  const enabledSkus = new Set(skus.filter((sku) => sku.enabled).map((sku) => sku.id));
  const considered: ConsideredRule[] = [];
  for (const rule of rules) {
    if (!rule.enabled || !enabledSkus.has(rule.skuId)) continue;
    const groups = rule.groups.map(representativeKeywords).filter((keywords) => keywords.length > 0);
    if (groups.length === 0) continue;
    considered.push({ rule, groups, hasWeight: groups.some((keywords) => keywords.some(isWeightKeyword)) });
  }

  const probes: string[] = [];
  for (const entry of considered) {
    for (const combination of combinations(entry.groups, PROBES_PER_RULE)) probes.push(probeText(combination));
  }
  let truncated = false;
  const pairs: [ConsideredRule, ConsideredRule][] = [];
  considered.forEach((first, index) => {
    for (const second of considered.slice(index + 1)) {
      if (first.rule.skuId !== second.rule.skuId && !(first.hasWeight && second.hasWeight)) pairs.push([first, second]);
    }
  });
  if (pairs.length > MAX_RULE_PAIRS) truncated = true;
  else {
    for (const [first, second] of pairs) {
      probes.push(probeText([...combinations(first.groups, 1)[0], ...combinations(second.groups, 1)[0]]));
    }
  }

  const matcher = prepareMatcher(skus, rules);
  const byKey = new Map<string, { skuIds: string[]; witnesses: ConflictWitness[] }>();
  const evaluated = new Set<string>();
  for (const text of probes) {
    if (text === "" || evaluated.has(text)) continue;
    if (evaluated.size >= MAX_PROBE_TEXTS) {
      truncated = true;
      break;
    }
    evaluated.add(text);
    const explanation = matcher.explain(text);
    if (explanation.status !== "ambiguous") continue;
    const ruleSide = explanation.topCandidates.length > 0 ? explanation.topCandidates : explanation.ruleCandidates;
    const candidates: ConflictCandidate[] =
      explanation.ruleCandidates.length > 0
        ? ruleSide.map((candidate) => ({ skuId: candidate.sku.id, hits: candidate.hits }))
        : explanation.exactCandidates.map((sku) => ({ skuId: sku.id, hits: [] }));
    if (candidates.length < 2) continue;
    const skuIds = candidates.map((candidate) => candidate.skuId).sort();
    const key = skuIds.join("|");
    const score = candidates.reduce(
      (sum, candidate) =>
        sum +
        candidate.hits.reduce(
          (hitSum, hit) => hitSum + hit.groups.reduce((groupSum, group) => groupSum + group.matchedTerms.length, 0),
          0,
        ),
      0,
    );
    const conflict = byKey.get(key) ?? { skuIds, witnesses: [] };
    conflict.witnesses.push({ text, candidates, score });
    byKey.set(key, conflict);
  }

  const position = new Map(skus.map((sku, index) => [sku.id, index] as const));
  const skuById = new Map(skus.map((sku) => [sku.id, sku] as const));
  const firstPosition = (ids: readonly string[]) => Math.min(...ids.map((id) => position.get(id) ?? Infinity));
  const conflicts = [...byKey.entries()]
    .map(([key, conflict]) => ({
      key,
      skus: conflict.skuIds.map((id) => skuById.get(id)!).sort((a, b) => position.get(a.id)! - position.get(b.id)!),
      witnesses: conflict.witnesses
        .sort(
          (a, b) => partCount(a.text) - partCount(b.text) || b.score - a.score || zhCollator.compare(a.text, b.text),
        )
        .slice(0, WITNESSES_PER_CONFLICT),
      first: firstPosition(conflict.skuIds),
    }))
    .sort((a, b) => a.first - b.first || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
    .map(({ key, skus: tied, witnesses }) => ({ key, skus: tied, witnesses }));

  return {
    signature,
    checkedSkuCount: new Set(considered.map((entry) => entry.rule.skuId)).size,
    checkedRuleCount: considered.length,
    conflicts,
    conflictSkuIds: [...new Set(conflicts.flatMap((conflict) => conflict.key.split("|")))],
    truncated,
  };
}
