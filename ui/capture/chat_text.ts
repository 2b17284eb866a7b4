// Chat text before recognition: normalisation, mobile numbers, transcript messages and the
// sender's own contact block.
//
// A pasted transcript looks like
//
//   小王                  <- display name (message header)
//   昨天 下午 3:15         <- time line
//   张三 13800138000 …    <- the message itself
//
// Only a name line directly followed by a time line starts a message; a bare "12:30" is no
// time line, because sellers write delivery times into messages.

export interface PhoneHit {
  raw: string;
  phone: string;
  start: number;
  end: number;
}

export interface ChatMessage {
  sourceText: string;
  parseText: string;
}

export interface SplitMessages {
  sourceText: string;
  parseText: string;
  messages: ChatMessage[];
}

export interface SenderIdentity {
  name: string;
  phone: string;
}

export interface SenderBlock {
  identity: SenderIdentity;
  start: number;
  end: number;
}

/**
 * Line breaks to "\n", every kind of space (no-break, U+3000 …) to " ", runs of spaces and tabs
 * to one space, at most one blank line in a row; trimmed.
 */
export function normalize_text(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .replace(/[\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]/g, " ")
    .replace(/[ \t]+/g, " ")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

// Digits may be split by one space or hyphen each (138 0013 8000, 138-0013-8000), never by a
// line feed, so a number ending one line and a number starting the next are not joined.
const PHONE_PATTERN = /[1１][3-9３-９](?:[ \t\u00a0\u3000-]?[0-9０-９]){9}/g;
const MOBILE = /1[3-9][0-9]{9}/;

function fold_digits(text: string): string {
  return text.replace(/[０-９]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xff10 + 0x30));
}

/** The 11-digit mainland mobile number in a text (any separators, full-width digits), or "". */
export function normalize_phone(text: string): string {
  const digits = fold_digits(text).replace(/[^0-9]/g, "");
  return MOBILE.exec(digits)?.[0] ?? "";
}

/** Every mobile number of a text, in order. */
export function find_phones(text: string): PhoneHit[] {
  const hits: PhoneHit[] = [];
  for (const m of text.matchAll(PHONE_PATTERN)) {
    const phone = normalize_phone(m[0]);
    if (phone === "") continue;
    hits.push({ raw: m[0], phone, start: m.index, end: m.index + m[0].length });
  }
  return hits;
}

const TIME = "(?:[01]?[0-9]|2[0-3]):[0-5][0-9]";
const PERIOD = "(?:上午|下午|晚上|中午|凌晨)";
const MONTH = "(?:0?[1-9]|1[0-2])";
const DAY = "(?:0?[1-9]|[12][0-9]|3[01])";
const DATE = `[0-9]{4}(?:年${MONTH}月${DAY}日|-${MONTH}-${DAY}|/${MONTH}/${DAY})`;
const WEEKDAY = "(?:今天|昨天|前天|星期[一二三四五六日天]|周[一二三四五六日天])";
const TIME_LINE = new RegExp(
  `^(?:(?:${DATE}|${WEEKDAY}) ?(?:${PERIOD} ?)?${TIME}|${PERIOD} ?${TIME})$`,
);
const LONE_MOBILE = /(?<![0-9])1[3-9][0-9]{9}(?![0-9])/;

export function is_time_line(line: string): boolean {
  return TIME_LINE.test(line.trim().replace(/[ \t]+/g, " "));
}

function is_name_line(line: string): boolean {
  const t = line.trim();
  return t !== "" && [...t].length <= 80 && !is_time_line(t) && !LONE_MOBILE.test(t);
}

// The line numbers of the message headers (a name line directly followed by a time line).
function header_lines(lines: string[]): number[] {
  const headers: number[] = [];
  for (let i = 0; i + 1 < lines.length; i++) {
    if (is_name_line(lines[i]) && is_time_line(lines[i + 1])) {
      headers.push(i);
      i++;
    }
  }
  return headers;
}

/** The display name of each message's header, in the order of split_chat_messages. */
export function message_authors(text: string): string[] {
  const lines = text.replace(/\r\n?/g, "\n").trim().split("\n");
  return header_lines(lines).map((i) => lines[i].trim());
}

/** Splits a pasted transcript into its messages; one message when it has no headers. */
export function split_chat_messages(text: string): SplitMessages {
  const whole = text.replace(/\r\n?/g, "\n").trim();
  const lines = whole.split("\n");
  const headers = header_lines(lines);
  if (headers.length === 0) return { sourceText: whole, parseText: whole, messages: [] };
  const messages: ChatMessage[] = headers.map((header, k) => {
    const first = k === 0 ? 0 : header;
    const last = k + 1 < headers.length ? headers[k + 1] : lines.length;
    const before = k === 0 ? lines.slice(0, header) : [];
    const body = [...before, ...lines.slice(header + 2, last)];
    return {
      sourceText: lines.slice(first, last).join("\n").trim(),
      parseText: body.join("\n").trim(),
    };
  });
  const parseText = messages
    .map((m) => m.parseText)
    .filter((t) => t !== "")
    .join("\n\n");
  return { sourceText: whole, parseText, messages };
}

// 寄件人 and 发件人 anywhere; 发货人, 寄件 and 寄 only as labels with a colon (寄到 is no sender).
const SENDER_MARKER = /(寄件人|发件人|发货人(?=\s*[:：])|寄件(?=\s*[:：])|寄(?=\s*[:：]))(统一这个|统一|信息|资料|联系方式|电话|手机号|手机)?/;
const SEPARATOR = "[\\s:：;；,，、·．.\\-—]";
const SEPARATORS_ONLY = new RegExp(`^${SEPARATOR}*$`);
const LEADING_SEPARATORS = new RegExp(`^(?:(?!\\n)${SEPARATOR})*`);
const ALL_SEPARATORS = new RegExp(SEPARATOR, "g");
const NAME_LABEL_WORDS = ["收件人", "收货人", "联系人", "收货", "收件", "备注", "留言", "说明", "合计", "地址"];
const NAME_ADDRESS_WORDS = [
  "省", "市", "区", "县", "旗", "镇", "乡", "村", "街", "路", "道", "巷", "弄", "号", "栋", "幢", "楼",
  "室", "单元", "小区", "花园", "园区", "广场", "大厦", "中心", "公司", "工厂", "学校", "医院",
  "大学", "超市", "酒店", "宾馆", "仓库", "门店", "驿站",
];

/** The name in a text with separators removed, when it can be a person's name; else undefined. */
function valid_sender_name(text: string): string | undefined {
  const name = text.replace(ALL_SEPARATORS, "");
  if (name === "" || [...name].length > 12 || /[0-9０-９]/.test(name)) return undefined;
  if (NAME_LABEL_WORDS.some((w) => name.includes(w))) return undefined;
  if (NAME_ADDRESS_WORDS.some((w) => name.includes(w))) return undefined;
  return name;
}

function line_end(text: string, from: number): number {
  const i = text.indexOf("\n", from);
  return i < 0 ? text.length : i;
}

interface LookAhead {
  name: string;
  phone: string;
  end: number;
}

// Reads a name and a phone from at most the two lines after the marker's line.
function look_ahead(text: string, markerLineEnd: number, knownName: string): LookAhead {
  let name = knownName;
  let phone = "";
  let end = markerLineEnd;
  let pos = markerLineEnd;
  for (let taken = 0; taken < 2 && pos < text.length; taken++) {
    const start = pos + 1;
    const stop = line_end(text, start);
    const line = text.slice(start, stop);
    pos = stop;
    if (line.trim() === "") {
      end = stop;
      continue;
    }
    const phones = find_phones(line);
    if (phones.length === 0) {
      const lineName = name === "" ? valid_sender_name(line) : undefined;
      if (lineName === undefined) break;
      name = lineName;
      end = stop;
      continue;
    }
    if (phones.length > 1) break;
    const hit = phones[0];
    const before = line.slice(0, hit.start);
    const beforeName = valid_sender_name(before);
    const beforeEmpty = SEPARATORS_ONLY.test(before);
    // With the name known, "张三 138…" on the next line is the first recipient, not the sender.
    const beforeFits = beforeEmpty || (beforeName !== undefined && (name === "" || beforeName === name));
    if (beforeFits && SEPARATORS_ONLY.test(line.slice(hit.end))) {
      if (name === "" && beforeName !== undefined) name = beforeName;
      phone = hit.phone;
      end = stop;
    }
    break;
  }
  return { name, phone, end };
}

/** The sender's own contact block (寄件人：王五 139…), when the text holds one. */
export function find_sender_block(text: string): SenderBlock | undefined {
  const marker = SENDER_MARKER.exec(text);
  if (!marker) return undefined;
  const start = marker.index;
  const afterMarker = start + marker[0].length;
  const lineStop = line_end(text, afterMarker);
  const pos = afterMarker + LEADING_SEPARATORS.exec(text.slice(afterMarker, lineStop))![0].length;
  const restOfLine = text.slice(pos, lineStop);
  const phones = find_phones(restOfLine);

  if (phones.length > 0) {
    const hit = phones[0];
    const before = restOfLine.slice(0, hit.start);
    const name = SEPARATORS_ONLY.test(before) ? "" : valid_sender_name(before);
    if (name !== undefined) {
      const tail = LEADING_SEPARATORS.exec(restOfLine.slice(hit.end))![0].length;
      return { identity: { name, phone: hit.phone }, start, end: pos + hit.end + tail };
    }
  }
  const lineName = phones.length === 0 ? valid_sender_name(restOfLine) : undefined;
  if (lineName !== undefined) {
    const ahead = look_ahead(text, lineStop, lineName);
    return { identity: { name: ahead.name, phone: ahead.phone }, start, end: Math.max(ahead.end, lineStop) };
  }
  if (phones.length > 0) return { identity: { name: "", phone: "" }, start, end: pos };
  const ahead = look_ahead(text, lineStop, "");
  return { identity: { name: ahead.name, phone: ahead.phone }, start, end: Math.max(ahead.end, pos) };
}

/** Name and phone of the text's sender block; both empty when there is none. */
export function sender_identity(text: string): SenderIdentity {
  return find_sender_block(text)?.identity ?? { name: "", phone: "" };
}

/** The text with its sender block replaced by one space. */
export function remove_sender_block(text: string): string {
  const block = find_sender_block(text);
  if (!block) return text;
  return `${text.slice(0, block.start)} ${text.slice(block.end)}`;
}
