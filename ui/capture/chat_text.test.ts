import {
  find_phones,
  find_sender_block,
  is_time_line,
  normalize_phone,
  normalize_text,
  remove_sender_block,
  split_chat_messages,
} from "./chat_text";

describe("normalize_text", () => {
  it("unifies line breaks and spaces, keeps one blank line, trims", () => {
    expect(normalize_text("  张三\r\n\r\n\r\n\r李四\u3000\u3000138\u00a0\t0013 ")).toBe("张三\n\n李四 138 0013");
  });
});

describe("find_phones", () => {
  const cases: [string, string[]][] = [
    ["张三13800138000", ["13800138000"]],
    ["电话：138 0013 8000 地址", ["13800138000"]],
    ["138-0013-8000", ["13800138000"]],
    ["１３９１２３４５６７８", ["13912345678"]],
    ["+86 15012345678", ["15012345678"]],
    ["8615012345678", ["15012345678"]],
    ["13800138000 / 13900139000", ["13800138000", "13900139000"]],
    // A longer run gives its first eleven digits.
    ["138001380001234", ["13800138000"]],
    // Landlines, short numbers and numbers broken by a line feed are no mobile numbers.
    ["0755-86001234", []],
    ["12345678901", []],
    ["1380013\n8000", []],
    ["快递单号 1 2 3", []],
  ];
  it.each(cases)("%s", (text, want) => expect(find_phones(text).map((h) => h.phone)).toEqual(want));

  it("reports the raw text and its position", () => {
    const [hit] = find_phones("李四 139-1234-5678 收");
    expect(hit).toEqual({ raw: "139-1234-5678", phone: "13912345678", start: 3, end: 16 });
  });
});

describe("normalize_phone", () => {
  const cases: [string, string][] = [
    ["+86 138 0013 8000", "13800138000"], ["(86)138-0013-8000", "13800138000"],
    ["1380013800", ""], ["", ""], ["abc", ""], ["021-12345678", ""],
  ];
  it.each(cases)("%s → %s", (text, want) => expect(normalize_phone(text)).toBe(want));
});

describe("is_time_line", () => {
  const cases: [string, boolean][] = [
    ["昨天 下午 3:15", true], ["昨天 15:30", true], ["2024年3月5日 09:07", true], ["2024-03-05 23:59", true],
    ["2024/3/5 凌晨 0:10", true], ["星期三 10:00", true], ["周日 晚上 8:30", true], ["下午 3:15", true],
    ["12:30", false], ["24:00", false], ["2024-13-01 10:00", false], ["昨天", false], ["今天 3点", false],
  ];
  it.each(cases)("%s → %s", (line, want) => expect(is_time_line(line)).toBe(want));
});

describe("split_chat_messages", () => {
  it("splits a transcript into messages with their headers kept in the source", () => {
    const text = [
      "小王水果店", "昨天 下午 3:15", "张三 13800138000 北京市朝阳区建国路88号",
      "阿梅", "昨天 下午 3:20", "李四 13900139000", "上海市浦东新区世纪大道100号",
      "老陈", "今天 09:02", "王五 13700137000 广州市天河区体育西路1号",
    ].join("\n");
    const split = split_chat_messages(text);
    expect(split.messages).toEqual([
      { sourceText: "小王水果店\n昨天 下午 3:15\n张三 13800138000 北京市朝阳区建国路88号", parseText: "张三 13800138000 北京市朝阳区建国路88号" },
      { sourceText: "阿梅\n昨天 下午 3:20\n李四 13900139000\n上海市浦东新区世纪大道100号", parseText: "李四 13900139000\n上海市浦东新区世纪大道100号" },
      { sourceText: "老陈\n今天 09:02\n王五 13700137000 广州市天河区体育西路1号", parseText: "王五 13700137000 广州市天河区体育西路1号" },
    ]);
    expect(split.parseText).toBe(split.messages.map((m) => m.parseText).join("\n\n"));
  });

  it("puts the lines before the first header into the first message", () => {
    const split = split_chat_messages("以下两单\n小王\n2024-03-05 10:00\n张三 13800138000");
    expect(split.messages).toEqual([
      { sourceText: "以下两单\n小王\n2024-03-05 10:00\n张三 13800138000", parseText: "以下两单\n张三 13800138000" },
    ]);
  });

  it("starts no message at a bare time", () => {
    const text = "张三 13800138000\n送货时间\n12:30\n北京市朝阳区建国路88号";
    expect(split_chat_messages(text)).toEqual({ sourceText: text, parseText: text, messages: [] });
  });

  it("takes no line holding a phone as a display name", () => {
    expect(split_chat_messages("13800138000\n昨天 10:00\n张三").messages).toEqual([]);
  });
});

describe("find_sender_block", () => {
  const cases: { text: string; name: string; phone: string; left: string }[] = [
    { text: "寄件人：王五 13912345678\n张三 13800138000", name: "王五", phone: "13912345678", left: " \n张三 13800138000" },
    { text: "发件人 13912345678", name: "", phone: "13912345678", left: " " },
    { text: "寄件人信息，赵六，139 1234 5678，\n李四", name: "赵六", phone: "13912345678", left: " \n李四" },
    { text: "寄件人\n王五\n13912345678\n张三 13800138000 北京", name: "王五", phone: "13912345678", left: " \n张三 13800138000 北京" },
    { text: "寄件人：王五\n\n13912345678\n张三", name: "王五", phone: "13912345678", left: " \n张三" },
    { text: "发件人：王五\n张三 13800138000", name: "王五", phone: "", left: " \n张三 13800138000" },
    { text: "发件人：王五\n王五 13912345678\n张三", name: "王五", phone: "13912345678", left: " \n张三" },
    // The sender's own address on the marker's line goes with the block, so it never becomes
    // the first recipient's address.
    { text: "发件人：江西省赣州市章贡区\n张三 13800138000 北京", name: "", phone: "", left: " \n张三 13800138000 北京" },
    // An address in front of the phone is no name: only the marker goes.
    { text: "寄件人 北京市朝阳区 13912345678", name: "", phone: "", left: " 北京市朝阳区 13912345678" },
    // Labels of senders with a colon: 寄, 寄件, 发货人.
    { text: "寄：王老板 13999990000\n张三 13800138000", name: "王老板", phone: "13999990000", left: " \n张三 13800138000" },
    { text: "寄件: 李记 13700009999\n张三", name: "李记", phone: "13700009999", left: " \n张三" },
    { text: "发货人：周记 13611112222\n张三", name: "周记", phone: "13611112222", left: " \n张三" },
  ];
  it.each(cases)("$text", ({ text, name, phone, left }) => {
    expect(find_sender_block(text)?.identity).toEqual({ name, phone });
    expect(remove_sender_block(text)).toBe(left);
  });

  it("counts only the first line with a marker", () => {
    expect(find_sender_block("寄件人：王五 13912345678\n发件人：赵六 13711112222")?.identity.name).toBe("王五");
  });

  it("finds nothing without a marker", () => {
    expect(find_sender_block("张三 13800138000")).toBeUndefined();
    // 寄 without a colon is a verb: 寄到 names where to, not who sends.
    expect(find_sender_block("寄到 北京市朝阳区 张三 13800138000")).toBeUndefined();
  });
});
