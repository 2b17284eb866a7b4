// @vitest-environment node
// Field-level accuracy of the local parser on a corpus of realistic chat orders.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { type CorpusCase, format_score, score_corpus } from "./corpus_accuracy";
import { EMPTY_SENDER, parse_order_text } from "./message_parser";

const corpus: CorpusCase[] = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../tests/fixtures/chat_orders.json", import.meta.url)), "utf8"),
);

// The corpus scored 99.5% when this bar was set; a change that costs more than a few fields fails.
const MINIMUM_ACCURACY = 0.98;

test("the parser gets the fields of the chat order corpus right", { timeout: 60_000 }, () => {
  const score = score_corpus(
    corpus,
    (text) => parse_order_text(text, undefined, { oneBoxPerRow: false }) as unknown as Record<string, unknown>[],
  );
  console.log(format_score(score));
  expect(corpus.length).toBeGreaterThanOrEqual(60);
  expect(score.right / score.total).toBeGreaterThanOrEqual(MINIMUM_ACCURACY);
});

// Chat shapes that put text into the wrong field: each table holds orders written name first and
// address first, labelled and free, alone and several in one paste.
type Row = [name: string, phone: string, region: string, detail: string, spec: string, quantity: string];
type Case = { shape: string; text: string; want: Row[] };

function rows(text: string): Row[] {
  return parse_order_text(text, undefined, { oneBoxPerRow: false }).map((r) => [
    r.recipient_name, r.phone, [r.province, r.city, r.district].join("/"), r.detail_address, r.spec_name, r.quantity,
  ]);
}

const SZ = "广东省/深圳市/南山区";
const HZ = "浙江省/杭州市/西湖区";
const CD = "四川省/成都市/武侯区";

describe("chat chatter and directives stay out of the detail", () => {
  const cases: Case[] = [
    {
      shape: "greeting and request before, confirmation after",
      text: "在吗 老板好 麻烦帮我发一下这个地址哈 周涛 13812345670 广东省深圳市南山区科苑路15号 好的就这个",
      want: [["周涛", "13812345670", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "list introduction and an urgent request after the address",
      text: "地址如下\n浙江省杭州市西湖区文三路478号 吴敏 13900001112\n辛苦尽快发货 急用",
      want: [["吴敏", "13900001112", HZ, "文三路478号", "", "1"]],
    },
    {
      shape: "the buyer introduces herself before the address",
      text: "我是上回买茶叶的小林 这次寄 四川省成都市武侯区人民南路四段12号 林小雨 15800002223",
      want: [["林小雨", "15800002223", CD, "人民南路四段12号", "", "1"]],
    },
    {
      shape: "verbs that introduce the address, glued and spaced",
      text: "寄到四川省成都市武侯区武侯祠大街231号 孔丽 13612340011\n发到这里 浙江省杭州市西湖区曙光路12号 方军 13612340012\n收到 广东省深圳市南山区海德三道8号 唐琳 13612340013",
      want: [
        ["孔丽", "13612340011", CD, "武侯祠大街231号", "", "1"],
        ["方军", "13612340012", HZ, "曙光路12号", "", "1"],
        ["唐琳", "13612340013", SZ, "海德三道8号", "", "1"],
      ],
    },
    {
      shape: "chat stamp, emoji codes and 收",
      text: "[6月2日 10:15] [微笑]收 广东省深圳市南山区科苑路15号 何静 13812345671[抱拳]",
      want: [["何静", "13812345671", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "chat glued to the address by a colon and commas, a stamp without brackets",
      text: "2024/06/02 10:15 老板在吗？帮我寄到：广东省深圳市南山区科苑路15号，温岚，13812345691，谢谢啦",
      want: [["温岚", "13812345691", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "a bar and a place under a bridge are address, not chat",
      text: "浙江省杭州市西湖区文三路478号 蓝调酒吧 卜学 13900001131",
      want: [["卜学", "13900001131", HZ, "文三路478号 蓝调酒吧", "", "1"]],
    },
    {
      shape: "a list introduced with 给下面几家各寄一份 and numbered orders",
      text: "给下面几家各寄一份\n1. 邓超 13100001113 浙江省杭州市西湖区文三路100号\n2. 孙俪 13200002224 四川省成都市武侯区人民南路1号",
      want: [
        ["邓超", "13100001113", HZ, "文三路100号", "", "1"],
        ["孙俪", "13200002224", CD, "人民南路1号", "", "1"],
      ],
    },
    {
      shape: "三个地址 before list numbers, 买了 before one order",
      text: "三个地址\n1、买了 胡歌 13300003331 广东省深圳市南山区科苑路1号\n2、刘涛 13300003332 广东省深圳市南山区科苑路2号\n3、谢娜 13300003333 浙江省杭州市西湖区文三路3号 谢谢",
      want: [
        ["胡歌", "13300003331", SZ, "科苑路1号", "", "1"],
        ["刘涛", "13300003332", SZ, "科苑路2号", "", "1"],
        ["谢娜", "13300003333", HZ, "文三路3号", "", "1"],
      ],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
});

describe("field labels name their field and go to none", () => {
  const cases: Case[] = [
    {
      shape: "bracketed labels on lines, product and count labelled",
      text: "【收货人】曹颖\n【电话】13812345672\n【收货地址】广东省深圳市南山区科苑路15号\n【商品】腊肠2斤装\n【数量】2",
      want: [["曹颖", "13812345672", SZ, "科苑路15号", "腊肠2斤装", "2"]],
    },
    {
      shape: "address label first, name and phone labels without colon",
      text: "收货地址：浙江省杭州市西湖区文三路478号\n收件人 江涛\n电话 13900001113",
      want: [["江涛", "13900001113", HZ, "文三路478号", "", "1"]],
    },
    {
      shape: "every label on one line without colons",
      text: "名字 罗敏 电话 13812345673 地址 四川省成都市武侯区人民南路12号 规格 5斤苹果 数量2",
      want: [["罗敏", "13812345673", CD, "人民南路12号", "5斤苹果", "2"]],
    },
    {
      shape: "a count labelled after a free product",
      text: "收件人 宋佳 13812345674 广东省深圳市南山区科苑路15号 苹果 数量两箱",
      want: [["宋佳", "13812345674", SZ, "科苑路15号", "苹果", "2"]],
    },
    {
      shape: "address first, product and count labelled without colon",
      text: "浙江省杭州市西湖区文三路478号 收件人韩雪 13900001114 商品 龙井茶 数量 2",
      want: [["韩雪", "13900001114", HZ, "文三路478号", "龙井茶", "2"]],
    },
    {
      shape: "two labelled blocks with 名字 and 规格",
      text: "名字：陆毅\n手机：13100001114\n收货地址：四川省成都市武侯区人民南路1号\n规格：10斤脐橙 数量：3\n名字：鲍蕾\n手机：13200002225\n收货地址：广东省深圳市南山区科苑路2号\n规格：5斤沃柑 数量：1",
      want: [
        ["陆毅", "13100001114", CD, "人民南路1号", "10斤脐橙", "3"],
        ["鲍蕾", "13200002225", SZ, "科苑路2号", "5斤沃柑", "1"],
      ],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
});

describe("an address written twice is kept once", () => {
  const cases: Case[] = [
    {
      shape: "glued repeat before the region",
      text: "龙泉街道青云路8号龙泉街道青云路8号 四川省成都市龙泉驿区 黎明 13900001115",
      want: [["黎明", "13900001115", "四川省/成都市/龙泉驿区", "龙泉街道青云路8号", "", "1"]],
    },
    {
      shape: "spaced repeat after the region",
      text: "王菲 13700001116 天津市和平区 和平路 5号 和平路 5号",
      want: [["王菲", "13700001116", "天津市/天津市/和平区", "和平路 5号", "", "1"]],
    },
    {
      shape: "labelled block and the free text of the same order",
      text: "收货人：那英\n电话：13900001117\n地址：四川省成都市武侯区人民南路12号\n那英 13900001117 四川省成都市武侯区人民南路12号",
      want: [["那英", "13900001117", CD, "人民南路12号", "", "1"]],
    },
    {
      shape: "a forwarded message and its quote",
      text: "张杰 13812345675 广东省深圳市南山区科苑路15号\n「张杰 13812345675 广东省深圳市南山区科苑路15号」",
      want: [["张杰", "13812345675", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "the fuller copy stays",
      text: "浙江省杭州市西湖区 文三路100号 文三路100号3幢 谢霆 13900001118",
      want: [["谢霆", "13900001118", HZ, "文三路100号3幢", "", "1"]],
    },
    {
      shape: "two orders, one repeating its address",
      text: "李宇 13100001115 浙江省杭州市西湖区文三路9号文三路9号\n周笔 13200002226 四川省成都市武侯区人民南路7号",
      want: [
        ["李宇", "13100001115", HZ, "文三路9号", "", "1"],
        ["周笔", "13200002226", CD, "人民南路7号", "", "1"],
      ],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
});

describe("a room or flat number stays in the detail and is never the count", () => {
  const cases: Case[] = [
    {
      shape: "room after 单元",
      text: "蔡琴 13812345676 广东省深圳市南山区花园路7号2单元 301",
      want: [["蔡琴", "13812345676", SZ, "花园路7号2单元 301", "", "1"]],
    },
    {
      shape: "flat after 栋 and 幢, address first",
      text: "浙江省杭州市西湖区望江花园3栋 1202 齐秦 13900001119\n浙江省杭州市西湖区望江花园5幢 601 齐豫 13900001120",
      want: [
        ["齐秦", "13900001119", HZ, "望江花园3栋 1202", "", "1"],
        ["齐豫", "13900001120", HZ, "望江花园5幢 601", "", "1"],
      ],
    },
    {
      shape: "room after 号楼 and after 座",
      text: "费翔 13812345677 四川省成都市武侯区科华北路3号楼 502\n潘玮 13812345678 四川省成都市武侯区人民南路88号A座 1203",
      want: [
        ["费翔", "13812345677", CD, "科华北路3号楼 502", "", "1"],
        ["潘玮", "13812345678", CD, "人民南路88号A座 1203", "", "1"],
      ],
    },
    {
      shape: "a three-digit room after 号",
      text: "广东省深圳市南山区科苑路7号 301 林忆 13812345679",
      want: [["林忆", "13812345679", SZ, "科苑路7号 301", "", "1"]],
    },
    {
      shape: "numbers joined by dashes, and a room after 室 with a count",
      text: "收件人：任贤\n电话：13900001121\n地址：浙江省杭州市西湖区文三路5-2-1101\n5斤苹果 2箱",
      want: [["任贤", "13900001121", HZ, "文三路5-2-1101", "5斤苹果", "2"]],
    },
    {
      shape: "a flat written with dashes before a count, and a flat after 单元 before a count",
      text: "苗侨 13812345692 广东省深圳市南山区科苑路15号 3-1-202 两箱\n广东省深圳市南山区科苑路16号 2号楼 1单元 101 苗圃 13812345693 一箱",
      want: [
        ["苗侨", "13812345692", SZ, "科苑路15号 3-1-202", "", "2"],
        ["苗圃", "13812345693", SZ, "科苑路16号 2号楼 1单元 101", "", "1"],
      ],
    },
    {
      shape: "after 号院 and 室 the number is the address's, a small count after 号 is the order's",
      text: "刘欢 13100001116 四川省成都市武侯区人民南路甲8号院 3\n毛阿 13200002227 四川省成都市武侯区人民南路12号 2",
      want: [
        ["刘欢", "13100001116", CD, "人民南路甲8号院 3", "", "1"],
        ["毛阿", "13200002227", CD, "人民南路12号", "", "2"],
      ],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
});

describe("the sender's own address is no part of the recipient", () => {
  const cases: Case[] = [
    {
      shape: "发货地址 line after the order",
      text: "黄磊 13812345680 广东省深圳市南山区科苑路15号\n发货地址：江西省赣州市章贡区水西镇工业园1号",
      want: [["黄磊", "13812345680", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "发货地 line before an address-first order",
      text: "发货地：江西赣州\n浙江省杭州市西湖区文三路478号 孙红 13900001122",
      want: [["孙红", "13900001122", HZ, "文三路478号", "", "1"]],
    },
    {
      shape: "从…发出 before the order",
      text: "从江西赣州发出 马伊 13812345681 四川省成都市武侯区人民南路12号",
      want: [["马伊", "13812345681", CD, "人民南路12号", "", "1"]],
    },
    {
      shape: "a second block naming the shop with its own phone",
      text: "张译 13812345682 广东省深圳市南山区科苑路15号\n老林茶叶店 13900009999 福建省泉州市安溪县城厢镇茶都路1号",
      want: [["张译", "13812345682", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "the sender's address after the sender line, and a shop that buys stays a recipient",
      text: "发货人：老王 13999998888 江西省赣州市章贡区\n张译 13812345682 广东省深圳市南山区科苑路15号\n华联便利店 13900009998 浙江省杭州市西湖区文三路5号",
      want: [
        ["张译", "13812345682", SZ, "科苑路15号", "", "1"],
        ["华联便利店", "13900009998", HZ, "文三路5号", "", "1"],
      ],
    },
    {
      shape: "labelled order with the sender address labelled too",
      text: "收件人：于和\n电话：13900001123\n地址：浙江省杭州市西湖区文三路100号\n发货地址：福建省泉州市安溪县城厢镇茶都路1号",
      want: [["于和", "13900001123", HZ, "文三路100号", "", "1"]],
    },
    {
      shape: "several orders and a shop block at the end",
      text: "王凯 13100001117 四川省成都市武侯区人民南路1号\n靳东 13200002228 浙江省杭州市西湖区文三路2号\n阿香果园 15900001111 江西省赣州市信丰县嘉定镇1号",
      want: [
        ["王凯", "13100001117", CD, "人民南路1号", "", "1"],
        ["靳东", "13200002228", HZ, "文三路2号", "", "1"],
      ],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
  it("leaves out a later block holding the seller's own phone", () => {
    const seller = { ...EMPTY_SENDER, name: "阿香", phone: "159 0000 1111" };
    const text = "王凯 13100001117 四川省成都市武侯区人民南路1号\n阿香 15900001111 江西省赣州市信丰县嘉定镇1号";
    expect(parse_order_text(text, seller, { oneBoxPerRow: false }).map((r) => r.recipient_name)).toEqual(["王凯"]);
  });
});

describe("spec and count keep the product and leave prices and chatter out", () => {
  const cases: Case[] = [
    {
      shape: "product, weight package and count, spaced",
      text: "雷佳 13812345683 广东省深圳市南山区科苑路15号 腊肠 2斤装 两份",
      want: [["雷佳", "13812345683", SZ, "科苑路15号", "腊肠2斤装", "2"]],
    },
    {
      shape: "product glued to a half-jin package with tins, address first",
      text: "浙江省杭州市西湖区文三路478号 谭维 13900001124 铁观音半斤装 3罐",
      want: [["谭维", "13900001124", HZ, "文三路478号", "铁观音半斤装3罐", "1"]],
    },
    {
      shape: "a price after the weight",
      text: "郭冬 13812345684 四川省成都市武侯区人民南路12号 橙子10斤 59元",
      want: [["郭冬", "13812345684", CD, "人民南路12号", "橙子10斤", "1"]],
    },
    {
      shape: "one piece and cakes of tea",
      text: "陈坤 13100001118 广东省深圳市南山区科苑路1号 电影兑换券一张\n黄渤 13200002229 广东省深圳市南山区科苑路2号 普洱 3饼",
      want: [
        ["陈坤", "13100001118", SZ, "科苑路1号", "电影兑换券", "1"],
        ["黄渤", "13200002229", SZ, "科苑路2号", "普洱3饼", "1"],
      ],
    },
    {
      shape: "chatter before the order is no spec",
      text: "还是老样子\n再帮我朋友发一份 徐峥 13812345685 浙江省杭州市西湖区文三路9号",
      want: [["徐峥", "13812345685", HZ, "文三路9号", "", "1"]],
    },
    {
      shape: "chatter with counts in a multi-order paste",
      text: "我妈寄 两箱 宁浩 13100001119 四川省成都市武侯区人民南路1号\n自己也要一份 沈腾 13200002230 四川省成都市武侯区人民南路2号",
      want: [
        ["宁浩", "13100001119", CD, "人民南路1号", "", "2"],
        ["沈腾", "13200002230", CD, "人民南路2号", "", "1"],
      ],
    },
    {
      shape: "labelled product with a price",
      text: "收件人：马丽\n电话：13900001125\n地址：广东省深圳市南山区科苑路8号\n商品：红富士苹果10斤 ¥68",
      want: [["马丽", "13900001125", SZ, "科苑路8号", "红富士苹果10斤", "1"]],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
});

describe("counts, directives, specs and roads are never the name", () => {
  const cases: Case[] = [
    {
      shape: "a directive after the phone",
      text: "广东省深圳市南山区科苑路15号 常远 13812345686 寄到这",
      want: [["常远", "13812345686", SZ, "科苑路15号", "", "1"]],
    },
    {
      shape: "a count after the phone",
      text: "浙江省杭州市西湖区文三路478号 艾伦 13900001126 两袋",
      want: [["艾伦", "13900001126", HZ, "文三路478号", "", "1"]],
    },
    {
      shape: "a count between the phone and the address",
      text: "魏翔 13812345687 两袋 四川省成都市武侯区人民南路12号",
      want: [["魏翔", "13812345687", CD, "人民南路12号", "", "1"]],
    },
    {
      shape: "a package word after the name",
      text: "广东省深圳市南山区科苑路15号 13812345688 王宁 礼盒装",
      want: [["王宁", "13812345688", SZ, "科苑路15号", "礼盒装", "1"]],
    },
    {
      shape: "a road section between the name and the phone",
      text: "浙江省杭州市上城区 杨幂 中山路西段 13900001127",
      want: [["杨幂", "13900001127", "浙江省/杭州市/上城区", "中山路西段", "", "1"]],
    },
    {
      shape: "a directive glued before the name",
      text: "收冯巩 13812345694 广东省深圳市南山区科苑路15号\n寄给牛群 13900001132 浙江省杭州市西湖区文三路478号",
      want: [
        ["冯巩", "13812345694", SZ, "科苑路15号", "", "1"],
        ["牛群", "13900001132", HZ, "文三路478号", "", "1"],
      ],
    },
    {
      shape: "labelled and free orders with directives",
      text: "收件人：赵丽\n电话：13100001120\n地址：四川省成都市武侯区人民南路1号\n四川省成都市武侯区人民南路2号 冯绍 13200002231 寄到这",
      want: [
        ["赵丽", "13100001120", CD, "人民南路1号", "", "1"],
        ["冯绍", "13200002231", CD, "人民南路2号", "", "1"],
      ],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => expect(rows(text)).toEqual(want));
});

describe("a sender line is the sender of its own message in a chat transcript", () => {
  const shop = { ...EMPTY_SENDER, name: "果园", phone: "13500000000" };
  const cases: { shape: string; text: string; want: [recipient: string, sender: string, senderPhone: string][] }[] = [
    {
      shape: "one customer's sender line, other customers keep the default",
      text: "老王\n昨天 10:01\n张伟 13812345690 广东省深圳市南山区科苑路15号\n发件人：王店长 15811112222\n小李\n昨天 10:05\n李娜 13900001130 浙江省杭州市西湖区文三路478号",
      want: [["张伟", "王店长", "15811112222"], ["李娜", "果园", "13500000000"]],
    },
    {
      shape: "the same author's later message keeps that sender",
      text: "老王\n昨天 10:01\n发件人：王店长 15811112222\n张伟 13812345690 广东省深圳市南山区科苑路15号\n小李\n昨天 10:05\n李娜 13900001130 浙江省杭州市西湖区文三路478号\n老王\n昨天 10:09\n陈静 13711112230 四川省成都市武侯区人民南路12号",
      want: [["张伟", "王店长", "15811112222"], ["李娜", "果园", "13500000000"], ["陈静", "王店长", "15811112222"]],
    },
    {
      shape: "a sender line in a later message leaves the earlier ones alone",
      text: "小李\n今天 09:00\n李娜 13900001130 浙江省杭州市西湖区文三路478号\n老王\n今天 09:30\n张伟 13812345690 广东省深圳市南山区科苑路15号\n寄件人：王店长 15811112222",
      want: [["李娜", "果园", "13500000000"], ["张伟", "王店长", "15811112222"]],
    },
    {
      shape: "two customers with a sender line each",
      text: "老王\n星期二 10:00\n发件人：王店长 15811112222\n张伟 13812345690 广东省深圳市南山区科苑路15号\n阿梅\n星期二 10:20\n收件人：李娜\n电话：13900001130\n地址：浙江省杭州市西湖区文三路478号\n寄件人：梅姐 15922223333",
      want: [["张伟", "王店长", "15811112222"], ["李娜", "梅姐", "15922223333"]],
    },
    {
      shape: "every order of the message that holds the sender line",
      text: "老王\n昨天 10:01\n发件人：王店长 15811112222\n张伟 13812345690 广东省深圳市南山区科苑路15号\n陈静 13711112230 四川省成都市武侯区人民南路12号\n小李\n昨天 10:05\n李娜 13900001130 浙江省杭州市西湖区文三路478号",
      want: [["张伟", "王店长", "15811112222"], ["陈静", "王店长", "15811112222"], ["李娜", "果园", "13500000000"]],
    },
    {
      shape: "a text without chat headers gives every record the sender line",
      text: "寄件人：王店长 15811112222\n张伟 13812345690 广东省深圳市南山区科苑路15号\n李娜 13900001130 浙江省杭州市西湖区文三路478号",
      want: [["张伟", "王店长", "15811112222"], ["李娜", "王店长", "15811112222"]],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => {
    const records = parse_order_text(text, shop, { oneBoxPerRow: false });
    expect(records.map((r) => [r.recipient_name, r.sender_name, r.sender_phone])).toEqual(want);
  });
});
