// A new customer entry from pasted text ("寄件人：张三 13800138000 地址：…"). Only a labelled
// "客户/代理" gives a nickname: guessing one would file orders under a customer nobody named.

import { find_phones, normalize_phone, normalize_text } from "./chat_text";
import type { CustomerEntry } from "./customers";
import { guess_recipient_name } from "./message_parser";
import { resolve_region, strip_punctuation } from "./region_resolver";

export const SENDER_NO_PHONE_MESSAGE = "没有识别到可靠的 11 位寄件人手机号，请检查后再试。";
export const SENDER_NO_ADDRESS_MESSAGE = "寄件地址无法可靠识别到省、区县和详细位置，没有创建寄件人；请补全后再试。";
export const SENDER_NO_NAME_MESSAGE = "没有识别到寄件人姓名，请补充姓名后再试。";

export type ParsedSender = Pick<
  CustomerEntry,
  | "customerCode"
  | "customerAlias"
  | "name"
  | "phone"
  | "province"
  | "city"
  | "district"
  | "township"
  | "detailAddress"
  | "address"
>;

export type SenderParse = { ok: true; sender: ParsedSender } | { ok: false; message: string };

const COLON = "\\s*[:：]\\s*";
const NICKNAME = new RegExp(`(?:客户昵称|客户|代理)${COLON}([^\\n，,；;]{1,30})`);
const NICKNAME_LINE = new RegExp(`(?:客户昵称|客户|代理)${COLON}[^\\n]*`, "g");
const NAME = new RegExp(`(?:寄件人|发件人|姓名)${COLON}([A-Za-z\\u4e00-\\u9fff·]{1,12})`);
const ADDRESS = new RegExp(`(?:寄件地址|发件地址|地址)${COLON}`);
const NEXT_FIELD = new RegExp(`^\\s*(?:客户昵称|客户|代理|寄件人|发件人|姓名|电话|手机)\\s*[:：]`);
const FIELD_LABELS = /(?:寄件地址|发件地址|寄件人|发件人|姓名|电话|手机|地址)[:：]?/g;
const ALL_LABELS = /(?:客户昵称|寄件地址|发件地址|寄件人|发件人|客户|代理|姓名|电话|手机|地址)[:：]?/g;

function labelledAddress(text: string): string {
  const label = ADDRESS.exec(text);
  if (!label) return "";
  const [first, ...rest] = text.slice(label.index + label[0].length).split("\n");
  const lines = [first];
  for (const line of rest) {
    if (NEXT_FIELD.test(line)) break;
    lines.push(line);
  }
  return lines.join("\n").trim();
}

function blankFirst(text: string, part: string): string {
  return part === "" ? text : text.replace(part, " ");
}

export function parseSenderFromText(input: string): SenderParse {
  const text = normalize_text(input);
  const phoneHit = find_phones(text)[0];
  if (!phoneHit) return { ok: false, message: SENDER_NO_PHONE_MESSAGE };

  const nickname = (NICKNAME.exec(text)?.[1] ?? "").trim();
  let name = (NAME.exec(text)?.[1] ?? "").trim();
  const addressText = labelledAddress(text);
  if (name === "") {
    const unlabelled = text.replace(NICKNAME_LINE, " ").replace(FIELD_LABELS, " ");
    // With the region names blanked, so "广东省深圳市南山" is never taken for a name.
    name = guess_recipient_name(unlabelled, phoneHit.raw, resolve_region(unlabelled));
  }

  let regionText = addressText !== "" ? addressText : text;
  for (const part of [phoneHit.raw, nickname, name]) regionText = blankFirst(regionText, part);
  const region = resolve_region(regionText.replace(ALL_LABELS, " "));
  const sure = region.regionStatus === "exact" || region.regionStatus === "inferred";
  if (!sure || region.province === "" || region.district === "" || (region.detail === "" && region.township === "")) {
    return { ok: false, message: SENDER_NO_ADDRESS_MESSAGE };
  }
  if (name === "") return { ok: false, message: SENDER_NO_NAME_MESSAGE };

  const detailAddress = strip_punctuation(region.detail);
  return {
    ok: true,
    sender: {
      customerCode: "",
      customerAlias: nickname,
      name,
      phone: normalize_phone(phoneHit.raw),
      province: region.province,
      city: region.city,
      district: region.district,
      township: region.township,
      detailAddress,
      address: [region.province, region.city, region.district, region.township, detailAddress].join(""),
    },
  };
}
