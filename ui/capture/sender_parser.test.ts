import {
  SENDER_NO_ADDRESS_MESSAGE,
  SENDER_NO_NAME_MESSAGE,
  SENDER_NO_PHONE_MESSAGE,
  parseSenderFromText,
} from "./sender_parser";

describe("parse sender from text", () => {
  it.each([
    [
      "labelled fields with a nickname",
      "客户：代理一\n寄件人：张三\n电话：13800138000\n地址：浙江省杭州市西湖区西溪街道文三路1号",
      {
        customerAlias: "代理一",
        name: "张三",
        phone: "13800138000",
        district: "西湖区",
        detailAddress: "西溪街道文三路1号",
      },
    ],
    [
      "an unlabelled line: the name is guessed, the nickname never",
      "张三 138 0013 8000 浙江省杭州市西湖区文三路1号",
      { customerAlias: "", name: "张三", phone: "13800138000", address: "浙江省杭州市西湖区文三路1号" },
    ],
    [
      "an address continued on the next line, full-width colons and a hyphenated phone",
      "客户昵称：小店，寄件人：王五，手机：139-1234-5678\n发件地址：广东省深圳市\n南山区科技园南路8号",
      { customerAlias: "小店", name: "王五", phone: "13912345678", city: "深圳市", detailAddress: "科技园南路8号" },
    ],
  ])("%s", (_name, text, want) => {
    const result = parseSenderFromText(text);
    expect(result).toMatchObject({ ok: true, sender: { customerCode: "", ...want } });
  });

  it.each([
    [
      "no 11-digit mobile, even with name and address",
      "寄件人：张三\n电话：1380013800\n地址：浙江省杭州市西湖区文三路1号",
      SENDER_NO_PHONE_MESSAGE,
    ],
    ["a region without district or detail", "寄件人：张三 13800138000 地址：浙江省杭州市", SENDER_NO_ADDRESS_MESSAGE],
    ["a place the resolver cannot place", "寄件人：张三 13800138000 地址：某某大厦1号", SENDER_NO_ADDRESS_MESSAGE],
    [
      "an unnamed sender whose region would pass for a name",
      "代理：老王\n13800138000\n地址：广东省深圳市南山区科技园南路8号",
      SENDER_NO_NAME_MESSAGE,
    ],
    ["only a region name in front of the phone", "广东省深圳市南山区科技园南路8号 13800138000", SENDER_NO_NAME_MESSAGE],
    [
      "labelled phone and address but no name",
      "电话：13800138000\n地址：浙江省杭州市西湖区文三路1号",
      SENDER_NO_NAME_MESSAGE,
    ],
  ])("fails for %s", (_name, text, message) => {
    expect(parseSenderFromText(text)).toEqual({ ok: false, message });
  });
});
