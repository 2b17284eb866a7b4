import { create_address_record } from "../records/address_record";
import { newCustomerEntry } from "../capture/customers";
import { assistRegions, REGION_ASSIST_NO_KEY } from "../capture/region_assist";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import {
  AI_UNAVAILABLE_MESSAGE,
  aiNotConnected,
  countDistinctRecipients,
  parsedMessage,
  runRecognition,
  type ParseRunInput,
} from "./parseRun";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

const ORDER = "张伟 13812345678 广东省深圳市南山区科技园科苑路15号 5斤苹果 3箱";
const TWO_ORDERS =
  "1、张三 13800138000 广东省广州市天河区体育西路1号 5斤苹果 1箱\n2、李四 13900139000 广东省佛山市禅城区季华五路8号 5斤苹果 2箱";

const sender = { ...newCustomerEntry(1), id: "s1", customerCode: "K01", customerAlias: "老王", name: "王五", phone: "13700137000" };

function input(overrides: Partial<ParseRunInput>): ParseRunInput {
  let t = 1000;
  return {
    text: ORDER,
    mode: "rule",
    batch: { batchId: "batch-123456789", importedAtMs: 500, timezoneOffsetMinutes: -480, inputMethod: "system_paste", sourceBatchId: null },
    sender,
    smartSender: true,
    autoCompleteRegions: true,
    oneBoxPerRow: false,
    aiAssist: false,
    aiUsable: false,
    requestAi: aiNotConnected,
    existing: [],
    storeHistory: false,
    now: () => (t += 10),
    newId: (() => {
      let n = 0;
      return () => `new-${++n}`;
    })(),
    ...overrides,
  };
}

describe("runRecognition", () => {
  it("stamps every record with the batch, the parse time, the customer and the sender", async () => {
    const run = await runRecognition(input({}));
    expect(run.records).toHaveLength(1);
    expect(run.records[0]).toMatchObject({
      batch_id: "batch-123456789",
      imported_at: 500,
      parsed_at: 1020,
      imported_timezone_offset_minutes: -480,
      input_method: "system_paste",
      source_text: ORDER,
      customer_id: "s1",
      customer_code: "K01",
      customer_name: "老王",
      sender_id: "s1",
      sender_name: "王五",
      sender_phone: "13700137000",
      recipient_name: "张伟",
      quantity: "3",
    });
  });

  it("stores the run as a batch and its records in the desktop application", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    const run = await runRecognition(input({ storeHistory: true, oneBoxPerRow: true }));
    await run.stored;
    const [created] = fake.argsOf("history_create_batch");
    expect(created.batch).toMatchObject({
      id: "batch-123456789",
      parseMode: "rule",
      sourceText: ORDER,
      parseStartedAtMs: 1010,
      parsedAtMs: 1020,
      finishedAtMs: 1020,
      defaultSenderId: "s1",
      oneBoxPerRow: true,
    });
    expect(JSON.parse(String((created.batch as { defaultSenderSnapshotJson: string }).defaultSenderSnapshotJson))).toMatchObject({ id: "s1", name: "王五" });
    const [saved] = fake.argsOf("history_save_batch_records");
    expect(saved).toMatchObject({ batchId: "batch-123456789", updatedAtMs: 1020, sourceTexts: [ORDER] });
    const records = saved.records as Array<Record<string, unknown>>;
    expect(records.map((r) => [r.sourceTextIndex, "sourceText" in r])).toEqual([
      [0, false],
      [0, false],
      [0, false],
    ]);
    expect(fake.names).toEqual(["history_create_batch", "history_save_batch_records"]);
  });

  it("expands a capture of three boxes into three rows of one when one box per row is on", async () => {
    const capture = { id: "cap-1", text: ORDER, capturedAtMs: 700, mode: "local" as const, sender, smartSender: false };
    const run = await runRecognition(input({ capture, oneBoxPerRow: true, batch: { batchId: "cap-1", importedAtMs: 700, timezoneOffsetMinutes: 0, inputMethod: "clipboard_button", sourceBatchId: null } }));
    expect(run.records.map((r) => [r.id === run.records[0].id, r.quantity, r.quantity_locked])).toEqual([
      [true, "1", true],
      [false, "1", true],
      [false, "1", true],
    ]);
    expect(new Set(run.records.map((r) => r.id)).size).toBe(3);
    expect(new Set(run.records.map((r) => r.source_group_id)).size).toBe(1);
  });

  it("adds nothing for a capture that repeats an order of the workbench", async () => {
    const first = await runRecognition(input({}));
    const capture = { id: "cap-2", text: ORDER, capturedAtMs: 700, mode: "local" as const, sender, smartSender: true };
    const run = await runRecognition(input({ capture, existing: first.records }));
    expect(run.duplicate).toBe(true);
    expect(run.records).toEqual([]);
    expect(run.skipped).toBe(1);
  });

  it("fails a manual AI parse while AI is not connected, and falls back to the local parser for a capture", async () => {
    await expect(runRecognition(input({ mode: "ai" }))).rejects.toThrow(`AI 识别：${AI_UNAVAILABLE_MESSAGE}`);
    const capture = { id: "cap-3", text: TWO_ORDERS, capturedAtMs: 700, mode: "auto" as const, sender, smartSender: true };
    const run = await runRecognition(input({ text: TWO_ORDERS, capture }));
    expect(run.parseMode).toBe("rule");
    expect(run.records).toHaveLength(2);
    expect(run.fallbackNotice).toBe("检测到 2 个独立收件地址；当前 AI 模式还不可用，已回退本地识别。");
    expect(run.autoNotice).toBe("智能选择：检测到 2 个独立收件地址，使用本地识别");
  });

  it("gives each message of a transcript the sender line of its own author, not another customer's", async () => {
    const text = [
      "老王",
      "昨天 10:01",
      "张伟 13812345678 广东省深圳市南山区科苑路15号",
      "发件人：王店长 15811112222",
      "小李",
      "昨天 10:05",
      "李娜 13900001111 浙江省杭州市西湖区文三路478号",
      "老王",
      "昨天 10:09",
      "陈静 13711112222 四川省成都市武侯区人民南路12号",
    ].join("\n");
    const run = await runRecognition(input({ text }));
    expect(run.records.map((r) => [r.recipient_name, r.sender_name, r.sender_phone, r.source_text === text])).toEqual([
      ["张伟", "王店长", "15811112222", true],
      ["李娜", "王五", "13700137000", true],
      ["陈静", "王店长", "15811112222", true],
    ]);
    const off = await runRecognition(input({ text, smartSender: false }));
    expect(off.records.map((r) => r.sender_name)).toEqual(["王五", "王五", "王五"]);
  });

  it("reports a parse without any phone as the local parser's failure", async () => {
    await expect(runRecognition(input({ text: "明天发货" }))).rejects.toThrow(/^本地规则识别：/);
  });
});

describe("parse helpers", () => {
  it("words the parse message", () => {
    expect(parsedMessage({ accumulate: true, count: 3, skipped: 0, batchId: "abcdef123456", oneBoxPerRow: true, regionNotice: "" })).toBe(
      "已追加 3 条，批次 abcdef12，数量已按一箱一行展开。",
    );
    expect(parsedMessage({ accumulate: false, count: 1, skipped: 2, batchId: "x1", oneBoxPerRow: false, regionNotice: "AI 未能确认缺失地区" })).toBe(
      "已识别 1 条，已跳过 2 条重复记录，批次 x1，保留原始数量，未按一箱一行展开。 AI 未能确认缺失地区",
    );
  });

  it("counts distinct recipients without the sender's own phone", () => {
    const records = [
      create_address_record({ id: "1", recipient_name: "甲", phone: "13800138000", province: "广东省" }),
      create_address_record({ id: "2", recipient_name: "甲", phone: "13800138000", province: "广东省" }),
      create_address_record({ id: "3", recipient_name: "乙", phone: "13700137000" }),
    ];
    expect(countDistinctRecipients(records, [])).toBe(2);
    expect(countDistinctRecipients(records, ["137 0013 7000"])).toBe(1);
  });

  it("asks once per distinct region request and says when AI is not usable", async () => {
    const incomplete = create_address_record({ id: "1", detail_address: "科苑路15号", province: "广东省" });
    const twin = { ...incomplete, id: "2" };
    expect((await assistRegions([incomplete], { usable: false, request: aiNotConnected })).notice).toBe(REGION_ASSIST_NO_KEY);
    const request = vi.fn(async () => [{ province: "广东省", city: "深圳市", district: "南山区" }]);
    const assisted = await assistRegions([incomplete, twin], { usable: true, request });
    expect(request).toHaveBeenCalledTimes(1);
    expect(assisted.records.map((r) => r.district)).toEqual(["南山区", "南山区"]);
    expect(assisted.notice).toBe("AI 已补全：市 = 深圳市、区县 = 南山区");
  });
});
