import { clean_spec, extract_items, parse_cn_number, parse_spec_count } from "./spec_extraction";

type Item = [spec: string, qty: number, unit: string, explicit: boolean];

describe("extract_items", () => {
  const cases: { text: string; items: Item[] }[] = [
    { text: "5斤苹果×2箱", items: [["5斤苹果", 2, "箱", true]] },
    { text: "5斤苹果 x 2", items: [["5斤苹果", 2, "箱", true]] },
    { text: "2.5kg沃柑＊3件", items: [["2.5kg沃柑", 3, "件", true]] },
    { text: "苹果 3箱", items: [["苹果", 3, "箱", true]] },
    { text: "苹果，两件", items: [["苹果", 2, "件", true]] },
    { text: "5斤苹果 十二箱", items: [["5斤苹果", 12, "箱", true]] },
    { text: "3箱 5斤苹果", items: [["5斤苹果", 3, "箱", true]] },
    { text: "一箱+ 10斤脐橙", items: [["10斤脐橙", 1, "箱", true]] },
    { text: "10斤精品脐橙 80-85mm礼盒装 合计3箱", items: [["10斤精品脐橙 80-85mm礼盒装", 3, "箱", true]] },
    { text: "10斤精品脐橙 80-85mm礼盒装", items: [["10斤精品脐橙 80-85mm礼盒装", 1, "箱", false]] },
    { text: "10斤脐橙，共两箱", items: [["10斤脐橙", 2, "箱", true]] },
    { text: "五斤苹果", items: [["5斤苹果", 1, "箱", false]] },
    { text: "５斤苹果×２", items: [["５斤苹果", 2, "箱", true]] },
    { text: "规格 箱 4", items: [["箱", 4, "箱", false]] },
    { text: "5斤脐橙张三\n13800138000", items: [["5斤脐橙", 1, "箱", false]] },
    { text: "5斤礼盒装\n13800138000", items: [["5斤礼盒装", 1, "箱", false]] },
    { text: "苹果 5斤", items: [["苹果5斤", 1, "箱", false]] },
    { text: "红富士苹果 10斤", items: [["红富士苹果10斤", 1, "箱", false]] },
    { text: "红富士苹果 10斤装", items: [["红富士苹果10斤装", 1, "箱", false]] },
    { text: "要【9粒装】", items: [["9粒装", 1, "箱", false]] },
    { text: "【10斤 两箱】", items: [["10斤", 2, "箱", true]] },
    // A label is never an item, and its text stays for the name and phone recognisers.
    { text: "收件人3箱", items: [] },
    { text: "电话3件", items: [] },
    // A count standing alone, or after 合计, counts the order; it has no spec of its own.
    { text: "合计3箱", items: [["", 3, "箱", true]] },
    { text: "一共两箱", items: [["", 2, "箱", true]] },
    { text: "一共 2箱", items: [["", 2, "箱", true]] },
    { text: "朝阳区建国路88号 两件，", items: [["", 2, "件", true]] },
    // A house number glued to the count stays in the address.
    { text: "建国路88号3件", items: [["", 3, "件", true]] },
    { text: "金山路18号 3箱 5斤苹果", items: [["5斤苹果", 3, "箱", true]] },
    // A place name glued to the spec ends it (count first) or refuses the hit (weight × count,
    // spec count unit), so the address is not swallowed.
    { text: "3箱苹果广东省深圳市南山区", items: [["苹果", 3, "箱", true]] },
    { text: "沃柑广东省深圳市3箱", items: [] },
    { text: "5斤苹果深圳市×2", items: [["5斤苹果", 1, "箱", false]] },
    // A weight spec ends before a place name written in full; short names stay in product words.
    { text: "5斤沃柑深圳市南山区", items: [["5斤沃柑", 1, "箱", false]] },
    { text: "5斤沃柑广东省深圳市南山区科技园", items: [["5斤沃柑", 1, "箱", false]] },
    { text: "5斤烟台苹果", items: [["5斤烟台苹果", 1, "箱", false]] },
    { text: "5斤广东省深圳市", items: [] },
    // Quantities out of range add nothing.
    { text: "苹果 1500箱", items: [] },
    { text: "苹果 0箱", items: [] },
    { text: "5斤苹果×0", items: [["5斤苹果", 1, "箱", false]] },
    // Written twice, listed once.
    { text: "5斤苹果 3箱；5斤苹果 3箱", items: [["5斤苹果", 3, "箱", true]] },
    // Two items of one order.
    { text: "5斤苹果 2箱 10斤脐橙 1箱", items: [["5斤苹果", 2, "箱", true], ["10斤脐橙", 1, "箱", true]] },
    // A phone glued before a count is no spec.
    { text: "张三13800138000 3箱", items: [["", 3, "箱", true]] },
    // "都是" before the item names it for every order and goes with it.
    { text: "都是5斤苹果\n张三", items: [["5斤苹果", 1, "箱", false]] },
    // The next line's name is no part of a weight spec.
    { text: "5斤苹果\n李四", items: [["5斤苹果", 1, "箱", false]] },
    { text: "李四 13800138000 朝阳区建国路88号", items: [] },
  ];
  it.each(cases)("$text", ({ text, items }) => {
    const got = extract_items(text).items.map((i) => [i.spec, i.qty, i.unit, i.explicitQuantity]);
    expect(got).toEqual(items);
  });

  it("blanks consumed spans and keeps every position", () => {
    const text = "王五 13900001111 5斤苹果 3箱 幸福路1号";
    const { rest } = extract_items(text);
    expect(rest.length).toBe(text.length);
    expect(rest).toBe(`王五 13900001111 ${" ".repeat(7)} 幸福路1号`);
  });

  it("blanks the lead-in 都是 with the item", () => {
    expect(extract_items("以下地址都是：5斤苹果\n张三").rest.trim()).toBe("张三");
  });

  it("blanks both spans of an item written twice", () => {
    expect(extract_items("5斤苹果 5斤苹果").rest.trim()).toBe("");
  });

  it("leaves refused quantities in the rest", () => {
    expect(extract_items("苹果 1500箱").rest).toBe("苹果 1500箱");
    expect(extract_items("苹果 0箱").rest).toBe("苹果 0箱");
  });

  it("leaves a place name after the spec in the rest", () => {
    expect(extract_items("3箱苹果广东省深圳市").rest).toBe("    广东省深圳市");
    expect(extract_items("沃柑广东省深圳市3箱").rest).toBe("沃柑广东省深圳市3箱");
    expect(extract_items("5斤沃柑深圳市南山区").rest).toBe("    深圳市南山区");
  });
});

// Shapes of real chat orders that used to leave an item in the address or take address words for it.
// Each case: the text, the items, and what stays for the address (trimmed, spaces collapsed).
describe("extract_items on chat order shapes", () => {
  const cases: { shape: string; text: string; items: Item[]; rest: string }[] = [
    // A house number or building before a bare count stays in the address.
    { shape: "house number", text: "槐树路 55号 2箱", items: [["", 2, "箱", true]], rest: "槐树路 55号" },
    { shape: "building", text: "八一大道 128号 3栋 2件", items: [["", 2, "件", true]], rest: "八一大道 128号 3栋" },
    { shape: "room", text: "幸福小区 1201室 一箱", items: [["", 1, "箱", true]], rest: "幸福小区 1201室" },
    // A count in a measure word of goods names one parcel; the spec keeps the count.
    { shape: "tins", text: "莫干山路 90号 龙井茶 3罐", items: [["龙井茶3罐", 1, "箱", false]], rest: "莫干山路 90号" },
    { shape: "bags first", text: "两袋螺蛳粉", items: [["两袋螺蛳粉", 1, "箱", false]], rest: "" },
    { shape: "bottles", text: "蜂蜜 2瓶", items: [["蜂蜜2瓶", 1, "箱", false]], rest: "" },
    { shape: "gift box", text: "青年路 77号 普洱茶礼盒", items: [["普洱茶礼盒", 1, "箱", false]], rest: "青年路 77号" },
    { shape: "a road is no product", text: "解放路 3条", items: [], rest: "解放路 3条" },
    // A product, with or without its weight, times a count.
    { shape: "product and weight", text: "腊鱼 2斤×2", items: [["腊鱼2斤", 2, "箱", true]], rest: "" },
    { shape: "product", text: "麓山南路 66号 腊鱼×2", items: [["腊鱼", 2, "箱", true]], rest: "麓山南路 66号" },
    { shape: "asterisk", text: "腊肉*2", items: [["腊肉", 2, "箱", true]], rest: "" },
    { shape: "a product starting like a verb", text: "带鱼×2", items: [["带鱼", 2, "箱", true]], rest: "" },
    { shape: "a lead-in before a product", text: "帮我发腊肉×2", items: [["腊肉", 2, "箱", true]], rest: "" },
    { shape: "packed weight", text: "栖霞苹果 5斤装 x3", items: [["栖霞苹果5斤装", 3, "箱", true]], rest: "" },
    { shape: "half a jin", text: "海参 半斤×2", items: [["海参半斤", 2, "箱", true]], rest: "" },
    { shape: "half a jin first", text: "半斤海参×2", items: [["半斤海参", 2, "箱", true]], rest: "" },
    // Labelled fields and a count after a slash.
    { shape: "labels", text: "商品：碧螺春\n数量：2", items: [["碧螺春", 2, "箱", true]], rest: "" },
    { shape: "labels on one line", text: "物品：5斤小米 数量：3", items: [["5斤小米", 3, "箱", true]], rest: "" },
    { shape: "spec label", text: "规格：10斤装", items: [["10斤装", 1, "箱", false]], rest: "" },
    { shape: "slash", text: "肉松饼/2盒", items: [["肉松饼", 2, "盒", true]], rest: "" },
    // A verb or lead-in before a count is no spec.
    { shape: "lead-in", text: "帮我发两箱", items: [["", 2, "箱", true]], rest: "" },
    { shape: "verb", text: "要3箱", items: [["", 3, "箱", true]], rest: "" },
    { shape: "verb before product", text: "帮我发苹果 3箱", items: [["苹果", 3, "箱", true]], rest: "" },
    // A phone after a count is no spec; 合计 goes with the count.
    { shape: "phone after a count", text: "合计2箱 13800002222", items: [["", 2, "箱", true]], rest: "13800002222" },
    // A total counts the only item whose count was assumed, or the order; over counted items it adds nothing.
    { shape: "total of one item", text: "5斤苹果\n合计2箱", items: [["5斤苹果", 2, "箱", true]], rest: "" },
    {
      shape: "total of counted items",
      text: "5斤苹果 2箱 10斤脐橙 1箱 共3箱",
      items: [
        ["5斤苹果", 2, "箱", true],
        ["10斤脐橙", 1, "箱", true],
      ],
      rest: "",
    },
    // A count in a column of its own: after a product, an item or a house number.
    {
      shape: "count column",
      text: "王芳\t13612345678\t珞喻路1037号\t热干面\t5",
      items: [["热干面", 5, "箱", true]],
      rest: "王芳 13612345678 珞喻路1037号",
    },
    {
      shape: "count after an item",
      text: "建设路 9号 5斤苹果 2",
      items: [["5斤苹果", 2, "箱", true]],
      rest: "建设路 9号",
    },
    { shape: "count after a house number", text: "珞喻路1037号 2", items: [["", 2, "箱", true]], rest: "珞喻路1037号" },
    {
      shape: "a name before a number is no product",
      text: "13800138000 张三 2",
      items: [],
      rest: "13800138000 张三 2",
    },
    {
      shape: "a phone in groups is no count",
      text: "珞喻路1037号 138 0013 8000",
      items: [],
      rest: "珞喻路1037号 138 0013 8000",
    },
    { shape: "a number before a building word", text: "幸福小区 3 栋", items: [], rest: "幸福小区 3 栋" },
    // A product alone after the house number is the item; a name there is not.
    { shape: "bare product", text: "文三路 100号 龙井茶", items: [["龙井茶", 1, "箱", false]], rest: "文三路 100号" },
    {
      shape: "bare product names the count",
      text: "文三路 100号 龙井茶\n2箱",
      items: [["龙井茶", 2, "箱", true]],
      rest: "文三路 100号",
    },
    { shape: "a name after the address", text: "文三路 100号 张三", items: [], rest: "文三路 100号 张三" },
    // A grade word inside a product name does not end the product.
    { shape: "millet", text: "5斤小米", items: [["5斤小米", 1, "箱", false]], rest: "" },
  ];
  it.each(cases)("$shape: $text", ({ text, items, rest }) => {
    const got = extract_items(text);
    expect(got.items.map((i) => [i.spec, i.qty, i.unit, i.explicitQuantity])).toEqual(items);
    expect(got.rest.replace(/\s+/g, " ").trim()).toBe(rest);
  });
});

// The product before a weight or package word belongs to the spec; prices, one piece, chatter and
// the words before a product do not.
describe("extract_items keeps the product and leaves prices and chatter out", () => {
  const cases: { shape: string; text: string; items: Item[]; rest: string }[] = [
    { shape: "product spaced before a package", text: "腊肠 2斤装 两份", items: [["腊肠2斤装", 2, "份", true]], rest: "" },
    { shape: "product glued before half a jin, tins after", text: "铁观音半斤装 3罐", items: [["铁观音半斤装3罐", 1, "箱", false]], rest: "" },
    { shape: "grams after a tea", text: "大红袍 250g 2盒", items: [["大红袍250g", 2, "盒", true]], rest: "" },
    { shape: "a price", text: "橙子10斤 59元", items: [["橙子10斤", 1, "箱", false]], rest: "" },
    { shape: "a price with ¥ in the address line", text: "文三路 9号 ¥39.9 5斤苹果 2箱", items: [["5斤苹果", 2, "箱", true]], rest: "文三路 9号" },
    { shape: "one piece", text: "电影兑换券一张", items: [["电影兑换券", 1, "箱", false]], rest: "" },
    { shape: "cakes of tea", text: "普洱 3饼", items: [["普洱3饼", 1, "箱", false]], rest: "" },
    { shape: "a verb glued before the weight", text: "要5斤苹果", items: [["5斤苹果", 1, "箱", false]], rest: "要" },
    { shape: "a label and name glued before the weight", text: "收货人张三5斤苹果", items: [["5斤苹果", 1, "箱", false]], rest: "收货人张三" },
    { shape: "a name before the weight", text: "张伟 5斤苹果 2箱", items: [["5斤苹果", 2, "箱", true]], rest: "张伟" },
    { shape: "chatter with a count", text: "再帮我朋友发一份", items: [["", 1, "份", true]], rest: "" },
    { shape: "chatter alone", text: "还是老样子 3罐", items: [], rest: "还是老样子 3罐" },
    { shape: "a count labelled after a product", text: "苹果 数量两箱", items: [["苹果", 2, "箱", true]], rest: "" },
    { shape: "a count labelled alone", text: "袜子 数量：2", items: [["", 2, "箱", true]], rest: "袜子" },
  ];
  it.each(cases)("$shape: $text", ({ text, items, rest }) => {
    const got = extract_items(text);
    expect(got.items.map((i) => [i.spec, i.qty, i.unit, i.explicitQuantity])).toEqual(items);
    expect(got.rest.replace(/\s+/g, " ").trim()).toBe(rest);
  });
});

describe("parse_cn_number", () => {
  const cases: [string, number | undefined][] = [
    ["3", 3], [" 12 ", 12], ["2.5", 2.5], ["１２", 12], ["半", 0.5], ["十", 10],
    ["十五", 15], ["二十", 20], ["二十五", 25], ["两", 2], ["两百", 200], ["百", 100],
    ["三百五", 350], ["一百零五", 105], ["一千零五十", 1050], ["两千三", 2300], ["零", 0],
    ["几", undefined], ["十几", undefined], ["一二", undefined], ["五五", undefined],
    ["十百", undefined], ["", undefined], ["3箱", undefined], ["-1", undefined],
  ];
  it.each(cases)("%s → %s", (text, want) => expect(parse_cn_number(text)).toBe(want));
});

describe("parse_spec_count", () => {
  const cases: [string, { spec: string; quantity: number } | undefined][] = [
    ["5斤苹果×2", { spec: "5斤苹果", quantity: 2 }],
    ["5斤苹果 * 12", { spec: "5斤苹果", quantity: 12 }],
    ["五斤 苹果x3", { spec: "五斤 苹果", quantity: 3 }],
    ["苹果×2", undefined],
    ["5斤×2", { spec: "5斤", quantity: 2 }],
    ["5斤苹果1×2", undefined],
    ["5斤苹果-×2", undefined],
    ["×2", undefined],
    ["5斤苹果×0", undefined],
    ["5斤苹果×1234", undefined],
  ];
  it.each(cases)("%s", (text, want) => expect(parse_spec_count(text)).toEqual(want));
});

describe("clean_spec", () => {
  const cases: [string, string][] = [
    ["【5斤苹果】", "5斤苹果"],
    ["  (五斤 苹果)，", "5斤苹果"],
    ["以下地址都是10斤脐橙", "10斤脐橙"],
    ["都是三斤 , 沃柑", "3斤沃柑"],
    ["几斤苹果", "几斤苹果"],
    ["2kg 装—", "2kg装"],
  ];
  it.each(cases)("%s → %s", (text, want) => expect(clean_spec(text)).toBe(want));
});
