import {
  clean_detail_address,
  extract_remarks,
  guess_recipient_name,
  local_confidence,
  NO_PHONE_MESSAGE,
  parse_order_text,
  type SenderProfile,
  sender_from_text,
  split_orders,
} from "./message_parser";

const OFF = { oneBoxPerRow: false };

describe("parse_order_text", () => {
  it("keeps each message's own header lines as the source of its records", () => {
    const text = [
      "小王水果店", "昨天 下午 3:15", "张三 13800138000 北京市海淀区中关村大街27号",
      "阿梅", "昨天 下午 3:20", "李四 13900139000 上海市徐汇区漕溪北路88号",
      "老陈", "星期二 09:02", "王五 13700137000 广东省广州市天河区体育西路1号",
    ].join("\n");
    const records = parse_order_text(text, undefined, OFF);
    expect(records.map((r) => [r.recipient_name, r.source_text])).toEqual([
      ["张三", "小王水果店\n昨天 下午 3:15\n张三 13800138000 北京市海淀区中关村大街27号"],
      ["李四", "阿梅\n昨天 下午 3:20\n李四 13900139000 上海市徐汇区漕溪北路88号"],
      ["王五", "老陈\n星期二 09:02\n王五 13700137000 广东省广州市天河区体育西路1号"],
    ]);
  });

  it("keeps an address glued to a weight spec for the region", () => {
    const [record] = parse_order_text("张三 13800138000 5斤沃柑广东省深圳市南山区科技园1号", undefined, OFF);
    expect([record.spec_name, record.province, record.city, record.district, record.detail_address]).toEqual([
      "5斤沃柑", "广东省", "深圳市", "南山区", "科技园1号",
    ]);
  });

  it("starts no message at a bare time after a display name", () => {
    const records = parse_order_text("小王\n12:30\n张三 13800138000 北京市海淀区中关村大街27号", undefined, OFF);
    expect(records).toHaveLength(1);
    expect(records[0].source_text).toBe("小王\n12:30\n张三 13800138000 北京市海淀区中关村大街27号");
  });

  it("makes the sender block the sender of every record and leaves recipients alone", () => {
    const text = "寄件人：老王 13999998888\n张三 13800138000 北京市海淀区中关村大街27号\n李四 13900139000 上海市徐汇区漕溪北路88号";
    const defaultSender: SenderProfile = {
      customerAlias: "果园", name: "默认", phone: "13511110000", province: "江西省", city: "赣州市",
      district: "章贡区", township: "水西镇", detailAddress: "工业园1号", address: "",
    };
    const records = parse_order_text(text, defaultSender, OFF);
    expect(records.map((r) => [r.recipient_name, r.phone, r.sender_name, r.sender_phone])).toEqual([
      ["张三", "13800138000", "老王", "13999998888"],
      ["李四", "13900139000", "老王", "13999998888"],
    ]);
    expect(records[0].sender_customer_alias).toBe("果园");
    expect(records[0].sender_detail_address).toBe("水西镇工业园1号");
    expect(records[0].sender_address).toBe("江西省赣州市章贡区水西镇工业园1号");
  });

  it("expands one box per row into rows of one source group, or keeps the count", () => {
    const text = "张三 13800138000 北京市海淀区中关村大街27号\n5斤苹果 3箱";
    const rows = parse_order_text(text);
    expect(rows.map((r) => [r.spec_name, r.quantity, r.quantity_locked])).toEqual([
      ["5斤苹果", "1", true], ["5斤苹果", "1", true], ["5斤苹果", "1", true],
    ]);
    expect(new Set(rows.map((r) => r.source_group_id)).size).toBe(1);
    expect(new Set(rows.map((r) => r.id)).size).toBe(3);
    const [one] = parse_order_text(text, undefined, OFF);
    expect([one.quantity, one.quantity_locked]).toEqual(["3", undefined]);
  });

  it("gives a record without item an empty spec, quantity 1 and 0.08 less confidence", () => {
    const [plain] = parse_order_text("张三 13800138000 北京市海淀区中关村大街27号", undefined, OFF);
    const [withItem] = parse_order_text("张三 13800138000 北京市海淀区中关村大街27号 5斤苹果", undefined, OFF);
    expect([plain.spec_name, plain.quantity]).toEqual(["", "1"]);
    expect(Number(withItem.confidence) - Number(plain.confidence)).toBeCloseTo(0.08);
  });

  it("moves a bracketed request to the remark and keeps a bracketed building in the address", () => {
    const [r] = parse_order_text("张三 13800138000 上海市徐汇区漕溪北路88号（圣爱大厦）（请放门卫）", undefined, OFF);
    expect(r.remark).toBe("请放门卫");
    expect(r.detail_address).toBe("漕溪北路88号（圣爱大厦）");
  });

  it("keeps remark words of a labelled address line in the detail as well", () => {
    const text = "收件人：张三\n电话：13800138000\n地址：北京市海淀区中关村大街27号 备注：放快递柜";
    const [r] = parse_order_text(text, undefined, OFF);
    expect(r.remark).toBe("放快递柜");
    expect(r.detail_address).toContain("放快递柜");
  });

  it("removes a sender block of three lines as a whole", () => {
    const records = parse_order_text("寄件人\n老李\n13566667777\n张三 13800138000 北京市海淀区中关村大街27号", undefined, OFF);
    expect(records.map((r) => [r.recipient_name, r.phone, r.sender_name, r.sender_phone])).toEqual([
      ["张三", "13800138000", "老李", "13566667777"],
    ]);
  });

  it("keeps 收 on a name glued to the house number", () => {
    const [r] = parse_order_text("北京市海淀区中关村大街27号张三收 13800138000", undefined, OFF);
    expect(r.recipient_name).toBe("张三收");
  });

  it("fails without any mobile number", () => {
    expect(() => parse_order_text("张三 北京市海淀区中关村大街27号 010-12345678")).toThrow(NO_PHONE_MESSAGE);
    expect(parse_order_text("  \n ")).toEqual([]);
  });

  it("still gives a record without a recognisable region", () => {
    const [r] = parse_order_text("张三 13800138000 幸福小区5栋", undefined, OFF);
    expect([r.region_status, r.detail_address, r.confidence]).toEqual(["unknown", "幸福小区5栋", "0.59"]);
  });

  it("reads full-width digits, U+3000 and spaced phones", () => {
    const [r] = parse_order_text("姓名：潘玉　电话：１３７ １２３４ ５６７８　地址：河北省石家庄市长安区中山东路39号", undefined, OFF);
    expect([r.recipient_name, r.phone, r.province, r.city, r.district, r.detail_address]).toEqual([
      "潘玉", "13712345678", "河北省", "石家庄市", "长安区", "中山东路39号",
    ]);
  });
});

// Shapes of real chat pastes that used to give plainly wrong records. Each record is
// [name, phone, province/city/district, detail, spec, quantity].
describe("parse_order_text on chat order shapes", () => {
  type Row = [string, string, string, string, string, string];
  const cases: { shape: string; text: string; want: Row[] }[] = [
    // Chat noise is not address.
    {
      shape: "greetings and thanks",
      text: "你好老板，辛苦了\n周杰 13711112222 广东省广州市天河区体育西路 3号 谢谢",
      want: [["周杰", "13711112222", "广东省/广州市/天河区", "体育西路 3号", "", "1"]],
    },
    {
      shape: "chat header line",
      text: "小美 10:32\n四川省绵阳市涪城区 临园路 45号 蒋文 13541234567",
      want: [["蒋文", "13541234567", "四川省/绵阳市/涪城区", "临园路 45号", "", "1"]],
    },
    {
      shape: "order number and zip code",
      text: "订单号：202405118899 收件人：罗兰 手机：13677778888 地址：陕西省西安市雁塔区 小寨东路 1号 邮编：710061",
      want: [["罗兰", "13677778888", "陕西省/西安市/雁塔区", "小寨东路 1号", "", "1"]],
    },
    {
      shape: "circled list markers",
      text: "① 韩梅 13511223344 河北省保定市竞秀区 东风西路 88号\n② 林涛 13611223344 河北省唐山市路北区 建设北路 66号",
      want: [
        ["韩梅", "13511223344", "河北省/保定市/竞秀区", "东风西路 88号", "", "1"],
        ["林涛", "13611223344", "河北省/唐山市/路北区", "建设北路 66号", "", "1"],
      ],
    },
    {
      shape: "lead-in line and 1) markers",
      text: "3单：\n1) 唐僧 13722334455 甘肃省兰州市城关区 庆阳路 5号\n2) 沙僧 13822334455 青海省西宁市城中区 南大街 9号",
      want: [
        ["唐僧", "13722334455", "甘肃省/兰州市/城关区", "庆阳路 5号", "", "1"],
        ["沙僧", "13822334455", "青海省/西宁市/城中区", "南大街 9号", "", "1"],
      ],
    },
    {
      shape: "bracketed labels",
      text: "【收件人】苏轼【电话】13533445566【地址】浙江省杭州市上城区 解放路 10号",
      want: [["苏轼", "13533445566", "浙江省/杭州市/上城区", "解放路 10号", "", "1"]],
    },
    {
      shape: "收件人信息 and 省市区：",
      text: "收件人信息\n省市区：湖北省 恩施州 恩施市\n详细地址：舞阳大道 20号\n收件人：覃明 电话：13872223333",
      want: [["覃明", "13872223333", "湖北省/恩施土家族苗族自治州/恩施市", "舞阳大道 20号", "", "1"]],
    },
    {
      shape: "the 县 of a county written short",
      text: "海南省 陵水县 英州镇 椰林路 5号 符强 13876543210",
      want: [["符强", "13876543210", "海南省//陵水黎族自治县", "英州镇 椰林路 5号", "", "1"]],
    },
    {
      shape: "a city written twice",
      text: "杭州市 杭州 拱墅区 湖墅南路 8号 许仙 13588889999",
      want: [["许仙", "13588889999", "浙江省/杭州市/拱墅区", "湖墅南路 8号", "", "1"]],
    },
    // Segmentation.
    {
      shape: "labelled blocks, names stay with their order",
      text: "收货人：张一\n手机：13100001111\n地址：广东省东莞市 南城街道 鸿福路 1号\n收货人：李二\n手机：13200002222\n地址：广东省中山市 石岐街道 孙文中路 2号",
      want: [
        ["张一", "13100001111", "广东省/东莞市/其他区", "南城街道 鸿福路 1号", "", "1"],
        ["李二", "13200002222", "广东省/中山市/其他区", "石岐街道 孙文中路 2号", "", "1"],
      ],
    },
    {
      shape: "寄： is a sender block",
      text: "寄：王老板 13999990000\n收：陈二狗 13866665555 安徽省合肥市蜀山区 长江西路 100号",
      want: [["陈二狗", "13866665555", "安徽省/合肥市/蜀山区", "长江西路 100号", "", "1"]],
    },
    {
      shape: "two numbers of one recipient",
      text: "刘备 13700001111/13900002222 河南省南阳市卧龙区 卧龙路 3号 2箱",
      want: [["刘备", "13700001111", "河南省/南阳市/卧龙区", "卧龙路 3号", "", "2"]],
    },
    {
      shape: "address-first orders on one line keep their counts",
      text: "山东省济宁市任城区 太白楼路 1号 宋江 13600001111 3箱 山东省泰安市泰山区 东岳大街 2号 林冲 13600002222 1箱",
      want: [
        ["宋江", "13600001111", "山东省/济宁市/任城区", "太白楼路 1号", "", "3"],
        ["林冲", "13600002222", "山东省/泰安市/泰山区", "东岳大街 2号", "", "1"],
      ],
    },
    {
      shape: "a remark before a one-line order",
      text: "备注：不要放驿站 张三 13800138000 北京市朝阳区 建国路 1号",
      want: [["张三", "13800138000", "北京市/北京市/朝阳区", "建国路 1号", "", "1"]],
    },
    // Counts and items written without a unit, and totals.
    {
      shape: "a total before the phone",
      text: "合计2箱 13812340000 福建省厦门市思明区 鹭江道 8号 郑和",
      want: [["郑和", "13812340000", "福建省/厦门市/思明区", "鹭江道 8号", "", "2"]],
    },
    {
      shape: "a total counts the only item",
      text: "岳飞 13712340000 河南省安阳市汤阴县 岳庙街 6号\n5斤红薯\n一共3件",
      want: [["岳飞", "13712340000", "河南省/安阳市/汤阴县", "岳庙街 6号", "5斤红薯", "3"]],
    },
    {
      shape: "a total under several orders counts none of them",
      text: "孔明 13612340001 四川省成都市武侯区 武侯祠大街 231号\n周瑜 13612340002 江苏省南京市玄武区 中山路 18号\n合计2箱",
      want: [
        ["孔明", "13612340001", "四川省/成都市/武侯区", "武侯祠大街 231号", "", "1"],
        ["周瑜", "13612340002", "江苏省/南京市/玄武区", "中山路 18号", "", "1"],
      ],
    },
    {
      shape: "a table row with the count in its own column",
      text: "王芳\t13612345678\t湖北省武汉市洪山区珞喻路1037号\t热干面\t5",
      want: [["王芳", "13612345678", "湖北省/武汉市/洪山区", "珞喻路1037号", "热干面", "5"]],
    },
    {
      shape: "a count column after the address",
      text: "李白 13512345678 四川省绵阳市江油市 太白路 12号 2",
      want: [["李白", "13512345678", "四川省/绵阳市/江油市", "太白路 12号", "", "2"]],
    },
    {
      shape: "a product alone after the address",
      text: "杜甫 13912345678 浙江省杭州市西湖区 文三路 100号 龙井茶",
      want: [["杜甫", "13912345678", "浙江省/杭州市/西湖区", "文三路 100号", "龙井茶", "1"]],
    },
    {
      shape: "a house number glued to its count",
      text: "苏洵 13812345678 北京市朝阳区建国路88号3件",
      want: [["苏洵", "13812345678", "北京市/北京市/朝阳区", "建国路88号", "", "3"]],
    },
    // Names.
    {
      shape: "item after the phone of an address-first order",
      text: "四川省成都市锦江区 春熙路 8号 冯九州 15312345678 三袋擀面皮",
      want: [["冯九州", "15312345678", "四川省/成都市/锦江区", "春熙路 8号", "三袋擀面皮", "1"]],
    },
    {
      shape: "Latin labels and a Latin name",
      text: "Name: Tom Li\nTel: 13611112222\nAdd: 上海市浦东新区 张杨路 500号",
      want: [["Tom Li", "13611112222", "上海市/上海市/浦东新区", "张杨路 500号", "", "1"]],
    },
    {
      shape: "收货人 without a colon",
      text: "收货人张三 13800001111 北京市海淀区 学院路 30号",
      want: [["张三", "13800001111", "北京市/北京市/海淀区", "学院路 30号", "", "1"]],
    },
  ];
  it.each(cases)("$shape", ({ text, want }) => {
    const got = parse_order_text(text, undefined, OFF).map((r): Row => [
      r.recipient_name, r.phone, [r.province, r.city, r.district].join("/"), r.detail_address, r.spec_name, r.quantity,
    ]);
    expect(got).toEqual(want);
  });
});

describe("split_orders", () => {
  it("gives one segment per numbered item", () => {
    expect(split_orders("以下两单\n1、张三 13800138000 北京\n2、李四 13900139000 上海")).toEqual([
      "张三 13800138000 北京", "李四 13900139000 上海",
    ]);
  });

  it("cuts after a line break, 。 or ； between two phones", () => {
    expect(split_orders("张三 13800138000 北京；李四 13900139000 上海")).toEqual([
      "张三 13800138000 北京；", "李四 13900139000 上海",
    ]);
  });

  it("cuts two name-first recipients on one line before the second name", () => {
    expect(split_orders("张三 13800138000 北京市海淀区中关村大街27号院3号楼 李四 13900139000 上海市徐汇区")).toEqual([
      "张三 13800138000 北京市海淀区中关村大街27号院3号楼", "李四 13900139000 上海市徐汇区",
    ]);
  });

  it("cuts every name-first recipient of a longer line before its name", () => {
    expect(
      split_orders("张三 13800138000 北京市海淀区中关村大街27号 李四 13900139000 上海市徐汇区漕溪北路88号 王五 13700137000 广州市天河区体育西路1号"),
    ).toEqual([
      "张三 13800138000 北京市海淀区中关村大街27号", "李四 13900139000 上海市徐汇区漕溪北路88号", "王五 13700137000 广州市天河区体育西路1号",
    ]);
  });

  it("cuts two address-first recipients on one line right after the first phone", () => {
    expect(split_orders("北京市海淀区中关村大街27号 张三 13800138000 上海市徐汇区漕溪北路88号圣爱大厦 李四 13900139000")).toEqual([
      "北京市海淀区中关村大街27号 张三 13800138000", "上海市徐汇区漕溪北路88号圣爱大厦 李四 13900139000",
    ]);
  });

  it("cuts 18 characters before the second phone when no name stands before it", () => {
    const text = "张三 13800138000 北京市海淀区中关村大街27号院3号楼上海市徐汇区漕溪北路88号13900139000";
    const second = text.indexOf("13900139000");
    expect(split_orders(text)).toEqual([text.slice(0, second - 18).trim(), text.slice(second - 18).trim()]);
  });
});

describe("extract_remarks", () => {
  const cases: [string, string, string][] = [
    ["北京 备注：周末送 \n张三", "北京", "周末送"],
    ["北京 留言 ： 不要放门口", "北京", "不要放门口"],
    // Without a colon the word is part of the text: 说明书 is an item, not a remark.
    ["北京 附说明书一份", "北京 附说明书一份", ""],
    ["北京 备注周末送", "北京 备注周末送", ""],
    ["北京【请电话联系】(宿舍楼下)（3号楼）", "北京", "请电话联系；宿舍楼下"],
    ["备注：放门卫\n（放门卫）", "", "放门卫"],
    // A remark before a one-line order ends at the recipient's name or phone.
    ["备注：不要放驿站 张三 13800138000 北京市朝阳区", "张三 13800138000 北京市朝阳区", "不要放驿站"],
    ["备注：周末不收件，13800138000 北京市 李四", "13800138000 北京市 李四", "周末不收件"],
  ];
  it.each(cases)("%s", (text, restStart, remark) => {
    const got = extract_remarks(text);
    expect(got.remark).toBe(remark);
    expect(got.rest.trim().startsWith(restStart)).toBe(true);
  });
});

describe("guess_recipient_name", () => {
  const cases: [text: string, phone: string, regions: string[], want: string][] = [
    ["收货人：欧阳娜娜 13800138000", "13800138000", [], "欧阳娜娜"],
    ["13800138000 张三", "13800138000", [], "张三"],
    ["北京市海淀区 13800138000 张三 备注 放门口", "13800138000", ["北京市", "海淀区"], "张三"],
    ["中关村大街27号李四 13800138000", "13800138000", [], "李四"],
    ["北京市海淀区中关村大街27号 王五收 13800138000", "13800138000", ["北京市", "海淀区"], "王五收"],
    ["手机：13800138000 3箱 幸福小区", "13800138000", [], ""],
    ["赵六收件 幸福路 13800138000", "13800138000", [], "赵六"],
    ["电话 13800138000", "13800138000", [], ""],
    // Only a lone run after the phone is a name; a unit number with its digits is not.
    ["13800138000 5单元", "13800138000", [], ""],
    ["13800138000 张三 2", "13800138000", [], "张三"],
    ["中关村大街27号院 13800138000，买买提·艾力。", "13800138000", [], "买买提·艾力"],
  ];
  it.each(cases)("%s", (text, phone, regions, want) => {
    expect(guess_recipient_name(text, phone, { matchedRegionTexts: regions })).toBe(want);
  });
});

describe("clean_detail_address", () => {
  const ctx = { province: "北京市", city: "北京市", district: "海淀区", specName: "" };
  const cases: [string, typeof ctx, string][] = [
    ["地址：详细地址：中关村大街27号", ctx, "中关村大街27号"],
    ["地址", ctx, "地址"],
    ["中关村大街27号， 5斤苹果 （）", { ...ctx, specName: "5斤苹果" }, "中关村大街27号"],
    ["北京市海淀区中关村大街27号。", ctx, "中关村大街27号"],
    ["中关村大街27号 2.5号楼", ctx, "中关村大街27号 2.5号楼"],
    ["东莞市长安镇乌沙社区", { province: "广东省", city: "东莞市", district: "其他区", specName: "" }, "长安镇乌沙社区"],
  ];
  it.each(cases)("%s", (text, context, want) => expect(clean_detail_address(text, context)).toBe(want));
});

describe("local_confidence", () => {
  const region = (regionStatus: string, province = "北京市", city = "北京市", district = "海淀区", detail = "中关村") =>
    ({ regionStatus, province, city, district, detail }) as Parameters<typeof local_confidence>[1];
  const cases: [string, Parameters<typeof local_confidence>[1], boolean, string][] = [
    ["张三", region("exact"), true, "0.95"],
    ["", region("exact"), true, "0.80"],
    ["张三", region("inferred"), false, "0.87"],
    ["张三", region("partial", "河南省", "", "济源市"), true, "0.87"],
    ["张三", region("ambiguous", "", "", ""), true, "0.60"],
    ["张三", region("unknown", "", "", ""), true, "0.67"],
    ["", region("unknown", "", "", ""), false, "0.44"],
    ["", region("ambiguous", "", "", "", ""), false, "0.35"],
  ];
  it.each(cases)("%s %o %s", (name, r, items, want) => expect(local_confidence(name, r, items)).toBe(want));
});

describe("sender_from_text", () => {
  it("falls back to the default sender where the text names none", () => {
    const defaultSender: SenderProfile = {
      customerAlias: "a", name: "默认", phone: "13511110000", province: "", city: "", district: "",
      township: "", detailAddress: "", address: "江西赣州",
    };
    expect(sender_from_text("寄件人：老王", defaultSender)).toMatchObject({ name: "老王", phone: "13511110000", address: "江西赣州" });
    expect(sender_from_text("张三", defaultSender)).toMatchObject({ name: "默认", phone: "13511110000" });
  });
});
