// The words of a chat around an order: greetings, requests, verbs that introduce an address,
// introductions of a list, lone counts of goods. They stand where a name, a spec or the edge of
// a detail address stands, but are none of them.

// Phrases that only chat uses; a word holding one is chatter.
const CHATTER_PHRASE =
  /在吗|在不在|老板|你好|您好|哈喽|亲爱的|麻烦|帮我|帮忙|辛苦|谢谢|多谢|感谢|拜托|尽快|急用|急需|发货|好的|就这个|这个地址|如下|我是|上回|上次|这次|下次|老样子|还是|朋友|我妈|我爸|我姐|我哥|自己|也要|再来|再发|再寄|一下|各寄|各发|每家|几家|分别|给我|我要|收到了|没问题|就这|这几个|这两个|这些/;
// A modal particle at the end of a word (发一下哈, 好吧, 谢谢啦).
const PARTICLE_END = /[哈呀啦呢哦嘛噢哟呗啊哒]$|(?<![酒网水书氧茶])吧$/;
// A verb that introduces the address, with its helpers: 发, 寄到, 发到这里, 收, 买了, 帮我寄给.
const ADDRESS_VERB =
  /^(?:麻烦|请|帮忙|帮我|给我|再|还|也|就)*(?:发|寄|收|送|买|邮)(?:了|到|给|去|往|出)?(?:这里|这儿|这边|这|下面|以下)?(?:的)?(?:地址)?$/;
// An introduction of a list: 三个地址, 两单, 3个订单, 以下几单.
const LIST_INTRO =
  /^(?:共|一共|以下|下面|这)?(?:[0-9０-９]{1,3}|[一二三四五六七八九十两几]+)(?:个地址|个订单|个收件人|单|家|份地址)$/;
const NUMERALS = "(?:[0-9０-９]{1,4}|[零〇一二三四五六七八九十百两半几]+)";
// A count of goods without the goods: 两袋, 3罐, 一箱.
const LONE_COUNT = new RegExp(`^${NUMERALS}[箱件份盒包袋瓶罐双只根桶个张条支提饼砖]$`);
const LONE_COUNT_START = /^\s*[0-9０-９零〇一二三四五六七八九十百两半几]/;
// A list number standing alone at the start of an order: 1、 2. ③
const LIST_NUMBER = /^(?:[0-9０-９]{1,3}[、.．)）]|[\u2460-\u2473])$/;

// Every chatter pattern above needs one of these characters; names and most address words hold none.
const CHATTER_CHAR =
  /[在老你您哈亲麻帮辛谢多感拜尽急发好就这如我上下还朋自也再一各每几分给收没寄送买邮请以共单个家址呀啦吧呢哦嘛噢哟呗啊哒]/;

/** Whether a word (no spaces) is chat around the order rather than a field of it. */
export function is_chatter(word: string): boolean {
  if (!CHATTER_CHAR.test(word)) return false;
  const w = word.trim();
  if (w === "") return false;
  if (ADDRESS_VERB.test(w) || LIST_INTRO.test(w)) return true;
  if (CHATTER_PHRASE.test(w)) return true;
  return PARTICLE_END.test(w) && !/[路街巷弄号栋幢楼室村镇]/.test(w);
}

/** A count of goods written without the goods (两袋), which names no one and locates nothing. */
export function is_lone_count(word: string): boolean {
  return LONE_COUNT_START.test(word) && LONE_COUNT.test(word.trim());
}

// A word that locates something (科苑路15号, 帮我寄到科苑路15号) is never dropped whole.
const LOCATES = /[0-9０-９省市区县镇乡村街路巷弄道号栋幢楼室园苑府庄湾]/;

function is_edge_noise(word: string): boolean {
  if (is_lone_count(word) || LIST_NUMBER.test(word)) return true;
  return is_chatter(word) && !LOCATES.test(word);
}

/** The text without chatter words at its start and end; the words in between stay. */
export function strip_edge_chatter(text: string): string {
  // Most details start and end with address words: only their first and last words are read.
  const firstSpace = text.indexOf(" ");
  const first = firstSpace < 0 ? text : text.slice(0, firstSpace);
  const last = firstSpace < 0 ? text : text.slice(text.lastIndexOf(" ") + 1);
  const glued = CHATTER_CHAR.test(last) && HOUSE_THEN_CHAT.test(last);
  if (first !== "" && last !== "" && !is_edge_noise(first) && !is_edge_noise(last) && !glued) {
    return text;
  }
  return strip_edge_words(text);
}

function strip_edge_words(text: string): string {
  const words = text.split(" ");
  let first = 0;
  let last = words.length;
  while (first < last && (words[first] === "" || is_edge_noise(words[first]))) first++;
  while (last > first && (words[last - 1] === "" || is_edge_noise(words[last - 1]))) last--;
  const kept = words.slice(first, last);
  // Chat glued after the house number (河滨路1号尽快发货) goes too.
  const tail = kept.length > 0 ? HOUSE_THEN_CHAT.exec(kept[kept.length - 1]) : null;
  if (tail && is_chatter(tail[1])) kept[kept.length - 1] = kept[kept.length - 1].slice(0, tail.index);
  if (first === 0 && last === words.length && !tail) return text;
  return kept.join(" ");
}

const HOUSE_THEN_CHAT = /(?<=[0-9０-９][号栋幢楼室座院层])([\u4e00-\u9fff]{2,})$/;

/**
 * The detail once when a paste wrote it twice (a labelled block and the free text, a forwarded
 * message and its quote): "青云路8号青云路8号" and "和平路 5号 和平路 5号" become one copy; when
 * one copy says more ("青云路8号 青云路8号3栋"), the fuller copy stays.
 */
export function without_repeated_address(detail: string): string {
  if (detail.length < 6) return detail;
  const head = detail.slice(0, 3);
  if (!/\s/.test(head) && detail.indexOf(head, 3) < 0) return detail;
  const compact = detail.replace(/\s+/g, "");
  // A second copy starts with the first copy's first characters; most details hold none.
  if (compact.length < 6 || compact.indexOf(compact.slice(0, 3), 3) < 0) return detail;
  const half = compact.length / 2;
  if (Number.isInteger(half) && compact.slice(0, half) === compact.slice(half)) {
    return first_copy(detail, compact.slice(0, half));
  }
  // Two copies split at a space, one the start of the other.
  const words = detail.split(" ");
  for (let k = 1; k < words.length; k++) {
    const ac = words.slice(0, k).join("");
    const bc = words.slice(k).join("");
    if (ac.length < 4 || bc.length < 4) continue;
    if (bc.startsWith(ac)) return words.slice(k).join(" ");
    if (ac.startsWith(bc)) return words.slice(0, k).join(" ");
  }
  return detail;
}

// The first copy of a compact text in a detail that may hold spaces, its spaces kept.
function first_copy(detail: string, copy: string): string {
  let seen = 0;
  for (let i = 0; i < detail.length; i++) {
    if (!/\s/.test(detail[i])) seen++;
    if (seen === copy.length) return detail.slice(0, i + 1).trim();
  }
  return detail;
}
