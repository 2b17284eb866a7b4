import { ai_quantity, convert_ai_rows, INVALID_AI_ROW_MESSAGE, TOO_MANY_AI_ROWS_MESSAGE } from "./ai_rows";
import { split_chat_messages } from "./chat_text";
import type { SenderProfile } from "./message_parser";

const row = (fields: Record<string, unknown> = {}) => ({
  recipient_name: "张三",
  phone: "138 0013 8000",
  province: "广东",
  city: "深圳",
  district: "南山区",
  township: "粤海街道",
  detail_address: "科技园科苑路15号 5斤苹果",
  spec_name: "5斤苹果",
  quantity: "1",
  remark: "周末送",
  ...fields,
});

const SENDER: SenderProfile = {
  customerAlias: "果园", name: "老王", phone: "139-9999-8888", province: "江西省", city: "赣州市", district: "章贡区",
  township: "", detailAddress: "工业园1号", address: "江西省赣州市章贡区工业园1号",
};

describe("ai_quantity", () => {
  const cases: [unknown, number][] = [
    ["两", 2], ["两箱", 2], ["三件", 3], ["十二", 12], [" 3 ", 3], [3, 3], ["3箱", 3], ["2.6", 3], ["0.4", 1],
    ["1500", 1], [1500, 1], ["0", 1], ["-2", 1], ["几箱", 1], ["", 1], [null, 1], [true, 1],
  ];
  it.each(cases)("%o → %d", (value, want) => expect(ai_quantity(value)).toBe(want));
});

describe("convert_ai_rows", () => {
  it("resolves the region and cleans the detail like the local parser", () => {
    const [r] = convert_ai_rows([row()], "原文", SENDER, { oneBoxPerRow: false });
    expect([r.recognition_source, r.phone, r.province, r.city, r.district, r.province_code, r.district_code]).toEqual([
      "ai", "13800138000", "广东省", "深圳市", "南山区", "440000", "440305",
    ]);
    expect([r.detail_address, r.spec_name, r.quantity, r.remark, r.source_text]).toEqual([
      "粤海街道科技园科苑路15号", "5斤苹果", "1", "周末送", "原文",
    ]);
    expect(r.original_address).toBe("广东深圳南山区粤海街道科技园科苑路15号 5斤苹果");
    expect([r.sender_name, r.sender_phone, r.sender_customer_alias, r.sender_address]).toEqual([
      "老王", "13999998888", "果园", "江西省赣州市章贡区工业园1号",
    ]);
  });

  it("expands the quantity into rows of one group with one box per row", () => {
    const records = convert_ai_rows([row({ quantity: "两" }), row({ quantity: 1500 })], "原文");
    expect(records.map((r) => [r.quantity, r.quantity_locked])).toEqual([["1", true], ["1", true], ["1", true]]);
    expect(new Set(records.slice(0, 2).map((r) => r.source_group_id)).size).toBe(1);
    expect(records[2].source_group_id).not.toBe(records[0].source_group_id);
  });

  it("keeps the row's names where the region is not resolved and its confidence when given", () => {
    const [r] = convert_ai_rows([row({ province: "Mars", city: "", district: "", confidence: 0.9 })], "", SENDER, { oneBoxPerRow: false });
    expect([r.province, r.region_status, r.confidence]).toEqual(["Mars", "unknown", "0.9"]);
    const [computed] = convert_ai_rows([row({ recipient_name: "", spec_name: "" })], "", SENDER, { oneBoxPerRow: false });
    expect(computed.confidence).toBe("0.72");
  });

  it("reads the sender from the row, its sender address or the default sender", () => {
    const own = convert_ai_rows([row({ sender_name: "小李", sender_phone: "13711112222", sender_address: "浙江省杭州市西湖区文三路1号" })], "", SENDER)[0];
    expect([own.sender_name, own.sender_phone, own.sender_province, own.sender_city, own.sender_district, own.sender_detail_address]).toEqual([
      "小李", "13711112222", "浙江省", "杭州市", "西湖区", "文三路1号",
    ]);
    const vague = convert_ai_rows([row({ sender_address: "Room 5" })], "", SENDER)[0];
    expect([vague.sender_province, vague.sender_detail_address, vague.sender_address]).toEqual(["", "Room 5", "Room 5"]);
  });

  it("takes the source of the message that holds the row's phone", () => {
    const split = split_chat_messages("阿梅\n昨天 10:00\n李四 13900139000\n小王\n昨天 10:05\n张三 13800138000");
    const [r] = convert_ai_rows([row()], split.sourceText, SENDER, {}, split.messages);
    expect(r.source_text).toBe("小王\n昨天 10:05\n张三 13800138000");
    expect(convert_ai_rows([row({ source_text: "行" })], "全文")[0].source_text).toBe("行");
  });

  it("refuses rows that are no objects and more than 10000 records", () => {
    expect(() => convert_ai_rows([row(), "张三"], "")).toThrow(INVALID_AI_ROW_MESSAGE);
    expect(() => convert_ai_rows({ rows: [] }, "")).toThrow(INVALID_AI_ROW_MESSAGE);
    const many = Array.from({ length: 11 }, () => row({ quantity: 1000 }));
    expect(() => convert_ai_rows(many, "")).toThrow(TOO_MANY_AI_ROWS_MESSAGE);
    expect(convert_ai_rows(many.slice(0, 10), "")).toHaveLength(10000);
  });
});
