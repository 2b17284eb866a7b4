// Customer numbers: the rule that produces them (A01, A02, …), the next free number of a list,
// conflicts between numbers and numbering the customers that have none.
//
// Numbers are compared trimmed and lower-cased, so "a01 " and "A01" are one number.

export const CODE_RULE_KEY = "velto_customer_code_rule_v1";
export const MAX_CODE_SEGMENTS = 6;
// How many indexes are tried before a list counts as out of numbers.
const CODE_SEARCH_LIMIT = 200_000;

export type CodeSegment =
  | { kind: "text"; value: string; separator: string }
  | { kind: "number"; start: number; digits: number; step: number; separator: string }
  | { kind: "letter"; start: string; separator: string };

export interface CodeRule {
  segments: CodeSegment[];
}

export function defaultCodeRule(): CodeRule {
  return {
    segments: [
      { kind: "text", value: "A", separator: "" },
      { kind: "number", start: 1, digits: 2, step: 1, separator: "" },
    ],
  };
}

/** Letters as a number in bijective base 26 counted from 0: A = 0, Z = 25, AA = 26; none = 0. */
export function lettersToNumber(letters: string): number {
  const clean = letters.toUpperCase().replace(/[^A-Z]/g, "");
  if (clean === "") return 0;
  let n = 0;
  for (const letter of clean) n = n * 26 + (letter.charCodeAt(0) - 64);
  return n - 1;
}

export function numberToLetters(value: number): string {
  let m = Math.max(0, Math.floor(value));
  let letters = "";
  while (m >= 0) {
    letters = String.fromCharCode(65 + (m % 26)) + letters;
    m = Math.floor(m / 26) - 1;
  }
  return letters;
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function segmentValue(segment: CodeSegment, index: number): string {
  if (segment.kind === "number") {
    const step = finite(segment.step) && segment.step > 0 ? Math.floor(segment.step) : 1;
    const start = finite(segment.start) ? Math.floor(segment.start) : 1;
    const digits = finite(segment.digits) ? Math.min(12, Math.max(1, Math.floor(segment.digits))) : 1;
    return String(start + index * step).padStart(digits, "0");
  }
  if (segment.kind === "letter") return numberToLetters(lettersToNumber(segment.start) + index);
  return segment.value;
}

/** The code the rule gives to index `index` (0 for the first customer), trimmed. */
export function codeAtIndex(rule: CodeRule, index: number): string {
  const segments = rule.segments.slice(0, MAX_CODE_SEGMENTS);
  let code = "";
  segments.forEach((segment, k) => {
    if (k > 0) code += segments[k - 1].separator ?? "";
    code += segmentValue(segment, index);
  });
  return code.trim();
}

/** The codes of the first `count` indexes, empty ones left out. */
export function codePreview(rule: CodeRule, count = 8): string[] {
  const codes: string[] = [];
  for (let i = 0; i < count; i++) {
    const code = codeAtIndex(rule, i);
    if (code !== "") codes.push(code);
  }
  return codes;
}

function integerOr(value: unknown, fallback: number): number {
  return finite(value) ? Math.floor(value) : fallback;
}

function normaliseSegment(raw: unknown): CodeSegment {
  const item = typeof raw === "object" && raw !== null ? (raw as Record<string, unknown>) : {};
  const separator = typeof item.separator === "string" ? item.separator : "";
  if (item.kind === "number") {
    const step = integerOr(item.step, 1);
    return {
      kind: "number",
      start: integerOr(item.start, 1),
      digits: Math.min(12, Math.max(1, integerOr(item.digits, 1))),
      step: step > 0 ? step : 1,
      separator,
    };
  }
  if (item.kind === "letter") {
    const start = typeof item.start === "string" && item.start !== "" ? item.start : "A";
    return { kind: "letter", start: numberToLetters(lettersToNumber(start)), separator };
  }
  return { kind: "text", value: typeof item.value === "string" ? item.value : "", separator };
}

/** A stored or edited rule made usable; the default rule when it has no segment that yields a code. */
export function normaliseCodeRule(raw: unknown): CodeRule {
  const segments = typeof raw === "object" && raw !== null ? (raw as { segments?: unknown }).segments : undefined;
  if (!Array.isArray(segments) || segments.length === 0) return defaultCodeRule();
  const rule = { segments: segments.slice(0, MAX_CODE_SEGMENTS).map(normaliseSegment) };
  const yieldsCode = rule.segments.some((segment) => segmentValue(segment, 0) !== "");
  return yieldsCode ? rule : defaultCodeRule();
}

function codeKey(code: string): string {
  return code.trim().toLowerCase();
}

function usedCodes(list: readonly { customerCode: string }[]): Set<string> {
  const used = new Set<string>();
  for (const entry of list) {
    const key = codeKey(entry.customerCode);
    if (key !== "") used.add(key);
  }
  return used;
}

function firstFreeCode(rule: CodeRule, used: ReadonlySet<string>): string {
  for (let i = 0; i < CODE_SEARCH_LIMIT; i++) {
    const code = codeAtIndex(rule, i);
    if (code !== "" && !used.has(codeKey(code))) return code;
  }
  // Handing out a code that is taken would give two customers one number: better none.
  return "";
}

/** The first code of the rule that no entry of the list carries; empty when none is free. */
export function nextFreeCode(list: readonly { customerCode: string }[], rule: CodeRule): string {
  return firstFreeCode(rule, usedCodes(list));
}

/** Whether another entry than `ownId` already carries `code`; an empty code never conflicts. */
export function codeConflict(
  list: readonly { id: string; customerCode: string }[],
  code: string,
  ownId: string,
): boolean {
  const key = codeKey(code);
  if (key === "") return false;
  return list.some((entry) => entry.id !== ownId && codeKey(entry.customerCode) === key);
}

export function codeConflictMessage(code: string): string {
  return `客户编号“${code.trim()}”已被其它客户使用，请更换。`;
}

interface Numbered {
  id: string;
  customerCode: string;
  createdAt: number;
}

/** Numbers the entries without a code, oldest first (ties by id); the same list when none changed. */
export function assignMissingCodes<T extends Numbered>(list: readonly T[], rule: CodeRule): readonly T[] {
  const createdAt = (entry: T) => (finite(entry.createdAt) ? entry.createdAt : 0);
  const missing = list
    .filter((entry) => codeKey(entry.customerCode) === "")
    .sort((a, b) => createdAt(a) - createdAt(b) || a.id.localeCompare(b.id));
  if (missing.length === 0) return list;
  const used = usedCodes(list);
  const given = new Map<T, string>();
  for (const entry of missing) {
    const code = firstFreeCode(rule, used);
    if (code === "") continue;
    used.add(codeKey(code));
    given.set(entry, code);
  }
  if (given.size === 0) return list;
  return list.map((entry) => {
    const code = given.get(entry);
    return code === undefined ? entry : { ...entry, customerCode: code };
  });
}
