// Spec and quantity extraction from free chat text.
//
// Order messages name what is shipped in many shapes: "5斤苹果×2箱", "苹果 3箱", "3箱 5斤苹果",
// "10斤精品脐橙 80-85mm礼盒装 合计3箱", "【5斤装】". extract_items runs nine patterns in a fixed
// order over the whole text; a hit that overlaps an earlier hit is skipped, so the earlier and
// more specific pattern wins. Consumed spans are blanked with spaces in `rest`, keeping every
// character position, so the name and address recognisers never see the items.
//
//   pattern                  example                          quantity
//   1 weight spec × count    5斤苹果×2箱                       2, explicit
//   2 spec count unit        苹果 3箱 / 5斤苹果 两件             3 / 2, explicit
//   3 count unit spec        3箱 5斤苹果                       3, explicit
//   4 fruit grade            10斤精品脐橙 80-85mm礼盒装 合计3箱   3 explicit, else 1
//   5 bare box count         箱 3 / 2箱 after an address       3 / 2
//   6 fruit glued to a name  5斤脐橙张三⏎13800138000            1
//   7 weight spec            5斤苹果                           1
//   8 product before weight  苹果 5斤                          1
//   9 bracketed spec         【5斤装】                          1
//
// Before them, labelled fields (商品：碧螺春 数量：2) and a product, with or without its weight,
// times a count (腊鱼 2斤×2, 栖霞苹果 5斤装 x3) are read; after them, what chat orders also name:
// a product counted in a measure word that is no parcel (龙井茶 3罐, 三袋擀面皮: spec kept whole,
// one parcel), a gift box written alone (茶叶礼盒), a count in a column of its own (热干面 5) and a
// product alone after the house number (88号 龙井茶). A total (合计2箱) counts the order's only
// item, or the order itself when no item was found.

import { is_chatter } from "./chat_chatter";
import { formal_place_name_cut, place_name_cut } from "./region_names";
import { match_region_names } from "./region_resolver";

export interface OrderItem {
  spec: string;
  qty: number;
  unit: string;
  explicitQuantity: boolean;
}

export interface ExtractedItems {
  items: OrderItem[];
  rest: string;
}

const DIGIT = "[0-9０-９]";
const DIGITS = `${DIGIT}+`;
const NUMERALS = "[零〇一二三四五六七八九十百两半]+";
const NUMBER = `(?:${DIGITS}(?:\\.${DIGITS})?|${NUMERALS})`;
const COUNT = `(?:${DIGITS}|${NUMERALS})`;
const WEIGHT_UNIT = "(?:斤|kg|KG|粒)";
const BOX_UNIT = "[箱件份盒包]";
const TIMES = "[xX×✕✖*＊]";
const IDEOGRAPH = "\\u4e00-\\u9fff";
const MOBILE_RUN = /1[3-9][0-9]{9}/;

const FULLWIDTH_DIGIT = /[０-９]/g;

/** Turns full-width digits into ASCII ones; every other character stays. */
export function fold_digits(text: string): string {
  return text.replace(FULLWIDTH_DIGIT, (c) => String.fromCharCode(c.charCodeAt(0) - 0xff10 + 0x30));
}

const CN_DIGIT: Record<string, number> = {
  零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9,
};
const CN_UNIT: Record<string, number> = { 十: 10, 百: 100, 千: 1000 };

/**
 * Reads a quantity written in digits or Chinese numerals: 3 → 3, 2.5 → 2.5, 半 → 0.5, 十五 → 15,
 * 两百 → 200, 三百五 → 350, 一百零五 → 105. Returns undefined for anything else (几, 一二).
 */
export function parse_cn_number(text: string): number | undefined {
  const t = fold_digits(text.trim());
  if (/^[0-9]+(?:\.[0-9]+)?$/.test(t)) return Number(t);
  if (t === "半") return 0.5;
  if (t === "" || !/^[零〇一二两三四五六七八九十百千]+$/.test(t)) return undefined;
  let total = 0;
  let pending: number | undefined;
  let lastUnit: number | undefined;
  let afterZero = false;
  let previousDigit: number | undefined;
  for (const ch of t) {
    if (ch in CN_DIGIT) {
      // Two digits in a row only after 零 (一百零五); 五五 is no number.
      if (previousDigit !== undefined && previousDigit !== 0) return undefined;
      pending = CN_DIGIT[ch];
      if (pending === 0) afterZero = true;
      previousDigit = pending;
      continue;
    }
    const unit = CN_UNIT[ch];
    if (lastUnit !== undefined && unit >= lastUnit) return undefined;
    if (pending === 0) return undefined;
    total += (pending ?? 1) * unit;
    pending = undefined;
    previousDigit = undefined;
    lastUnit = unit;
    afterZero = false;
  }
  if (pending !== undefined) {
    // 三百五 and 两千三 abbreviate the next lower unit; after 零 the digit counts as itself.
    if (lastUnit !== undefined && lastUnit >= 100 && !afterZero) total += (pending * lastUnit) / 10;
    else total += pending;
  }
  return total;
}

const WEIGHT_IN_TEXT = new RegExp(`${NUMBER} *${WEIGHT_UNIT}`);
const SPEC_COUNT = new RegExp(`^([\\s\\S]*)${TIMES} *(${DIGIT}{1,3})$`);

/** Splits "5斤苹果×2" into spec and count; undefined unless the spec names a weight. */
export function parse_spec_count(text: string): { spec: string; quantity: number } | undefined {
  const m = SPEC_COUNT.exec(text);
  if (!m) return undefined;
  const spec = m[1].trim();
  const quantity = Number(fold_digits(m[2]));
  if (spec === "" || !WEIGHT_IN_TEXT.test(spec)) return undefined;
  if (/[0-9０-９.\-/_]$/.test(spec)) return undefined;
  if (!Number.isInteger(quantity) || quantity < 1 || quantity > 1000) return undefined;
  return { spec, quantity };
}

const LEADING_NUMERAL_WEIGHT = new RegExp(`^(${NUMERALS}) *(${WEIGHT_UNIT})`);
const AFTER_WEIGHT_UNIT = new RegExp(`(${WEIGHT_UNIT})[\\s,，]+`, "g");

/** Cleans a spec text: brackets and punctuation off the ends, 五斤 → 5斤, no gap after the unit. */
export function clean_spec(text: string): string {
  let s = text.replace(/^[\s【[（(]+/, "").replace(/[\s】\]）)，,。；;：:–—-]+$/, "");
  s = s.replace(/^(?:以下地址都是|都是)/, "");
  s = s.replace(LEADING_NUMERAL_WEIGHT, (whole, numerals: string, unit: string) => {
    // 半斤 is how sellers name the weight; 0.5斤 would be a spec no one wrote.
    if (numerals === "半") return whole;
    const value = parse_cn_number(numerals);
    return value === undefined ? whole : `${value}${unit}`;
  });
  s = s.replace(AFTER_WEIGHT_UNIT, "$1");
  return s.trim();
}

const LABEL_WORDS = ["收货", "收件", "手机", "电话", "地址", "地区", "备注", "寄件人", "发件人"];

const TOTAL_WORDS = new Set(["合计", "共", "一共", "总共"]);

/** A cleaned spec that is a field label (合计, 收件人, 电话 …) and never an item. */
export function is_label_spec(spec: string): boolean {
  // 共 and 一共 are read like 合计: "共两箱" names the count of the item before it, not an item.
  return TOTAL_WORDS.has(spec) || LABEL_WORDS.some((w) => spec.includes(w));
}

function holds_place_name(spec: string): boolean {
  return place_name_cut(spec) < spec.length;
}

/** Whether a text names a weight such as 5斤, 2.5kg or 五斤. */
export function has_weight(text: string): boolean {
  return WEIGHT_IN_TEXT.test(text);
}

// "都是5斤苹果" names the item of every order below; the lead-in goes with the item.
const LEAD_IN = /(?:以下地址都是|都是)[ \t:：]*$/;

function lead_in_start(text: string, start: number): number {
  const m = LEAD_IN.exec(text.slice(Math.max(0, start - 12), start));
  return m ? start - m[0].length : start;
}

class ItemCollector {
  readonly items: OrderItem[] = [];
  private readonly keys = new Set<string>();
  private readonly consumed: boolean[];
  /** Items by the end of the span they were read from. */
  private readonly ends = new Map<number, OrderItem>();

  constructor(private readonly text: string) {
    this.consumed = new Array<boolean>(text.length).fill(false);
  }

  overlaps(start: number, end: number): boolean {
    for (let i = start; i < end; i++) if (this.consumed[i]) return true;
    return false;
  }

  /** Adds an item over [start, end); false when refused (label, bad quantity), span left free. */
  add(specText: string, qty: number | undefined, unit: string, start: number, end: number, explicit: boolean): boolean {
    const spec = clean_spec(specText);
    if (is_label_spec(spec) || is_chatter(spec)) return false;
    if (qty === undefined || !Number.isFinite(qty) || qty <= 0 || qty > 1000) return false;
    for (let i = lead_in_start(this.text, start); i < end; i++) this.consumed[i] = true;
    const key = JSON.stringify([spec, qty, unit]);
    if (!this.keys.has(key)) {
      this.keys.add(key);
      const item = { spec, qty, unit, explicitQuantity: explicit };
      this.items.push(item);
      this.ends.set(end, item);
    }
    return true;
  }

  /** The item whose span ends right at a position (spaces before it skipped), if any. */
  item_ending_at(position: number): OrderItem | undefined {
    return this.ends.get(position);
  }

  /** Gives an item whose count was assumed the count written after it. */
  recount(item: OrderItem, qty: number, start: number, end: number): void {
    item.qty = qty;
    item.explicitQuantity = true;
    this.add_span(start, end);
  }

  /** Names the one item without a spec (a bare count), or adds the product as the item when there is none. */
  name_item(spec: string, start: number, end: number): void {
    if (this.items.length === 0) {
      this.add(spec, 1, "箱", start, end, false);
      return;
    }
    if (this.items.length !== 1 || this.items[0].spec !== "") return;
    const cleaned = clean_spec(spec);
    if (is_label_spec(cleaned)) return;
    this.items[0].spec = cleaned;
    this.add_span(start, end);
  }

  /**
   * Reads a total over the order: the count of the only item whose count was assumed, or the
   * count of the order when no item was found. A total over several counted items says nothing new.
   */
  set_total(qty: number | undefined, unit: string, start: number, end: number): void {
    if (this.items.length === 0) {
      this.add("", qty, unit, start, end, true);
      return;
    }
    const [only] = this.items;
    if (this.items.length !== 1 || only.explicitQuantity) return;
    if (qty === undefined || !Number.isFinite(qty) || qty <= 0 || qty > 1000) return;
    only.qty = qty;
    only.unit = unit;
    only.explicitQuantity = true;
  }

  /** Marks a span as consumed without adding an item (a label read with its item). */
  add_span(start: number, end: number): void {
    for (let i = start; i < end; i++) this.consumed[i] = true;
  }

  rest(): string {
    let out = "";
    for (let i = 0; i < this.text.length; i++) out += this.consumed[i] ? " " : this.text[i];
    return out;
  }
}

const SPEC_CHAR_1 = `[${IDEOGRAPH}A-Za-z0-9０-９·]`;
const PATTERN_WEIGHT_TIMES = new RegExp(
  `(${NUMBER} *${WEIGHT_UNIT}[\\s,，]*${SPEC_CHAR_1}{1,12}? *)(${TIMES}) *(${DIGIT}{1,3})(?![0-9０-９.])(?: *(${BOX_UNIT}))?`,
  "g",
);
const PATTERN_SPEC_COUNT_UNIT = new RegExp(
  `((?:${NUMBER} *${WEIGHT_UNIT} *)?)([${IDEOGRAPH}A-Za-z0-9０-９.\\-]{1,30}?)[ ,，×*/／]*(${COUNT}) *(${BOX_UNIT})`,
  "g",
);
const PATTERN_COUNT_UNIT_SPEC = new RegExp(
  `(${COUNT})\\s*(${BOX_UNIT})\\s*[+＋]?\\s*((?:${DIGITS} ?(?:斤|kg|KG|粒|mm|MM) ?)?[${IDEOGRAPH}A-Za-z0-9０-９.\\-+]{1,24})`,
  "g",
);
const GRADE_WORD = "(?:精品|标准|特级|一级|二级|血橙|脐橙|苹果|大果|小果|礼盒|大|小|红|青|黄|橙|梨|桃|果|装)";
const PATTERN_FRUIT_GRADE = new RegExp(
  `${NUMBER}\\s*${WEIGHT_UNIT}[\\s,，]*${GRADE_WORD}{1,8}(?:\\s*${DIGITS}(?:[–—-]${DIGITS})?\\s*(?:mm|MM))?(?:礼盒装|礼盒|装)*(?![${IDEOGRAPH}])`,
  "g",
);
const TOTAL_AFTER_GRADE = new RegExp(`^[\\s,，]*(?:合计|共)\\s*(${COUNT})\\s*箱`);
const PATTERN_BARE_BOX = new RegExp(`(^|[\\s,，])(箱 *(${DIGIT}{1,3}))(?![0-9０-９])`, "g");
// "2箱" standing alone after an address: a count of the order, with no spec of its own.
const PATTERN_BARE_COUNT = new RegExp(`(^|[\\s,，])((${COUNT}) *(${BOX_UNIT}))(?=$|[\\s,，。；;])`, "g");
const PATTERN_FRUIT_NAME = new RegExp(
  `(${NUMBER} *${WEIGHT_UNIT} *[${IDEOGRAPH}]{0,7}?[果橙梨桃])([${IDEOGRAPH}·]{2,4})(?=[ \\t]*\\n1[3-9][0-9]{9}(?:\\s|$))`,
  "g",
);
// Line feeds are not crossed: a name on the next line is no part of the spec.
const PATTERN_WEIGHT_SPEC = new RegExp(`${NUMBER}[ \\t]*${WEIGHT_UNIT}[ \\t]*${SPEC_CHAR_1}{1,12}`, "g");
const PATTERN_WEIGHT = new RegExp(`(${NUMBER})\\s*${WEIGHT_UNIT}装?`, "g");
const PRODUCT_BEFORE = new RegExp(
  `([${IDEOGRAPH}]{0,4}[果橙梨桃瓜莓枣柿柚桔橘柑栗萄蕉梅杏米茶蛋盒装酒面粉肉鱼鸭鸡鹅肠虾蟹笋菇耳参蜜酱油糕糖干菜豆叶子])[ \\t,，]*$`,
);
const PATTERN_BRACKET = /【([^【】]*)】|\[([^[\]]*)\]/g;
const BRACKET_WEIGHT = new RegExp(`${DIGITS}\\s*${WEIGHT_UNIT}`);

// Words of an address: a text holding one is no product.
const ADDRESS_WORDS = /[省市区县镇乡村街路巷弄号栋幢楼室]|单元|小区|花园|大厦|公司/;
// A house number or building before a count ("55号 2箱", "建国路88号3件") is the address's.
const HOUSE_NUMBER_END = /[0-9０-９]+[A-Za-z]?(?:号楼|号院|号|栋|幢|楼|室|单元|层)$/;
// A lead-in verb before a count ("帮我发两箱") says what to do, not what to send.
const LEAD_IN_VERB = /^(?:(?:麻烦|请|帮忙|帮我|给我|我要|再|还)*(?:发|寄|要|来|拿|买|订|带)(?:个|了)?|(?:麻烦|请|帮忙|帮我|给我|我要)+)/;
const PATTERN_LABELLED_ITEM = /(?:商品|物品|产品|货品|规格)[ \t]*[:：][ \t]*([^\n]*)/g;
const PATTERN_LABELLED_QUANTITY = new RegExp(
  `数量[ \\t]*[:：][ \\t]*(${COUNT})[ \\t]*(${BOX_UNIT}|[袋瓶罐双只根桶个张条支提])?`,
);
const PATTERN_PRODUCT_TIMES = new RegExp(
  `(^|[\\s,，])([${IDEOGRAPH}]{1,10})[ \\t]*((?:${NUMBER}[ \\t]*${WEIGHT_UNIT}装?)?)[ \\t]*${TIMES}[ \\t]*(${DIGIT}{1,3})(?![0-9０-９.])(?:[ \\t]*(${BOX_UNIT}))?`,
  "g",
);
// Measure words of goods, not of parcels: 3罐 is three tins in one parcel.
const MEASURE = "[袋瓶罐双只根桶个张条支提饼砖]";
const ITEM_END = "(?=$|[\\s,，。；;!！])";
const PATTERN_PRODUCT_MEASURE = new RegExp(
  `(^|[\\s,，])([${IDEOGRAPH}]{1,10})[ \\t]*(${COUNT})[ \\t]*(${MEASURE})${ITEM_END}`,
  "g",
);
const PATTERN_MEASURE_PRODUCT = new RegExp(`(^|[\\s,，])((${COUNT})[ \\t]*${MEASURE}[${IDEOGRAPH}]{1,10})${ITEM_END}`, "g");
const PATTERN_GIFT_BOX = new RegExp(`(^|[\\s,，])([${IDEOGRAPH}]{0,8}(?:礼盒装|礼盒|礼包|套装))${ITEM_END}`, "g");

const TOTAL_WORDS_RE = /合计|共计|总计|共/;
const PATTERN_TOTAL = new RegExp(
  `(?:合计|共计|总计|一共|总共|共)[ \\t]*[:：]?[ \\t]*(${COUNT})[ \\t]*(${BOX_UNIT})`,
  "g",
);
// Goods a product name ends in; names of people rarely do, so a word standing where a name could
// stand is taken for a product only with one of these.
const PRODUCT_WORD =
  /(?:[果橙梨桃瓜莓枣柿柚桔橘柑栗萄蕉杏米茶蛋酒面粉肉鱼鸭鸡鹅肠虾蟹笋菇耳参蜜酱油饼糕糖干菜豆叶袍洱芽]|铁观音|龙井|礼盒|礼包|套装)$/;
const PATTERN_COLUMN_COUNT = new RegExp(
  `(^|[ \\t])(${DIGIT}{1,3})(?=[ \\t]*$|[ \\t]*\\n|[ \\t]+(?![号栋幢楼室层单]))`,
  "gm",
);
const PATTERN_PRODUCT_AFTER_HOUSE = new RegExp(
  `([0-9０-９][A-Za-z]?(?:号楼|号院|号|栋|幢|楼|室|单元|层)[ \\t]+)([${IDEOGRAPH}]{2,10})(?=[ \\t]*(?:\\n|$))`,
  "gm",
);

const HAS_TIMES = new RegExp(TIMES);
// Every pattern of a weight or of a parcel count needs its unit: a detail address or a chat header
// holds neither and is spared those patterns.
const HAS_WEIGHT = new RegExp(WEIGHT_UNIT);
const HAS_BOX = new RegExp(BOX_UNIT);
const HAS_MEASURE = new RegExp(MEASURE);

// Short place names belong to product names (普洱茶, 烟台苹果); a name written in full does not.
function is_product(text: string): boolean {
  return !ADDRESS_WORDS.test(text) && formal_place_name_cut(text) === text.length && !MOBILE_RUN.test(fold_digits(text));
}

const COUNT_UNIT_SPEC_AT = new RegExp(PATTERN_COUNT_UNIT_SPEC.source, "y");

/** Whether a count at a position is followed by the goods it counts (3箱 5斤苹果), not by a name or a phone. */
function names_spec_after(text: string, position: number): boolean {
  COUNT_UNIT_SPEC_AT.lastIndex = position;
  const m = COUNT_UNIT_SPEC_AT.exec(text);
  if (m === null || place_name_cut(m[3]) === 0 || MOBILE_RUN.test(fold_digits(m[3]))) return false;
  const spec = m[3].slice(0, place_name_cut(m[3]));
  return has_weight(spec) || PRODUCT_WORD.test(spec);
}

// A word that is all lead-in ("帮我发"); 带鱼 only starts like one.
function is_lead_in(text: string): boolean {
  return LEAD_IN_VERB.exec(text)?.[0] === text;
}

const FRUIT_NAME_NOT_A_NAME = ["礼盒", "精品", "特级", "标准", "大果", "小果", "装"];
/** A weight followed by at least one spec character: what is left of a weight spec after its cut. */
const WEIGHT_SPEC_START = new RegExp(`^${NUMBER}[ \\t]*${WEIGHT_UNIT}[ \\t]*${SPEC_CHAR_1}`);
const WEIGHT_SPEC_LABELS = ["收件人", "收货人", "电话", "手机", "地址", "姓名", "备注"];

// A price (59元, ¥59, 30块) is what the goods cost, never part of their spec or of the address.
const PRICE = /(?:[¥￥][ \t]*[0-9０-９]+(?:\.[0-9]+)?(?:[ \t]*(?:元|块钱|块))?|(?<![0-9０-９.])[0-9０-９]+(?:\.[0-9]+)?[ \t]*(?:元|块钱))(?![村路街巷号])/g;
const HAS_PRICE = /[元¥￥]/;
// 数量 written without a 商品 label (苹果 数量两箱, 数量2): the label goes, its count stays for
// the patterns, and counts the order when no item takes it.
const QUANTITY_LABEL = new RegExp(`(数量[ \\t]*[:：]?[ \\t]*)(${COUNT})[ \\t]*(${BOX_UNIT})?`);
const ITEM_LABEL = /(?:商品|物品|产品|货品|规格|品名)[ \t]*[:：]/;

function blank(text: string, start: number, end: number): string {
  return text.slice(0, start) + " ".repeat(end - start) + text.slice(end);
}

/** Finds the items of a text and returns them with the text where they stood blanked out. */
export function extract_items(input: string): ExtractedItems {
  let text = HAS_PRICE.test(input) ? input.replace(PRICE, (price) => " ".repeat(price.length)) : input;
  let labelledCount: { qty: number | undefined; unit: string; start: number; end: number } | undefined;
  if (text.includes("数量") && !ITEM_LABEL.test(text)) {
    const m = QUANTITY_LABEL.exec(text);
    if (m) {
      const countStart = m.index + m[1].length;
      labelledCount = { qty: parse_cn_number(m[2]), unit: m[3] ?? "箱", start: countStart, end: m.index + m[0].length };
      text = blank(text, m.index, countStart);
    }
  }
  const c = new ItemCollector(text);

  // The patterns added for chat shapes run only where their sign occurs, so plain orders pay
  // nothing for them.
  if (/[:：]/.test(text)) labelled_items(text, c);

  for (const m of HAS_TIMES.test(text) ? text.matchAll(PATTERN_PRODUCT_TIMES) : []) {
    const start = m.index + m[1].length;
    const end = m.index + m[0].length;
    // A lead-in of two or more characters goes (帮我发腊肉×2); one character may start the product (带鱼).
    const leadIn = LEAD_IN_VERB.exec(m[2])?.[0] ?? "";
    const product = leadIn.length >= 2 ? m[2].slice(leadIn.length) : m[2];
    if (c.overlaps(start, end) || product === "" || !is_product(product) || is_lead_in(product)) continue;
    const count = Number(fold_digits(m[4]));
    c.add(product + m[3].replace(/[ \t]+/g, ""), count, m[5] ?? "箱", start, end, true);
  }

  const hasWeight = HAS_WEIGHT.test(text);
  const hasBox = HAS_BOX.test(text);
  for (const m of hasWeight ? text.matchAll(PATTERN_WEIGHT_TIMES) : []) {
    const start = m.index;
    const end = start + m[0].length;
    if (c.overlaps(start, end)) continue;
    const parsed = parse_spec_count(`${m[1]}${m[2]}${m[3]}`);
    if (!parsed || holds_place_name(parsed.spec) || MOBILE_RUN.test(fold_digits(parsed.spec))) continue;
    const product = product_before(text, start, c);
    c.add(product.text + parsed.spec, parsed.quantity, m[4] ?? "箱", product.start, end, true);
  }

  for (const m of hasBox ? text.matchAll(PATTERN_SPEC_COUNT_UNIT) : []) {
    const start = m.index;
    const end = start + m[0].length;
    if (c.overlaps(start, end)) continue;
    // Numbers joined by dashes (3-1-202) are a building, unit and flat.
    if (/^[0-9０-９零〇一二三四五六七八九十百两半. -]*$/.test(m[2])) continue;
    const count = parse_cn_number(m[3]);
    const house = HOUSE_NUMBER_END.test(m[2]);
    if (m[1] === "" && (house || is_lead_in_or_chatter(m[2]))) {
      // The count alone is the order's; a house number stays for the address, a verb goes.
      const countStart = end - m[0].slice(m[0].lastIndexOf(m[3], m[0].length - m[4].length)).length;
      // "18号 3箱 5斤苹果": the count goes with the spec after it.
      if (house && names_spec_after(text, countStart)) continue;
      const from = house ? countStart : start;
      c.add("", count, m[4], from, end, true);
      continue;
    }
    const leadIn = m[1] === "" ? (LEAD_IN_VERB.exec(m[2])?.[0] ?? "") : "";
    const spec = m[1] + m[2].slice(leadIn.length);
    // A phone glued to the words before a count is a phone, not a spec.
    if (holds_place_name(spec) || MOBILE_RUN.test(fold_digits(spec))) continue;
    // The product named before a weight (腊肠 2斤装 两份) belongs to the spec.
    const product = leadIn === "" && WEIGHT_AT_START.test(spec) ? product_before(text, start, c) : NO_PRODUCT(start);
    c.add(product.text + spec, count, m[4], product.start, end, true);
  }

  for (const m of hasBox ? text.matchAll(PATTERN_COUNT_UNIT_SPEC) : []) {
    const start = m.index;
    if (start > 0 && /[A-Za-z0-9０-９]/.test(text[start - 1])) continue;
    const specStart = start + m[0].length - m[3].length;
    const cut = place_name_cut(m[3]);
    const spec = m[3].slice(0, cut);
    // The phone after a count ("合计2箱 138…") is no spec.
    if (spec.trim() === "" || MOBILE_RUN.test(fold_digits(spec))) continue;
    const end = specStart + cut;
    if (c.overlaps(start, end)) continue;
    c.add(spec, parse_cn_number(m[1]), m[2], start, end, true);
  }

  for (const m of hasWeight ? text.matchAll(PATTERN_FRUIT_GRADE) : []) {
    const start = m.index;
    let end = start + m[0].length;
    const total = TOTAL_AFTER_GRADE.exec(text.slice(end));
    let qty = 1;
    let explicit = false;
    if (total) {
      const count = parse_cn_number(total[1]);
      if (count !== undefined) {
        qty = count;
        explicit = true;
        end += total[0].length;
      }
    }
    if (c.overlaps(start, end)) continue;
    const product = product_before(text, start, c);
    c.add(product.text + m[0], qty, "箱", product.start, end, explicit);
  }

  // A total (合计2箱, 一共 3件) counts the order; 合计 goes with it. It is read once every item is known.
  let total: { qty: number | undefined; unit: string; start: number; end: number } | null = null;
  for (const m of TOTAL_WORDS_RE.test(text) ? text.matchAll(PATTERN_TOTAL) : []) {
    const start = m.index;
    const end = start + m[0].length;
    if (c.overlaps(start, end)) continue;
    c.add_span(start, end);
    total ??= { qty: parse_cn_number(m[1]), unit: m[2], start, end };
  }

  for (const m of hasBox ? text.matchAll(PATTERN_BARE_BOX) : []) {
    const start = m.index + m[1].length;
    const end = start + m[2].length;
    if (c.overlaps(start, end)) continue;
    c.add("箱", parse_cn_number(m[3]), "箱", start, end, false);
  }

  for (const m of hasBox ? text.matchAll(PATTERN_BARE_COUNT) : []) {
    const start = m.index + m[1].length;
    const end = start + m[2].length;
    if (c.overlaps(start, end)) continue;
    c.add("", parse_cn_number(m[3]), m[4], start, end, true);
  }

  for (const m of hasWeight ? text.matchAll(PATTERN_FRUIT_NAME) : []) {
    if (FRUIT_NAME_NOT_A_NAME.some((w) => m[2].includes(w))) continue;
    const start = m.index;
    const end = start + m[1].length;
    if (c.overlaps(start, end)) continue;
    c.add(m[1], 1, "箱", start, end, false);
  }

  for (const m of hasWeight ? text.matchAll(PATTERN_WEIGHT_SPEC) : []) {
    const start = m.index;
    // An address glued to the spec (5斤沃柑广东省深圳市) stays in the text for the region.
    const spec = m[0].slice(0, formal_place_name_cut(m[0]));
    if (!WEIGHT_SPEC_START.test(spec)) continue;
    const end = start + spec.length;
    if (c.overlaps(start, end)) continue;
    if (WEIGHT_SPEC_LABELS.some((w) => spec.includes(w))) continue;
    const product = product_before(text, start, c);
    c.add(product.text + spec, 1, "箱", product.start, end, false);
  }

  for (const m of hasWeight ? text.matchAll(PATTERN_WEIGHT) : []) {
    if (parse_cn_number(m[1]) === 0) continue;
    const before = PRODUCT_BEFORE.exec(text.slice(0, m.index));
    if (!before) continue;
    const productStart = before.index;
    if (productStart > 0 && /[\u4e00-\u9fff]/.test(text[productStart - 1])) continue;
    const product = before[1];
    if (holds_place_name(product)) continue;
    const end = m.index + m[0].length;
    if (c.overlaps(productStart, end)) continue;
    c.add(product + m[0], 1, "箱", productStart, end, false);
  }

  for (const m of text.matchAll(PATTERN_BRACKET)) {
    const content = m[1] ?? m[2] ?? "";
    if (!BRACKET_WEIGHT.test(content) || /[箱件份盒包]/.test(content)) continue;
    const start = m.index;
    const end = start + m[0].length;
    if (c.overlaps(start, end)) continue;
    c.add(content, 1, "箱", start, end, false);
  }

  const hasMeasure = HAS_MEASURE.test(text);
  for (const m of hasMeasure ? text.matchAll(PATTERN_PRODUCT_MEASURE) : []) {
    const start = m.index + m[1].length;
    const end = m.index + m[0].length;
    const product = m[2].slice((LEAD_IN_VERB.exec(m[2])?.[0] ?? "").length);
    if (product === "" || c.overlaps(start, end) || !is_product(product)) continue;
    const pieces = parse_cn_number(m[3]);
    // One piece (电影兑换券一张) is the product itself.
    c.add(
      pieces === 1 ? product : product + m[3] + m[4],
      pieces === undefined ? undefined : 1,
      "箱",
      start,
      end,
      false,
    );
  }

  for (const m of hasMeasure ? text.matchAll(PATTERN_MEASURE_PRODUCT) : []) {
    const start = m.index + m[1].length;
    const end = start + m[2].length;
    const pieces = parse_cn_number(m[3]);
    if (c.overlaps(start, end) || !is_product(m[2]) || pieces === undefined) continue;
    const whole = m[2].replace(/[ \t]+/g, "");
    c.add(
      pieces === 1 ? whole.replace(new RegExp(`^${COUNT}[ \\t]*${MEASURE}`), "") : whole,
      1,
      "箱",
      start,
      end,
      false,
    );
  }

  for (const m of /礼盒|礼包|套装/.test(text) ? text.matchAll(PATTERN_GIFT_BOX) : []) {
    const start = m.index + m[1].length;
    const end = start + m[2].length;
    if (c.overlaps(start, end) || !is_product(m[2])) continue;
    c.add(m[2], 1, "箱", start, end, false);
  }

  if (hasMeasure && HAS_PIECES.test(text)) pieces_after_items(text, c);
  if (/[ \t]/.test(text)) unit_less_items(text, c);
  if (total) c.set_total(total.qty, total.unit, total.start, total.end);
  if (labelledCount && !c.overlaps(labelledCount.start, labelledCount.end)) {
    const { qty, unit, start, end } = labelledCount;
    c.set_total(qty, /[箱件份盒包]/.test(unit) ? unit : "箱", start, end);
    c.add_span(start, end);
  }

  return { items: c.items, rest: c.rest() };
}

const NO_PRODUCT = (start: number) => ({ text: "", start });
// Grams name a package as well as 斤 do (大红袍 250g 2盒).
const WEIGHT_AT_START = new RegExp(`^${NUMBER}[ \\t]*(?:${WEIGHT_UNIT}|g|克|公斤)`);
// Where a product word glued before a weight would begin: after the last address word or digit.
const GLUED_PRODUCT = new RegExp(`[${IDEOGRAPH}]{1,10}$`);
const SPACED_PRODUCT = new RegExp(`(?:^|[\\s,，])([${IDEOGRAPH}]{1,10})[ \\t]+$`);
const ADDRESS_CHAR = /[省市区县镇乡村街路巷弄号栋幢楼室道]/g;

/**
 * The product named right before an item that starts with its weight: glued to it (铁观音半斤装,
 * 橙子10斤), or one word before it on the same line when that word names goods (腊肠 2斤装).
 */
function product_before(text: string, start: number, c: ItemCollector): { text: string; start: number } {
  // Only an ideograph or a space can stand right before a product that goes with the item.
  const previous = start > 0 ? text.charCodeAt(start - 1) : 0;
  const ideograph = previous >= 0x4e00 && previous <= 0x9fff;
  if (!ideograph && previous !== 0x20 && previous !== 0x09) return NO_PRODUCT(start);
  const before = text.slice(Math.max(0, start - 12), start);
  const glued = GLUED_PRODUCT.exec(before);
  if (glued) {
    let word = glued[0];
    const lastAddressChar = Math.max(...[...word.matchAll(ADDRESS_CHAR)].map((a) => a.index + 1), 0);
    word = word.slice(lastAddressChar);
    word = word.slice(place_name_end(word));
    // A lead-in of two or more characters goes (帮我发…); one character may start the product (带鱼).
    const leadIn = LEAD_IN_VERB.exec(word)?.[0] ?? "";
    if (leadIn.length >= 2) word = word.slice(leadIn.length);
    const from = start - word.length;
    if (!is_glued_product(word) || c.overlaps(from, start)) return NO_PRODUCT(start);
    return { text: word, start: from };
  }
  const spaced = SPACED_PRODUCT.exec(before);
  if (!spaced) return NO_PRODUCT(start);
  const word = spaced[1];
  const from = start - spaced[0].length + spaced[0].indexOf(word);
  if (!PRODUCT_WORD.test(word) || !is_product(word) || is_chatter(word) || c.overlaps(from, start)) {
    return NO_PRODUCT(start);
  }
  return { text: word, start: from };
}

// All lead-in (帮我发), or chat once the lead-in is gone (帮我朋友发): the count alone is the order's.
function is_lead_in_or_chatter(word: string): boolean {
  const rest = word.slice((LEAD_IN_VERB.exec(word)?.[0] ?? "").length);
  return rest === "" || is_chatter(rest);
}

function is_glued_product(word: string): boolean {
  if ([...word].length < 2 || is_lead_in(word) || is_chatter(word) || !is_product(word)) return false;
  // A label and the name after it (收货人张三) are no product.
  return !is_label_spec(word) && !WEIGHT_SPEC_LABELS.some((w) => word.includes(w));
}

// The end of the last place name in a word (a region glued before the product stays for the region).
function place_name_end(word: string): number {
  let end = 0;
  for (const m of match_region_names(word)) if (m.division.level !== "township" && m.formal) end = Math.max(end, m.end);
  return end;
}

const HAS_PIECES = new RegExp(`[0-9０-９零〇一二三四五六七八九十百两半][ \\t]*${MEASURE}`);
const PATTERN_PIECES = new RegExp(`(^|[ \\t,，])(${COUNT})[ \\t]*(${MEASURE})${ITEM_END}`, "g");

/** A count of pieces written after an item (铁观音半斤装 3罐) is part of that item's spec. */
function pieces_after_items(text: string, c: ItemCollector): void {
  for (const m of text.matchAll(PATTERN_PIECES)) {
    const start = m.index + m[1].length;
    const end = m.index + m[0].length;
    const pieces = parse_cn_number(m[2]);
    if (c.overlaps(start, end) || pieces === undefined) continue;
    const item = c.item_ending_at(text.slice(0, m.index).replace(/[ \t,，]+$/, "").length);
    if (!item) continue;
    if (pieces !== 1) item.spec = `${item.spec}${m[2]}${m[3]}`;
    c.add_span(start, end);
  }
}

// After a street number (珞喻路1037号 2) a small number is the count; after a building, unit,
// floor or room (3栋 1202, 2单元 301, 3号楼 502) or a number of three digits or more after 号
// (7号 301) it is the room, and stays in the address.
function counts_after_house(house: string, digits: string): boolean {
  return /[0-9０-９][A-Za-z]?号$/.test(house) && digits.length <= 2;
}

/**
 * What chat orders write without a unit, read only where nothing else was: a count in a column of
 * its own after a product, an item or a house number ("热干面 5", "5斤苹果 2", "珞喻路1037号 2");
 * and a product written alone after the house number, with neither count nor weight ("88号 龙井茶").
 */
function unit_less_items(text: string, c: ItemCollector): void {
  for (const m of text.matchAll(PATTERN_COLUMN_COUNT)) {
    const start = m.index + m[1].length;
    const end = start + m[2].length;
    const qty = Number(fold_digits(m[2]));
    // The first digits of a phone written in groups (138 0013 8000) are no count.
    const ahead = fold_digits(text.slice(start, start + 16)).replace(/[ \t-]/g, "");
    if (c.overlaps(start, end) || qty < 1 || /^1[3-9][0-9]{9}/.test(ahead)) continue;
    const before = text.slice(0, m.index).replace(/[ \t]+$/, "");
    const item = c.item_ending_at(before.length);
    if (item) {
      if (!item.explicitQuantity) c.recount(item, qty, start, end);
      continue;
    }
    const token = /(?:^|[\s,，])([^\s,，]+)$/.exec(before);
    if (!token) continue;
    const tokenStart = before.length - token[1].length;
    if (c.overlaps(tokenStart, before.length)) continue;
    if (PRODUCT_WORD.test(token[1]) && is_product(token[1]) && !is_lead_in(token[1]) && tokenStart > 0) {
      c.add(token[1], qty, "箱", tokenStart, end, true);
    } else if (HOUSE_NUMBER_END.test(token[1]) && counts_after_house(token[1], m[2])) {
      c.add("", qty, "箱", start, end, true);
    }
  }
  for (const m of text.matchAll(PATTERN_PRODUCT_AFTER_HOUSE)) {
    const start = m.index + m[1].length;
    const end = start + m[2].length;
    if (c.overlaps(start, end) || !PRODUCT_WORD.test(m[2]) || !is_product(m[2]) || is_lead_in(m[2])) continue;
    c.name_item(m[2], start, end);
  }
}

/**
 * Labelled item fields: 商品：, 物品：, 产品：, 货品： or 规格： name the item (what the patterns
 * find in the value, else the value itself), 数量： its count. Both labels go with the item.
 */
function labelled_items(text: string, c: ItemCollector): void {
  const quantity = PATTERN_LABELLED_QUANTITY.exec(text);
  const count = quantity ? parse_cn_number(quantity[1]) : undefined;
  let used = false;
  for (const m of text.matchAll(PATTERN_LABELLED_ITEM)) {
    const value = m[1].replace(/[ \t]*数量[\s\S]*$/, "");
    const start = m.index;
    const end = start + m[0].length - (m[1].length - value.length);
    if (value.trim() === "" || c.overlaps(start, end)) continue;
    const found = extract_items(value).items;
    const items = found.length > 0 ? found : [{ spec: value, qty: 1, unit: "箱", explicitQuantity: false }];
    for (const item of items) {
      const qty = !item.explicitQuantity && count !== undefined ? count : item.qty;
      if (c.add(item.spec, qty, item.unit, start, end, item.explicitQuantity || count !== undefined)) used = true;
    }
  }
  if (quantity && used) c.add_span(quantity.index, quantity.index + quantity[0].length);
}
