import { is_chatter, strip_edge_chatter, without_repeated_address } from "./chat_chatter";

describe("is_chatter", () => {
  const cases: [string, boolean][] = [
    ["在吗", true],
    ["麻烦帮我发一下这个地址哈", true],
    ["寄到这", true],
    ["发到这里", true],
    ["收", true],
    ["买了", true],
    ["三个地址", true],
    ["两单", true],
    ["给下面几家各寄一份", true],
    ["还是老样子", true],
    ["我妈寄", true],
    ["好吧", true],
    // Goods, names and addresses that only look like chat.
    ["苹果", false],
    ["哈密瓜", false],
    ["腊肠2斤装", false],
    ["张伟", false],
    ["发展大道8号", false],
    ["寄件人", false],
    ["收货地址", false],
    ["金沙路8号吧台", false],
    ["蓝调酒吧", false],
    ["桥下面", false],
  ];
  it.each(cases)("%s → %s", (word, want) => expect(is_chatter(word)).toBe(want));
});

describe("strip_edge_chatter", () => {
  const cases: [string, string][] = [
    ["麻烦帮我发一下这个地址哈 科苑路15号 好的就这个", "科苑路15号"],
    ["1、 两袋 科苑路15号", "科苑路15号"],
    ["科苑路15号 门卫室 谢谢", "科苑路15号 门卫室"],
    ["河滨路1号尽快发货", "河滨路1号"],
    ["河滨路1号商铺", "河滨路1号商铺"],
    // Only the edges: a word inside the address stays.
    ["科苑路15号 好的 3栋", "科苑路15号 好的 3栋"],
    ["发展大道8号", "发展大道8号"],
  ];
  it.each(cases)("%s", (text, want) => expect(strip_edge_chatter(text)).toBe(want));
});

describe("without_repeated_address", () => {
  const cases: [string, string][] = [
    ["龙泉街道青云路8号龙泉街道青云路8号", "龙泉街道青云路8号"],
    ["和平路 5号 和平路 5号", "和平路 5号"],
    ["文三路100号 文三路100号3幢", "文三路100号3幢"],
    ["文三路100号3幢 文三路100号", "文三路100号3幢"],
    // Different numbers on one road, and short repeats, are no second copy.
    ["人民路1号 人民路2号", "人民路1号 人民路2号"],
    ["8号8号", "8号8号"],
  ];
  it.each(cases)("%s", (text, want) => expect(without_repeated_address(text)).toBe(want));
});
