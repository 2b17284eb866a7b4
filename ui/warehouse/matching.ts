// Which warehouse SKU an order's spec text means. The back end's matcher (src/warehouse/matching)
// decides the same way; tests/fixtures/matching_golden.json holds the cases both must answer alike,
// and the few places where they differ by design.
//
// 1. A spec whose normal form equals the normal form of exactly one enabled SKU's spec name is
//    that SKU; two or more such SKUs stop the decision (nothing is guessed).
// 2. Otherwise each applicable rule scores the spec: every non-empty group must have a keyword
//    that hits, and the group is worth max(30 - k, 1) for the first hitting keyword at position k.
//    Per SKU the best rule counts; a unique top score wins, a shared one matches nothing.
//
// Folding, keyword lists and normal forms are memoised, since grids ask again on every change.

export interface MatchRule {
  id: string;
  name: string;
  skuId: string;
  enabled: boolean;
  groups: string[];
}

// What the matcher needs of an SKU; callers pass their whole SKU objects.
export interface MatchableSku {
  id: string;
  specName: string;
  enabled: boolean;
}

export interface GroupHit {
  groupIndex: number;
  matchedTerms: string[];
  bestTerm: string;
  bestTermIndex: number;
  priority: number;
}

export interface RuleHit {
  ruleId: string;
  ruleName: string;
  skuId: string;
  groups: GroupHit[];
  score: number;
}

export interface RuleCandidate<S extends MatchableSku = MatchableSku> {
  sku: S;
  hits: RuleHit[];
  score: number;
}

export type MatchStatus = "empty" | "exact" | "ambiguous" | "none" | "rule";
export type MatchResolution =
  "empty" | "exact" | "exact-ambiguous" | "none" | "unique-rule" | "priority-rule" | "ambiguous";

export interface MatchExplanation<S extends MatchableSku = MatchableSku> {
  spec: string;
  ruleCount: number;
  status: MatchStatus;
  resolution: MatchResolution;
  key: string;
  matchedSku?: S;
  exactCandidates: S[];
  ruleCandidates: RuleCandidate<S>[];
  topCandidates: RuleCandidate<S>[];
  disabledCandidates: RuleCandidate<S>[];
  orphanRuleCount: number;
}

export const MAX_RULE_GROUPS = 6;
const MEMO_LIMIT = 4000;

// The interface's white-space class; U+0085 is not in it (the back end's is).
const WHITE_SPACE = /[\t-\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/gu;
const KEYWORD_SEPARATORS = /[\n,，、;；|]/u;
const CHINESE_NUMERALS = new Set("零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟");
// Tried in this order at each number, so 千克 comes before 克 and kg before g.
const WEIGHT_UNITS: readonly (readonly [string, number])[] = [
  ["千克", 1000],
  ["公斤", 1000],
  ["kg", 1000],
  ["吨", 1_000_000],
  ["斤", 500],
  ["克", 1],
  ["g", 1],
];

function memoised<T>(compute: (text: string) => T): { get: (text: string) => T; size: () => number } {
  const table = new Map<string, T>();
  return {
    get(text) {
      const known = table.get(text);
      if (known !== undefined || table.has(text)) return known as T;
      const value = compute(text);
      if (table.size >= MEMO_LIMIT) table.clear();
      table.set(text, value);
      return value;
    },
    size: () => table.size,
  };
}

// Printable ASCII and CJK unified ideographs are their own NFKC form and hold no white space.
const PLAIN = /^[\x21-\x7e\u4e00-\u9fff]*$/u;
const foldMemo = memoised((text) =>
  PLAIN.test(text) ? text.toLowerCase() : text.normalize("NFKC").toLowerCase().replace(WHITE_SPACE, ""),
);
const keywordMemo = memoised((group) =>
  group
    .split(KEYWORD_SEPARATORS)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== ""),
);
const normalMemo = memoised(computeNormalForm);

// Sizes of the three memo tables, for tests of their limit.
export function matchingMemoSizes(): { fold: number; keywords: number; normal: number } {
  return { fold: foldMemo.size(), keywords: keywordMemo.size(), normal: normalMemo.size() };
}

export function fold(text: string): string {
  return foldMemo.get(text);
}

export function split_keywords(group: string): string[] {
  return keywordMemo.get(group);
}

export function normalize_spec(text: string): string {
  return normalMemo.get(text);
}

export function is_chinese_numeral(character: string | undefined): boolean {
  return character !== undefined && CHINESE_NUMERALS.has(character);
}

function isNumberCharacter(character: string | undefined): boolean {
  return character !== undefined && ((character >= "0" && character <= "9") || character === ".");
}

// Whole grams below 10^15 are written as integers; other values as the shortest decimal that reads
// back the same, never with an exponent.
export function gramsText(grams: number): string {
  if (Number.isInteger(grams) && Math.abs(grams) < 1e15) return String(grams);
  const [mantissa, exponentText] = grams.toExponential().split("e");
  const digits = mantissa.replace(".", "");
  const point = Number(exponentText) + 1;
  if (point <= 0) return "0." + "0".repeat(-point) + digits;
  if (point >= digits.length) return digits + "0".repeat(point - digits.length);
  return digits.slice(0, point) + "." + digits.slice(point);
}

// A number and the weight unit right after it, if any; the units in the order they are tried, so
// 千克 comes before 克 and kg before g.
const NUMBER_AND_UNIT = /(\d+(?:\.\d+)?)(千克|公斤|kg|吨|斤|克|g)?/g;
const GRAMS_PER_UNIT = new Map(WEIGHT_UNITS);

function computeNormalForm(text: string): string {
  return fold(text).replace(NUMBER_AND_UNIT, (whole, number: string, unit: string | undefined) => {
    if (unit === undefined) return whole;
    const grams = Math.round(Number(number) * GRAMS_PER_UNIT.get(unit)! * 1000) / 1000;
    // A number too large to weigh stays as written.
    return Number.isFinite(grams) ? `${gramsText(grams)}g` : whole;
  });
}

// Whether a keyword, both already folded, hits the folded spec at some place that does not start
// or end inside a run of digits or of Chinese numerals.
function foldedKeywordHits(text: string, word: string): boolean {
  if (word === "") return false;
  const first = word[0];
  const last = word[word.length - 1];
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    const before = at > 0 ? text[at - 1] : undefined;
    const after = text[at + word.length];
    if (isNumberCharacter(first) && isNumberCharacter(before)) continue;
    if (isNumberCharacter(last) && isNumberCharacter(after)) continue;
    if (is_chinese_numeral(first) && is_chinese_numeral(before)) continue;
    if (is_chinese_numeral(last) && is_chinese_numeral(after)) continue;
    return true;
  }
  return false;
}

export function keyword_hits(spec: string, keyword: string): boolean {
  return foldedKeywordHits(fold(spec), fold(keyword));
}

export function keywordPriority(position: number): number {
  return Math.max(30 - position, 1);
}

interface PreparedRule {
  rule: MatchRule;
  // Per non-empty group: its position, its keywords and the index of each one's folded form.
  groups: { groupIndex: number; keywords: string[]; words: number[] }[];
}

// Distinct folded keywords by index, so that each is looked for once per spec.
class KeywordTable {
  readonly words: string[] = [];
  private readonly index = new Map<string, number>();

  add(keyword: string): number {
    const word = fold(keyword);
    let at = this.index.get(word);
    if (at === undefined) {
      at = this.words.length;
      this.words.push(word);
      this.index.set(word, at);
    }
    return at;
  }

  // hits(i) tells whether word i hits the folded spec, looking each word up at most once.
  hitsIn(text: string): (word: number) => boolean {
    const known = new Int8Array(this.words.length);
    return (word) => {
      if (known[word] === 0) known[word] = foldedKeywordHits(text, this.words[word]) ? 1 : 2;
      return known[word] === 1;
    };
  }
}

function prepareRule(rule: MatchRule, table: KeywordTable): PreparedRule | undefined {
  if (!rule.enabled || rule.groups.length < 1 || rule.groups.length > MAX_RULE_GROUPS) return undefined;
  const groups = rule.groups
    .map((text, groupIndex) => {
      const keywords = split_keywords(text);
      return { groupIndex, keywords, words: keywords.map((keyword) => table.add(keyword)) };
    })
    .filter((group) => group.keywords.length > 0);
  return groups.length > 0 ? { rule, groups } : undefined;
}

function scorePrepared(prepared: PreparedRule, hits: (word: number) => boolean): RuleHit | undefined {
  // Most rules fail on their first group: find every group's first hit before collecting terms.
  const best: number[] = [];
  for (const group of prepared.groups) {
    let index = 0;
    while (index < group.words.length && !hits(group.words[index])) index++;
    if (index === group.words.length) return undefined;
    best.push(index);
  }
  let score = 0;
  const groups: GroupHit[] = prepared.groups.map((group, at) => {
    const bestTermIndex = best[at];
    const matchedTerms = [group.keywords[bestTermIndex]];
    for (let index = bestTermIndex + 1; index < group.words.length; index++) {
      if (hits(group.words[index])) matchedTerms.push(group.keywords[index]);
    }
    const priority = keywordPriority(bestTermIndex);
    score += priority;
    return { groupIndex: group.groupIndex, matchedTerms, bestTerm: matchedTerms[0], bestTermIndex, priority };
  });
  const { rule } = prepared;
  return { ruleId: rule.id, ruleName: rule.name, skuId: rule.skuId, groups, score };
}

// The rule's hit on the spec, or undefined when it does not apply.
export function scoreRule(spec: string, rule: MatchRule): RuleHit | undefined {
  const table = new KeywordTable();
  const prepared = prepareRule(rule, table);
  return prepared && scorePrepared(prepared, table.hitsIn(fold(spec)));
}

export interface SpecMatcher<S extends MatchableSku> {
  explain: (spec: string) => MatchExplanation<S>;
}

// The SKU list and rules prepared once for many specs (a grid's records, the conflict check's
// probes): normal forms of the SKU names and folded keywords are computed once.
export function prepareMatcher<S extends MatchableSku>(
  skus: readonly S[],
  rules: readonly MatchRule[],
): SpecMatcher<S> {
  const enabledByKey = new Map<string, S[]>();
  const skuById = new Map<string, S>();
  for (const sku of skus) {
    if (!skuById.has(sku.id)) skuById.set(sku.id, sku);
    if (!sku.enabled) continue;
    const key = normalize_spec(sku.specName);
    const list = enabledByKey.get(key);
    if (list) list.push(sku);
    else enabledByKey.set(key, [sku]);
  }
  const table = new KeywordTable();
  const prepared = rules
    .map((rule) => prepareRule(rule, table))
    .filter((rule): rule is PreparedRule => rule !== undefined);
  return { explain: (spec) => explainPrepared(spec, rules.length, enabledByKey, skuById, table, prepared) };
}

function explainPrepared<S extends MatchableSku>(
  spec: string,
  ruleCount: number,
  enabledByKey: Map<string, S[]>,
  skuById: Map<string, S>,
  table: KeywordTable,
  rules: PreparedRule[],
): MatchExplanation<S> {
  const key = normalize_spec(spec);
  const base = {
    spec,
    ruleCount,
    key,
    exactCandidates: [] as S[],
    ruleCandidates: [] as RuleCandidate<S>[],
    topCandidates: [] as RuleCandidate<S>[],
    disabledCandidates: [] as RuleCandidate<S>[],
    orphanRuleCount: 0,
  };
  if (key === "") return { ...base, status: "empty", resolution: "empty" };

  const exactCandidates = enabledByKey.get(key) ?? [];
  if (exactCandidates.length === 1) {
    return { ...base, exactCandidates, status: "exact", resolution: "exact", matchedSku: exactCandidates[0] };
  }

  const hits = table.hitsIn(fold(spec));
  const bySku = new Map<string, RuleCandidate<S>>();
  let orphanRuleCount = 0;
  for (const rule of rules) {
    const hit = scorePrepared(rule, hits);
    if (!hit) continue;
    const sku = skuById.get(hit.skuId);
    if (!sku) {
      orphanRuleCount += 1;
      continue;
    }
    const candidate = bySku.get(sku.id);
    if (candidate) {
      candidate.hits.push(hit);
      candidate.score = Math.max(candidate.score, hit.score);
    } else {
      bySku.set(sku.id, { sku, hits: [hit], score: hit.score });
    }
  }
  const all = [...bySku.values()];
  const ruleCandidates = all.filter((candidate) => candidate.sku.enabled);
  const disabledCandidates = all.filter((candidate) => !candidate.sku.enabled);
  const found = { ...base, exactCandidates, ruleCandidates, disabledCandidates, orphanRuleCount };

  if (exactCandidates.length > 1) return { ...found, status: "ambiguous", resolution: "exact-ambiguous" };
  if (ruleCandidates.length === 0) return { ...found, status: "none", resolution: "none" };
  const topScore = Math.max(...ruleCandidates.map((candidate) => candidate.score));
  const topCandidates = ruleCandidates.filter((candidate) => candidate.score === topScore);
  if (topCandidates.length > 1) return { ...found, topCandidates, status: "ambiguous", resolution: "ambiguous" };
  return {
    ...found,
    topCandidates,
    status: "rule",
    resolution: ruleCandidates.length === 1 ? "unique-rule" : "priority-rule",
    matchedSku: topCandidates[0].sku,
  };
}

export function explain_match<S extends MatchableSku>(
  spec: string,
  skus: readonly S[],
  rules: readonly MatchRule[],
): MatchExplanation<S> {
  return prepareMatcher(skus, rules).explain(spec);
}

export function match_sku<S extends MatchableSku>(
  spec: string,
  skus: readonly S[],
  rules: readonly MatchRule[],
): S | undefined {
  return explain_match(spec, skus, rules).matchedSku;
}

export interface MatchableRecord {
  id: string;
  spec_name: string;
  warehouse_sku_id?: string;
}

// One explanation per distinct spec text.
export function explain_records<S extends MatchableSku>(
  records: readonly MatchableRecord[],
  skus: readonly S[],
  rules: readonly MatchRule[],
): Map<string, MatchExplanation<S>> {
  const matcher = prepareMatcher(skus, rules);
  const bySpec = new Map<string, MatchExplanation<S>>();
  const byRecord = new Map<string, MatchExplanation<S>>();
  for (const record of records) {
    let explanation = bySpec.get(record.spec_name);
    if (!explanation) {
      explanation = matcher.explain(record.spec_name);
      bySpec.set(record.spec_name, explanation);
    }
    byRecord.set(record.id, explanation);
  }
  return byRecord;
}

export type MatchBadgeKind = "empty" | "multi" | "ambiguous" | "none";

export interface MatchBadge {
  kind: MatchBadgeKind;
  label: string;
  hint: string;
}

const MULTI_BADGE: MatchBadge = {
  kind: "multi",
  label: "多规格命中",
  hint: "多个货品的匹配规则同时成立，系统只按关键词优先级选择了分数最高的一个；点开可查看全部候选与得分，也可直接人工改选。",
};

function isMultiRuleMatch(explanation: MatchExplanation): boolean {
  return explanation.resolution === "priority-rule" && explanation.ruleCandidates.length > 1;
}

export function match_badge(
  record: MatchableRecord,
  explanation: MatchExplanation | undefined,
): MatchBadge | undefined {
  if (record.spec_name.trim() === "") {
    return {
      kind: "empty",
      label: "原文无参考规格",
      hint: "原文没有识别出规格，仓库匹配没有可参考的原始规格；可双击手动绑定仓库规格。",
    };
  }
  if (!explanation) return undefined;
  if (record.warehouse_sku_id) return isMultiRuleMatch(explanation) ? MULTI_BADGE : undefined;
  if (explanation.status === "ambiguous") {
    const tied = explanation.topCandidates.length || explanation.ruleCandidates.length;
    const reason =
      explanation.resolution === "exact-ambiguous"
        ? "多个货品的规格完全等价"
        : `多个货品的最高优先级并列（${tied} 个同为最高分）`;
    return { kind: "ambiguous", label: "需人工选择", hint: `当前规格${reason}，请双击选择最准确的仓库规格。` };
  }
  if (isMultiRuleMatch(explanation)) return MULTI_BADGE;
  if (explanation.status === "none") {
    return {
      kind: "none",
      label: "暂未命中",
      hint: "当前规格有参考文本，但精确规格与现有匹配规则都没有找到启用中的候选 SKU；可双击手动选择，或到仓库补充规格 / 匹配规则。",
    };
  }
  return undefined;
}

export interface ManualCandidates {
  skuIds: string[];
  only: boolean;
  hint?: string;
}

export function manual_candidates(explanation: MatchExplanation): ManualCandidates | undefined {
  if (explanation.status !== "ambiguous") return undefined;
  const skuIds =
    explanation.exactCandidates.length >= 2
      ? explanation.exactCandidates.map((sku) => sku.id)
      : (explanation.topCandidates.length > 0 ? explanation.topCandidates : explanation.ruleCandidates).map(
          (candidate) => candidate.sku.id,
        );
  if (skuIds.length < 2) return undefined;
  return { skuIds, only: true, hint: `检测到 ${skuIds.length} 个符合当前规格的候选，请人工选择。` };
}
