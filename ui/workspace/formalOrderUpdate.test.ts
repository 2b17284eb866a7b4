import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { create_address_record } from "../records/address_record";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { sameFormalRecord, updateFormalOrder, updateFormalOrders } from "./formalOrderUpdate";

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({
    handlers: { data_center_update_record: () => null, data_center_update_records: () => null },
  });
});
afterEach(() => fake.uninstall());

const order = (id: string, fields: Record<string, unknown> = {}) =>
  ({
    ...create_address_record({
      id,
      recipient_name: "张三",
      phone: "13800138000",
      province: "广东省",
      city: "深圳市",
      district: "南山区",
      detail_address: "科技园科苑路15号",
      spec_name: "5斤",
      quantity: "1",
      batch_id: `b-${id}`,
      source_text: `原文 ${id}`,
      confidence: "0.95",
      region_status: "exact",
      province_code: "440000",
      city_code: "440300",
      district_code: "440305",
      sender_name: "老王",
      sender_phone: "13999998888",
      sender_address: "江西省赣州市章贡区",
      review_signature: "sig",
    }),
    ...fields,
  }) as ReturnType<typeof create_address_record> & { updatedAtMs?: number };

describe("storing edited formal orders", () => {
  it("sends the whole order with its quality among the context and the update time it was listed with", async () => {
    const edited = { ...order("a", { updatedAtMs: 1700 }), remark: "加急" };
    await updateFormalOrder(edited, [order("a"), order("b")]);
    const [args] = fake.argsOf("data_center_update_record") as Array<{
      record: Record<string, unknown>;
      expectedUpdatedAtMs: number;
    }>;
    expect(args.expectedUpdatedAtMs).toBe(1700);
    expect(args.record).toMatchObject({ id: "a", remark: "加急", reviewSignature: "sig", qualityStatus: "problem" });
    expect(args.record.qualityIssues).toEqual(["高度疑似重复"]);
  });

  it("checks a bulk edit once over the context and stores only the edited orders", async () => {
    await updateFormalOrders([order("a", { recipient_name: "李四" })], [order("a"), order("b")]);
    const [args] = fake.argsOf("data_center_update_records") as Array<{ records: Array<Record<string, unknown>> }>;
    expect(args.records).toHaveLength(1);
    expect(args.records[0]).toMatchObject({
      id: "a",
      recipientName: "李四",
      qualityStatus: "normal",
      qualityIssues: [],
    });
  });

  it("tells versions apart by their stored form only", () => {
    const a = order("a");
    expect(sameFormalRecord(a, { ...a, updatedAtMs: 5 } as typeof a)).toBe(true);
    expect(sameFormalRecord(a, { ...a, remark: "改" })).toBe(false);
  });
});
