// The local message parser: chat text in, one AddressRecord per recipient and item out, offline.
//
//   text ─ normalize_text ─ split_chat_messages ─ without_sender_block, without_sender_address
//        └ per message: split_orders into recipient segments (one phone each)
//            └ per segment: remarks, items (extract_items), labelled fields, name, region
//                └ per item: one record, or one record per box with one-box-per-row on
//
// Each step works on what the step before left: items are blanked out before the name and the
// address are read, so "5斤苹果 3箱" never becomes part of a name or a detail address.

import {
  type AddressRecord,
  combined_detail,
  create_address_record,
  normalize_address_record,
} from "../records/address_record";
import { is_chatter, is_lone_count, strip_edge_chatter, without_repeated_address } from "./chat_chatter";
import {
  find_phones,
  find_sender_block,
  message_authors,
  normalize_text,
  sender_identity,
  split_chat_messages,
} from "./chat_text";
import type { PhoneHit } from "./chat_text";
import { type RegionResolution, resolve_region, strip_punctuation } from "./region_resolver";
import { extract_items, type OrderItem } from "./spec_extraction";
import { newId } from "../lib/ids";

export const NO_PHONE_MESSAGE = "没有找到有效的 11 位手机号";

/** The sender fields a parse needs from a sender profile. */
export interface SenderProfile {
  customerAlias: string;
  name: string;
  phone: string;
  province: string;
  city: string;
  district: string;
  township: string;
  detailAddress: string;
  address: string;
}

export interface ParseOptions {
  autoCompleteRegions?: boolean;
  oneBoxPerRow?: boolean;
}

export const EMPTY_SENDER: SenderProfile = {
  customerAlias: "", name: "", phone: "", province: "", city: "", district: "", township: "", detailAddress: "", address: "",
};

const LETTER_OR_IDEOGRAPH = "A-Za-z\\u4e00-\\u9fff·";

// ---------------------------------------------------------------------------------------------
// Segments

const LIST_MARKER = /^[ \t]*[0-9０-９]{1,3}[、.．][ \t]*/gm;

/** Cuts one message into recipient segments; each segment's first phone is its recipient's. */
export function split_orders(message: string): string[] {
  const markers = [...message.matchAll(LIST_MARKER)];
  if (markers.length >= 2) {
    const items = markers.map((m, k) => {
      const start = m.index + m[0].length;
      const end = k + 1 < markers.length ? markers[k + 1].index : message.length;
      return message.slice(start, end).trim();
    });
    if (items.every((item) => recipient_phones(item).length === 1)) return items;
  }
  const phones = recipient_phones(message);
  if (phones.length <= 1) return [message];
  const cuts = [0];
  for (let i = 0; i + 1 < phones.length; i++) {
    cuts.push(cut_between(message, cuts[cuts.length - 1], phones[i], phones[i + 1]));
  }
  cuts.push(message.length);
  const segments: string[] = [];
  for (let i = 0; i + 1 < cuts.length; i++) segments.push(message.slice(cuts[i], cuts[i + 1]).trim());
  return segments;
}

// Two numbers of one recipient (138…/139…) and a number written again (in a remark) are one order.
const SECOND_NUMBER_GAP = /^[ \t]*(?:[/／、]|或)[ \t]*$/;

/** The phone hits that start a recipient: a repeat or a second number after "/" starts none. */
export function recipient_phones(text: string): PhoneHit[] {
  const kept: PhoneHit[] = [];
  for (const hit of find_phones(text)) {
    const previous = kept[kept.length - 1];
    if (previous && SECOND_NUMBER_GAP.test(text.slice(previous.end, hit.start))) continue;
    if (kept.some((k) => k.phone === hit.phone)) continue;
    kept.push(hit);
  }
  return kept;
}

/** Blanks the recipient's further numbers (138…/139…, a repeat), keeping positions. */
function without_second_numbers(text: string): string {
  const hits = find_phones(text);
  let t = text;
  for (let i = 1; i < hits.length; i++) {
    const gap = text.slice(hits[i - 1].end, hits[i].start);
    const second = SECOND_NUMBER_GAP.test(gap) || hits.slice(0, i).some((h) => h.phone === hits[i].phone);
    if (!second) continue;
    const from = SECOND_NUMBER_GAP.test(gap) ? hits[i - 1].end : hits[i].start;
    t = t.slice(0, from) + " ".repeat(hits[i].end - from) + t.slice(hits[i].end);
  }
  return t;
}

const SHORT_NAME = new RegExp(`^[${LETTER_OR_IDEOGRAPH}]{2,8}$`);
const NAME_BEFORE_PHONE = new RegExp(`[\\s,，、]([${LETTER_OR_IDEOGRAPH}]{2,8})[\\s,，、:：]*$`);

const NAME_LABEL_LINE = /(?<=^|\n)[ \t]*(?:收货人|收件人|联系人|姓名|名字|[Nn]ame)[ \t]*[:：]/g;

const LEADING_COUNT = /^[ \t,，]*(?:[0-9０-９]{1,3}|[一二三四五六七八九十两]+)[ \t]*[箱件份盒包](?=$|[\s,，。；;])/;

// Where the text between two phones on one line is cut. When the first recipient's part of the
// line (from the line start or the previous cut) is a bare name before its phone ("张三 138…
// 北京市… 李四 139… 上海市…"), each recipient is written name first, so the cut goes before the
// second name; when an address comes first, the cut goes right after the first phone. Otherwise
// the second recipient's name and address are taken to be the 18 characters before its phone.
function cut_between(message: string, previousCut: number, first: PhoneHit, second: PhoneHit): number {
  const between = message.slice(first.end, second.start);
  // In labelled blocks the name label opens the next recipient, also when it comes before the phone.
  const labels = [...between.matchAll(NAME_LABEL_LINE)];
  if (labels.length > 0) return first.end + labels[labels.length - 1].index;
  const breakAt = Math.max(...["\n", "。", "；", ";"].map((c) => between.lastIndexOf(c)));
  if (breakAt >= 0) return first.end + breakAt + 1;
  const leadStart = Math.max(previousCut, message.lastIndexOf("\n", first.start) + 1);
  const lead = message.slice(leadStart, first.start).replace(/[\s,，、:：]/g, "");
  if (lead === "" || SHORT_NAME.test(lead)) {
    const name = NAME_BEFORE_PHONE.exec(between);
    if (name) return second.start - name[0].length + 1;
  } else {
    // The first recipient's count written after its phone stays with it.
    const count = LEADING_COUNT.exec(between);
    return first.end + (count ? count[0].length : 0);
  }
  return Math.max(first.end + 1, second.start - 18);
}

// ---------------------------------------------------------------------------------------------
// Remarks

// The colon makes the word a label: 说明书 or 留言板 inside a line are no remarks.
const REMARK_LINE = /(?:备注|留言|说明) *[:：] *([^\n]*)/g;
const BRACKETED = /【([^【】]*)】|\[([^[\]]*)\]|（([^（）]*)）|\(([^()]*)\)/g;
const REMARK_HINTS = ["备注", "送", "注意", "麻烦", "品质", "拨打", "分机", "面单", "不要", "请", "宿舍", "单位"];

const NAME_BEFORE_END = new RegExp(`(?:^|[\\s,，;；])([${LETTER_OR_IDEOGRAPH}]{2,4})[\\s,，:：]*$`);

// The part of a remark line's value that is an order: from the name before the first phone, or
// from the phone; "" when the value holds no phone.
function order_after_remark(value: string): string {
  const phone = find_phones(value)[0];
  if (!phone) return "";
  const before = value.slice(0, phone.start);
  const name = NAME_BEFORE_END.exec(before);
  const start = name ? name.index + name[0].indexOf(name[1]) : phone.start;
  return value.slice(start);
}

/** Takes remark lines and remark-like brackets out of a text. */
export function extract_remarks(text: string): { rest: string; remark: string } {
  const values: string[] = [];
  let firstPhone: number | undefined;
  let rest = text.replace(REMARK_LINE, (_whole, value: string, at: number) => {
    // A remark written before the order on its line ends at the recipient's name or phone; after
    // the recipient's phone, a number in the remark is part of the remark.
    firstPhone ??= find_phones(text)[0]?.start ?? text.length;
    const kept = at < firstPhone ? order_after_remark(value) : "";
    const remark =
      kept === "" ? value.trim() : value.slice(0, value.length - kept.length).replace(/[\s,，;；、]+$/, "");
    if (remark !== "") values.push(remark);
    return kept === "" ? " " : ` ${kept}`;
  });
  rest = rest.replace(BRACKETED, (whole, a?: string, b?: string, c?: string, d?: string) => {
    const content = a ?? b ?? c ?? d ?? "";
    if (!REMARK_HINTS.some((w) => content.includes(w))) return whole;
    if (content.trim() !== "") values.push(content.trim());
    return " ";
  });
  return { rest, remark: join_distinct(values) };
}

function join_distinct(values: string[]): string {
  return [...new Set(values.filter((v) => v !== ""))].join("；");
}

// ---------------------------------------------------------------------------------------------
// Recipient name

// Buyers also label fields 姓名, 联系电话 or 收货地址; those words are labels, never names.
const NAME_LABELS = [
  "收货人", "收件人", "联系人", "姓名", "名字", "联系电话", "联系方式", "手机号码", "手机号", "手机", "电话号码", "电话",
  "收货地址", "收件地址", "详细地址", "所在地区", "地址",
];
const NAME_LABEL_PATTERN = new RegExp(`(?:${NAME_LABELS.join("|")})[:：]?`, "g");
// A Latin name keeps the spaces between its words (Name: Tom Li).
const LABELLED_NAME = new RegExp(
  `(?:收货人|收件人|联系人|姓名|名字|[Nn]ame|NAME) *[:：] *([A-Za-z]+(?: [A-Za-z]+)*(?![\\u4e00-\\u9fff])|[${LETTER_OR_IDEOGRAPH}]{1,12})`,
);
const QUANTITY_BEFORE = /(?:[0-9０-９]+|[零〇一二三四五六七八九十百两半]+)[箱件包盒袋份瓶罐饼]/g;
const NAME_RUN = new RegExp(`[${LETTER_OR_IDEOGRAPH}]+`, "g");
const AFTER_NAME_FORBIDDEN = ["省", "市", "区", "县", "街", "镇", "乡", "村", "路", "道", "号", "楼", "室", "小区", "园区"];
const GLUED_NAME = new RegExp(
  `(?:大道|公路|路|街|巷|弄|号|栋|幢|楼|室|单元|村|组|小区|园区|广场) *([${LETTER_OR_IDEOGRAPH}]{2,8})\\s*$`,
);
const GLUED_FORBIDDEN = ["路", "街", "道", "区", "村", "楼", "室", "中心"];
const RUN_ENDINGS = [
  "省", "市", "区", "县", "街道", "镇", "乡", "村", "小区", "路", "号", "楼", "单元", "中心", "大厦", "广场", "园区",
  "公司", "学校", "医院",
];
// Totals and lead-in phrases stand where names stand but never are one.
const LABEL_WORDS = new Set([
  ...NAME_LABELS, "合计", "总计", "共计", "一共", "总共", "以下", "如下", "地址如下", "信息如下", "下单", "发货",
  "Name", "Tel", "Add", "Phone", "Mobile", "Address",
]);

// A road, a building, a spec's package word or chat stands where names stand but is none.
const NOT_A_NAME = /[路街巷弄号栋幢楼室]|[东西南北中]段$|小区|园区|大厦|广场|(?:装|礼盒|礼包|套装|斤|公斤)$/;

function can_be_name(run: string): boolean {
  return !NOT_A_NAME.test(run) && !is_chatter(run) && !is_lone_count(run);
}

/** The labelled name (收件人：张三), or "". */
export function labelled_name(text: string): string {
  return LABELLED_NAME.exec(text)?.[1] ?? "";
}

function name_runs(text: string): string[] {
  const runs: string[] = [];
  for (const m of text.matchAll(NAME_RUN)) {
    const chars = [...m[0]];
    for (let i = 0; i < chars.length; i += 8) {
      const piece = chars.slice(i, i + 8).join("");
      if ([...piece].length < 2 || LABEL_WORDS.has(piece)) continue;
      if (RUN_ENDINGS.some((e) => piece.endsWith(e)) || !can_be_name(piece)) continue;
      runs.push(piece);
    }
  }
  return runs;
}

/** Guesses the recipient's name from the text around the phone; "" when nothing fits. */
export function guess_recipient_name(
  text: string,
  phoneRaw: string,
  resolution?: Pick<RegionResolution, "matchedRegionTexts">,
): string {
  const labelled = labelled_name(text);
  if (labelled !== "") return labelled;

  const at = phoneRaw === "" ? -1 : text.indexOf(phoneRaw);
  let before = at < 0 ? text.slice(-48) : text.slice(Math.max(0, at - 48), at);
  let after = at < 0 ? "" : text.slice(at + phoneRaw.length, at + phoneRaw.length + 32);
  for (const region of resolution?.matchedRegionTexts ?? []) {
    if (region === "") continue;
    before = before.split(region).join(" ");
    after = after.split(region).join(" ");
  }
  before = before.replace(NAME_LABEL_PATTERN, " ").replace(QUANTITY_BEFORE, " ");
  after = after.replace(NAME_LABEL_PATTERN, " ");

  const afterCut = after.replace(/(?:备注|留言|说明)[\s\S]*$/, "").replace(/[箱件][0-9０-９][\s\S]*$/, "");
  // Only separators and punctuation may stand around the name: "5单元" is a unit, not a name.
  // "·" belongs to names such as 买买提·艾力.
  const afterWords = afterCut.split(/(?:(?!·)[\s\p{P}])+/u).filter((w) => w !== "");
  if (afterWords.length === 1 && SHORT_NAME.test(afterWords[0])) {
    const run = afterWords[0];
    if (!LABEL_WORDS.has(run) && !AFTER_NAME_FORBIDDEN.some((w) => run.includes(w)) && can_be_name(run)) {
      return without_directive(run);
    }
  }

  const glued = GLUED_NAME.exec(before);
  if (glued && !GLUED_FORBIDDEN.some((w) => glued[1].includes(w)) && can_be_name(glued[1])) {
    return without_directive(glued[1]);
  }

  const beforeRuns = name_runs(before);
  const name = beforeRuns.length > 0 ? beforeRuns[beforeRuns.length - 1] : (name_runs(after)[0] ?? "");
  return without_directive(name.replace(/(?:收货|收件|收)$/, ""));
}

// A directive glued before the name (收张三, 寄给李四) is no part of it.
const DIRECTIVE_BEFORE_NAME = /^(?:收|寄给|发给|寄|发)(?=[\u4e00-\u9fff·]{2,3}$)/;

function without_directive(name: string): string {
  return DIRECTIVE_BEFORE_NAME.test(name) ? name.replace(DIRECTIVE_BEFORE_NAME, "") : name;
}

// ---------------------------------------------------------------------------------------------
// Chat noise

const NOISE_EDGE = "[\\s,，。！!~～、]";
// Each pattern finds text that is part of the chat, not of the order; it is blanked out.
const CHAT_NOISE: RegExp[] = [
  // Greetings and thanks as words of their own.
  new RegExp(
    `(?<=^|${NOISE_EDGE})(?:你好呀|你好|您好|哈喽|在吗|在不在|早上好|上午好|下午好|晚上好|老板娘|老板好|老板|亲爱的|亲|辛苦了|辛苦|谢谢你|谢谢您|谢谢|多谢|感谢|麻烦了|麻烦你了|麻烦您了|拜托了)+(?=$|${NOISE_EDGE})`,
    "g",
  ),
  // A chat header line: a display name and a time, or a date and a time alone.
  /^[ \t]*(?:[^\d\n:：]{1,20}[ \t]+)?(?:\d{4}[-/年.]\d{1,2}[-/月.]\d{1,2}日?[ \t]*)?(?:(?:上午|下午|晚上|中午|凌晨)[ \t]*)?\d{1,2}:\d{2}(?::\d{2})?[ \t]*$/gm,
  // Chat stamps ([6月2日 10:15], [10:15]) and emoji codes ([抱拳], [微笑]).
  /\[(?:\d{4}[-/年.])?(?:\d{1,2}[-/月.]\d{1,2}日?[ \t]*)?(?:(?:上午|下午|晚上|中午|凌晨)[ \t]*)?\d{1,2}:\d{2}(?::\d{2})?\]/g,
  /\[(?![^\]]*[路街巷弄号栋幢楼室门院区村镇])[\u4e00-\u9fff]{1,4}\]/g,
  // A stamp of date and time inside a line (2024/06/02 10:15, 6月2日 10:15), and 收 in brackets.
  /(?<=^|\s)(?:\d{4}[-/年.])?\d{1,2}[-/月.]\d{1,2}日?[ \t]+\d{1,2}:\d{2}(?::\d{2})?(?=\s|$)/g,
  /[（(](?:收|收件|收货)[）)]/g,
  // Order numbers and zip codes, labelled, and a zip code standing alone.
  /(?:订单编号|订单号|单号|邮政编码|邮编)[ \t]*[:：]?[ \t]*[A-Za-z0-9-]{4,}/g,
  /(?<=^|[\s,，])[0-8]\d{5}(?=$|[\s,，])/g,
  // List markers: ①, 1) at a line start, 第一单.
  /[\u2460-\u2473]/g,
  /^[ \t]*\d{1,3}[)）][ \t]*/gm,
  /^[ \t]*第[0-9一二三四五六七八九十两]+[单个][:：,，、]?/gm,
  // A lead-in line: 3单：, 共两单, 以下3单.
  /^[ \t]*(?:共|以下|一共)?[0-9一二三四五六七八九十两]+单[:：,，]?[ \t]*$/gm,
  /^[ \t]*(?:以下|下面)是?(?:地址|几单|订单|收货信息|信息)?(?:如下)?[:：]?[ \t]*$/gm,
  // Label words that only announce what follows.
  /【(?:地址|收件人|收货人|电话|手机|联系方式|姓名|收件信息|收货信息)】/g,
  /省市区[ \t]*[:：]/g,
  /(?:收件人|收货人|收件|收货|寄件人|寄件)信息[ \t]*[:：]?/g,
  /(?<![A-Za-z])(?:Name|Tel|Phone|Mobile|Add|Address)[ \t]*[:：]/gi,
];

// Every noise pattern needs one of these; most orders hold none and skip the patterns.
// A zip code is six digits on their own: the digits inside a phone hint at nothing.
const NOISE_HINT =
  /[你您哈在早上下晚老亲辛谢多感麻拜订邮\u2460-\u2473)）单【:：[]|(?<![0-9])[0-8]\d{5}(?![0-9])|省市区|信息/;

/** Blanks greetings, chat headers, order numbers, list markers and bare labels, keeping positions. */
export function strip_chat_noise(text: string): string {
  if (!NOISE_HINT.test(text)) return text;
  let t = text;
  for (const pattern of CHAT_NOISE) t = t.replace(pattern, (noise) => " ".repeat(noise.length));
  return t;
}

// ---------------------------------------------------------------------------------------------
// Detail address

const LEADING_ADDRESS_LABEL = /^(?:(?:收货地址|详细地址|所在地区)[\s:：]*|(?:地区|地址)(?=[\s:：])[\s:：]*)/;
const EMPTY_BRACKETS = /（ *）|\( *\)|【 *】|\[ *\]/g;
const WEIGHT_OF_SPEC = /(?:[0-9０-９]|[零〇一二三四五六七八九十百两半])(?:斤|kg|KG|粒)/;

function strip_leading_labels(text: string): string {
  let t = text;
  for (let i = 0; i < 4; i++) {
    const m = LEADING_ADDRESS_LABEL.exec(t);
    if (!m || m[0].length >= t.length) break;
    t = t.slice(m[0].length);
  }
  return t;
}

// Blanks the items of a text when they are the order's own (a weight, or the spec itself).
function without_spec_items(text: string, specName: string): string {
  const { items, rest } = extract_items(text);
  if (items.length === 0) return text;
  const own = items.every(
    (item) => WEIGHT_OF_SPEC.test(item.spec) || item.spec.includes(specName) || specName.includes(item.spec),
  );
  return own ? rest : text;
}

export interface DetailContext {
  province: string;
  city: string;
  district: string;
  specName: string;
}

/** The detail address of a record: labels, the item and region names removed, punctuation tidied. */
export function clean_detail_address(text: string, context: DetailContext): string {
  let t = strip_leading_labels(text);
  t = strip_leading_labels(strip_punctuation(t));
  if (t === "") return "";
  if (context.specName !== "") {
    t = t.split(context.specName).join(" ");
    t = without_spec_items(t, context.specName);
  }
  for (let i = 0; i < 3; i++) t = t.replace(EMPTY_BRACKETS, " ");
  for (const name of [context.province, context.city, context.district]) {
    if ([...name].length >= 3 && name !== "其他区") t = t.split(name).join("");
  }
  t = t.replace(/[ \t]+/g, " ").replace(EMPTY_BRACKETS, "");
  return strip_punctuation(t);
}

// ---------------------------------------------------------------------------------------------
// Confidence

type ConfidenceRegion = Pick<RegionResolution, "regionStatus" | "province" | "city" | "district" | "detail">;

/** How sure the local parser is of a record, as two decimals between "0.35" and "0.95". */
export function local_confidence(name: string, region: ConfidenceRegion, hasItems: boolean): string {
  // Hundredths keep the arithmetic exact: 0.95 - 0.15 is 0.80, not 0.7999….
  let value = 95;
  const ambiguous = region.regionStatus === "ambiguous";
  if (name.trim() === "") value -= 15;
  if (ambiguous) value -= 35;
  else if (region.regionStatus === "unknown") value -= 18;
  else if (region.regionStatus === "partial") value -= 8;
  if (region.province === "" && !ambiguous) value -= 6;
  if (region.city === "" && region.district === "" && !ambiguous) value -= 4;
  if (region.detail.trim() === "") value -= 12;
  if (!hasItems) value -= 8;
  return (Math.max(35, value) / 100).toFixed(2);
}

// ---------------------------------------------------------------------------------------------
// Sender

/** The sender of a parse: the text's sender block where it names one, else the default sender. */
export function sender_from_text(text: string, defaultSender: SenderProfile = EMPTY_SENDER): SenderProfile {
  const identity = sender_identity(text);
  return {
    customerAlias: defaultSender.customerAlias ?? "",
    name: identity.name !== "" ? identity.name : defaultSender.name,
    phone: identity.phone !== "" ? identity.phone : defaultSender.phone,
    province: defaultSender.province,
    city: defaultSender.city,
    district: defaultSender.district,
    township: "",
    detailAddress: combined_detail(defaultSender.township, defaultSender.detailAddress),
    address: defaultSender.address,
  };
}

function sender_fields(sender: SenderProfile): Partial<AddressRecord> {
  const joined = [sender.province, sender.city, sender.district, sender.township, sender.detailAddress].join("");
  return {
    sender_customer_alias: sender.customerAlias,
    sender_name: sender.name,
    sender_phone: sender.phone,
    sender_province: sender.province,
    sender_city: sender.city,
    sender_district: sender.district,
    sender_township: "",
    sender_detail_address: sender.detailAddress,
    sender_address: joined !== "" ? joined : sender.address,
  };
}

// ---------------------------------------------------------------------------------------------
// The parse

const PHONE_AND_NAME_LABELS =
  /(?:收货人|收件人|联系人|姓名|名字|联系电话|联系方式|手机号码|手机号|手机|电话号码|电话)[:：]?/g;
const CONTACT_LABELS =
  /(?:收货人|收件人|联系人|姓名|名字|联系电话|联系方式|手机号码|手机号|手机|电话号码|电话|座机|固话)[:：]?/g;
const LABELLED_REGION = /(?:所在地区|地区) *[:：] *([^\n。；;]*)/;
const LABELLED_ADDRESS = /(?:详细地址|收货地址|地址|(?<![A-Za-z])(?:Add|Address)) *[:：] *([^\n]*)/;
const LIST_BULLET = /^[ \t]*(?:[-–—•●](?: *\[[ xX✓✔]*\])?|[0-9０-９]{1,3}[、.．])[ \t]*/gm;
const CLOSING_TOTAL =
  /\n[ \t]*(?:合计|共计|总计|一共|总共|共)[ \t]*[:：]?[ \t]*(?:[0-9０-９]+|[零〇一二三四五六七八九十百两]+)[ \t]*[箱件份盒包][ \t。.]*$/;
const TOTAL_BOXES = /合计 *(?:[0-9０-９]+|[零〇一二三四五六七八九十百两半]+) *箱/g;

const COUNTRY_PREFIX = /(?:\+?86|[(（]\+?86[)）])[ -]*$/;

// Removes the first occurrence of the phone's raw text and a country prefix written before it.
function remove_phone(text: string, raw: string): string {
  const at = raw === "" ? -1 : text.indexOf(raw);
  if (at < 0) return text;
  const prefix = COUNTRY_PREFIX.exec(text.slice(0, at));
  const from = prefix ? at - prefix[0].length : at;
  return text.slice(0, from) + text.slice(at + raw.length);
}

function remove_first(text: string, part: string): string {
  if (part === "") return text;
  const at = text.indexOf(part);
  return at < 0 ? text : text.slice(0, at) + text.slice(at + part.length);
}

function item_count(item: OrderItem): number {
  const n = Math.round(item.qty);
  return Number.isFinite(n) ? Math.max(1, n) : 1;
}

/** Region lines around a labelled address: lines that name at least two levels themselves. */
function region_lines(rest: string, address: string, phoneRaw: string, options: ParseOptions): string[] {
  const text = remove_phone(address === "" ? rest : rest.split(address).join(" "), phoneRaw);
  return text
    .split("\n")
    .map((line) => line.replace(CONTACT_LABELS, "").trim())
    .filter((line) => {
      if (line === "") return false;
      const r = resolve_region(line, { autoCompleteRegions: options.autoCompleteRegions ?? true });
      if (r.province === "") return false;
      const inferred = new Set(r.inferredFields);
      const written = (["province", "city", "district"] as const).filter((f) => r[f] !== "" && !inferred.has(f));
      return written.length >= 2;
    });
}

const LEVEL_SUFFIX = /^[州县区市省旗盟]/;

/**
 * The detail without what the region names left at its start: the suffix of a name written
 * short and matched without it (the 州 of 恩施州, the 县 of 陵水县), and the region's names
 * written a second time (杭州 after 杭州市).
 */
function without_region_leftovers(detail: string, original: string, region: RegionResolution): string {
  const names = [region.province, region.city, region.district].filter((n) => n !== "" && n !== "其他区");
  const matched = region.matchedRegionTexts ?? [];
  let t = detail;
  for (let i = 0; i < 4; i++) {
    const suffix = LEVEL_SUFFIX.exec(t)?.[0];
    if (suffix !== undefined && matched.some((m) => original.includes(m + suffix)) && t.length > 1) {
      t = t.slice(1).trimStart();
      continue;
    }
    const token = /^(\S+)\s+/.exec(t);
    if (token && [...token[1]].length >= 2 && names.some((n) => n.startsWith(token[1]))) {
      t = t.slice(token[0].length);
      continue;
    }
    break;
  }
  return t;
}

// Field labels as buyers write them: in brackets (【收货地址】), or as a word of their own before
// the value (收件人 张三, 数量2). Each is written as the label with a colon, the form the field
// readers know, so the label names the field that follows and itself goes to none.
const FIELD_LABEL =
  "收货人|收件人|联系人|姓名|名字|联系电话|手机号码|手机号|手机|电话|收货地址|收件地址|详细地址|所在地区|地址|商品|品名|货品|产品|物品|规格|数量";
const BRACKETED_LABEL = new RegExp(`[【\\[](${FIELD_LABEL})[】\\]][ \t]*[:：]?[ \t]*`, "g");
const SPACED_LABEL = new RegExp(`(?<=^|[\\s,，;；])(${FIELD_LABEL})[ \t]+(?=[^\\s:：])`, "g");
const GLUED_QUANTITY_LABEL = /数量(?=[0-9０-９一二三四五六七八九十两])/g;
const LABEL_HINT = new RegExp(FIELD_LABEL);
const LABEL_CHAR = /[收联姓名电手详所地商品货产物规数]/;

function with_colon_labels(text: string): string {
  if (!LABEL_CHAR.test(text) || !LABEL_HINT.test(text)) return text;
  let t = /[【[]/.test(text) ? text.replace(BRACKETED_LABEL, " $1：") : text;
  t = t.replace(SPACED_LABEL, "$1：");
  return t.includes("数量") ? t.replace(GLUED_QUANTITY_LABEL, "数量：") : t;
}

// The labelled address ends where the next labelled field of the line begins (规格：…, 电话：…);
// a remark stays with it.
const NEXT_FIELD_LABEL =
  /[ \t]*(?:收货人|收件人|联系人|姓名|名字|联系电话|手机号码|手机号|手机|电话|商品|品名|货品|产品|物品|规格|数量)[ \t]*[:：][\s\S]*$/;

const COLON_NOT_IN_TIME = /(?<![0-9])[:：]|[:：](?![0-9])/g;
const QUOTE_MARKS = /[「」『』“”"]/g;
const HAS_QUOTE_MARK = /[「」『』“”"]/;
// A verb glued before the region (寄到四川省…) is left at the start of the detail.
const GLUED_VERB_START = /^[麻请帮寄发送收]/;
const GLUED_VERB = /^(?:麻烦|请|帮忙|帮我)*(?:寄到|发到|寄往|发往|送到|寄给|发给|收到|寄|发)/;

// Chat at the edges of the detail goes, and an address the paste wrote twice (a quoted copy with
// the name again) is kept once.
function tidy_detail(detail: string, name: string): string {
  if (detail === "") return detail;
  let t = detail;
  if (HAS_QUOTE_MARK.test(t)) t = t.replace(QUOTE_MARKS, " ").replace(/\s+/g, " ").trim();
  if (name !== "" && t.includes(name)) {
    t = t.split(" ").filter((word) => word !== name).join(" ");
  }
  return without_repeated_address(strip_edge_chatter(t));
}

function without_glued_verb(detail: string, original: string, region: RegionResolution): string {
  if (!GLUED_VERB_START.test(original)) return detail;
  const verb = GLUED_VERB.exec(original)?.[0];
  if (verb === undefined || !detail.startsWith(verb)) return detail;
  const glued = (region.matchedRegionTexts ?? []).some((m) => original.startsWith(verb + m));
  return glued ? detail.slice(verb.length).trimStart() : detail;
}

interface Segment {
  text: string;
  /** The phone hits of text. */
  phones: PhoneHit[];
  sourceText: string;
  messageRemark: string;
  messageItems: OrderItem[];
}

function parse_segment(segment: Segment, sender: SenderProfile, options: ParseOptions): AddressRecord[] {
  const autoComplete = options.autoCompleteRegions ?? true;
  const oneBoxPerRow = options.oneBoxPerRow !== false;
  const text = with_colon_labels(segment.text);
  const hits = text === segment.text ? segment.phones : find_phones(text);
  const hit = hits[0];
  const labelledName = labelled_name(text);
  const remarks = extract_remarks(text);
  const extracted = extract_items(remarks.rest.replace(LIST_BULLET, ""));
  const foundItems = extracted.items.length > 0 ? extracted.items : segment.messageItems;
  const quiet = strip_chat_noise(extracted.rest);
  const rest = hits.length > 1 ? without_second_numbers(quiet) : quiet;

  // Both labels need a colon; a segment without one is spared the noise patterns here.
  const withoutNoise = /[:：]/.test(text) ? strip_chat_noise(text) : text;
  const labelledRegion = LABELLED_REGION.exec(withoutNoise)?.[1]?.trim() ?? "";
  const labelledAddress = (LABELLED_ADDRESS.exec(withoutNoise)?.[1] ?? "").replace(NEXT_FIELD_LABEL, "").trim();
  let labelledText = "";
  if (labelledRegion !== "") {
    labelledText = `${labelledRegion} ${labelledAddress}`.trim();
  } else if (labelledAddress !== "") {
    labelledText = region_lines(rest, labelledAddress, hit.raw, options).join("") + labelledAddress;
  }

  let candidate = "";
  if (labelledText !== "") {
    const spec = foundItems[0]?.spec ?? "";
    candidate = spec === "" ? labelledText : without_spec_items(labelledText.split(spec).join(" "), spec).trim();
  }
  if (candidate === "") {
    candidate = remove_phone(rest, hit.raw)
      .replace(PHONE_AND_NAME_LABELS, " ")
      .replace(EMPTY_BRACKETS, " ")
      .replace(TOTAL_BOXES, " ")
      .replace(/\s+/g, " ")
      .trim();
  }

  const firstResolution = resolve_region(remove_first(candidate, labelledName), { autoCompleteRegions: autoComplete });
  const name = labelledName !== "" ? labelledName : guess_recipient_name(rest, hit.raw, firstResolution);

  let original: string;
  if (labelledText !== "") {
    original = remove_phone(labelledText, hit.raw).replace(CONTACT_LABELS, " ");
  } else {
    original = remove_first(remove_phone(candidate, hit.raw), name)
      .replace(CONTACT_LABELS, " ")
      .trim()
      .replace(/^(?:收货|收件|收(?!到))/, "");
  }
  // Emoji decorate chat messages but are no part of an address; a colon after chat (寄到：) parts
  // it from the address as a space does.
  original = original.replace(/[\p{Extended_Pictographic}\u{FE0F}\u{200D}]/gu, " ");
  original = normalize_text(/[:：]/.test(original) ? original.replace(COLON_NOT_IN_TIME, " ") : original);

  const region = resolve_region(original, { autoCompleteRegions: autoComplete });
  region.detail = without_glued_verb(without_region_leftovers(region.detail, original, region), original, region);
  region.detail = tidy_detail(region.detail, name);
  const remark = join_distinct([...segment.messageRemark.split("；"), ...remarks.remark.split("；")]);
  const items: OrderItem[] =
    foundItems.length > 0 ? foundItems : [{ spec: "", qty: 1, unit: "箱", explicitQuantity: false }];
  const confidence = local_confidence(name, region, foundItems.length > 0);
  const groupId = newId();

  const records: AddressRecord[] = [];
  for (const item of items) {
    const count = item_count(item);
    const rows = oneBoxPerRow ? count : 1;
    const cleaned = clean_detail_address(region.detail, {
      province: region.province,
      city: region.city,
      district: region.district,
      specName: item.spec,
    });
    // region.detail is tidy already; only what the clean-up changed is read again.
    const detail = cleaned === region.detail ? cleaned : tidy_detail(cleaned, name);
    for (let row = 0; row < rows; row++) {
      const record = create_address_record({
        id: newId(),
        recognition_source: "local",
        source_group_id: groupId,
        source_text: segment.sourceText,
        original_address: original,
        recipient_name: name,
        phone: hit.phone,
        province: region.province,
        city: region.city,
        district: region.district,
        province_code: region.provinceCode,
        city_code: region.cityCode,
        district_code: region.districtCode,
        region_status: region.regionStatus,
        inferred_fields: [...region.inferredFields],
        region_candidates: [...(region.candidates ?? [])],
        admin_division_version: region.adminDivisionVersion,
        detail_address: detail,
        spec_name: item.spec,
        quantity: oneBoxPerRow ? "1" : String(count),
        remark,
        confidence,
        ...sender_fields(sender),
      });
      if (oneBoxPerRow) record.quantity_locked = true;
      records.push(normalize_address_record(record));
    }
  }
  return records;
}

/**
 * The sender of each message of a text, in the order of split_chat_messages (one entry for a
 * text without chat headers, holding the whole text). A sender line is the sender of the message
 * that holds it and of the following messages of the same author; other messages keep the
 * default sender, so one customer's sender is never written onto another customer's orders.
 */
export function message_senders(
  text: string,
  defaultSender: SenderProfile = EMPTY_SENDER,
): { sourceText: string; sender: SenderProfile }[] {
  const normalized = normalize_text(text);
  return senders_of_messages(normalized, split_chat_messages(normalized), defaultSender);
}

function senders_of_messages(
  normalized: string,
  split: ReturnType<typeof split_chat_messages>,
  defaultSender: SenderProfile,
): { sourceText: string; sender: SenderProfile }[] {
  if (split.messages.length === 0) return [{ sourceText: normalized, sender: sender_from_text(normalized, defaultSender) }];
  const fallback = sender_from_text("", defaultSender);
  const authors = message_authors(normalized);
  const byAuthor = new Map<string, SenderProfile>();
  return split.messages.map((m, k) => {
    const author = authors[k] ?? "";
    if (find_sender_block(m.parseText)) byAuthor.set(author, sender_from_text(m.parseText, defaultSender));
    return { sourceText: m.sourceText, sender: byAuthor.get(author) ?? fallback };
  });
}

// The shop's own address (发货地址：…, 发货地 江西赣州, 从赣州发出) names where the parcel leaves
// from; it is no part of any recipient.
const SENDER_ADDRESS_LINE = /(?:发货地址|发货地|寄件地址|发件地址|寄件人地址|发件人地址|退货地址)[ \t]*[:：]?[^\n]*/g;
// 从化 is a district, not "from".
const SHIPPED_FROM = /(?<=^|[\s,，。；;])从(?!化)[^\s,，。；;]{2,20}?(?:发出|发货|寄出)/g;

// The sender block, and the sender's address written after it on the same line
// (发货人：老王 139… 江西省赣州市…).
function without_sender_block(text: string): string {
  const block = find_sender_block(text);
  if (!block) return text;
  const lineEnd = text.indexOf("\n", block.end);
  const end = lineEnd < 0 ? text.length : lineEnd;
  const tail = text.slice(block.end, end);
  const sameLine = !text.slice(block.start, block.end).includes("\n");
  const cut = sameLine && block.end > block.start && find_phones(tail).length === 0 && /\S/.test(tail) ? end : block.end;
  return `${text.slice(0, block.start)} ${text.slice(cut)}`;
}

function without_sender_address(text: string): string {
  let t = /发货地|件地址|件人地址|退货地址/.test(text) ? text.replace(SENDER_ADDRESS_LINE, " ") : text;
  if (t.includes("从")) t = t.replace(SHIPPED_FROM, " ");
  return t;
}

// A later block that names a selling shop beside its own phone (老林茶叶店 139…), or that holds
// the sender's own phone, is the seller's contact, not one more recipient. A shop that buys
// (便利店, 超市) stays a recipient.
const SHOP_NAME = /(?:茶叶店|水果店|特产店|旗舰店|专卖店|小店|店铺|商行|果园|农场|工作室|合作社|茶庄|茶行|基地)$/;
const SHOP_HINT = /店|商行|果园|农场|工作室|合作社|茶庄|茶行|基地/;

function is_shop_block(text: string, sender: SenderProfile): boolean {
  const shopWord = SHOP_HINT.test(text);
  if ((!shopWord && sender.phone === "") || labelled_name(text) !== "") return false;
  const hit = find_phones(text)[0];
  if (sender.phone !== "" && hit.phone === sender.phone.replace(/[^0-9]/g, "")) return true;
  return shopWord && SHOP_NAME.test(guess_recipient_name(text, hit.raw));
}

/**
 * Parses chat text into records, one per recipient and item (one per box with one box per row).
 * Throws NO_PHONE_MESSAGE when no message holds a mobile number.
 */
export function parse_order_text(
  text: string,
  defaultSender: SenderProfile = EMPTY_SENDER,
  options: ParseOptions = {},
): AddressRecord[] {
  const normalized = normalize_text(text);
  if (normalized === "") return [];
  const split = split_chat_messages(normalized);
  const senders = senders_of_messages(normalized, split, defaultSender);
  const hasHeaders = split.messages.length > 0;
  const messages = (
    hasHeaders
      ? split.messages.map((m) => ({ sourceText: m.sourceText, parseText: without_sender_block(m.parseText) }))
      : [normalized].map((t) => without_sender_block(t)).map((t) => ({ sourceText: t, parseText: t }))
  ).map((m) => ({ ...m, parseText: without_sender_address(m.parseText) }));
  const messagePhones = messages.map((m) => find_phones(m.parseText));
  if (!messagePhones.some((hits) => hits.length > 0)) throw new Error(NO_PHONE_MESSAGE);

  const records: AddressRecord[] = [];
  for (const [index, message] of messages.entries()) {
    const sender = senders[index].sender;
    const phones = messagePhones[index];
    if (phones.length === 0) continue;
    const head = extract_remarks(message.parseText.slice(0, phones[0].start));
    const messageItems = extract_items(head.rest).items;
    const orders = split_orders(message.parseText);
    // A total on the last line of several orders counts them all, not the last one.
    if (orders.length > 1) orders[orders.length - 1] = orders[orders.length - 1].replace(CLOSING_TOTAL, "");
    for (const [k, text] of orders.entries()) {
      const segmentPhones = text === message.parseText ? phones : find_phones(text);
      if (segmentPhones.length === 0) continue;
      if (k > 0 && is_shop_block(text, sender)) continue;
      const segment = {
        text,
        phones: segmentPhones,
        sourceText: hasHeaders ? message.sourceText : text,
        messageRemark: head.remark,
        messageItems,
      };
      records.push(...parse_segment(segment, sender, options));
    }
  }
  return records;
}
