import { fromFormalOrder } from "./formalOrder";

describe("fromFormalOrder", () => {
  it("keeps the formal order's keys and adds the record fields of the same values", () => {
    const record = fromFormalOrder({
      id: "o1",
      recipientName: "张三",
      senderAlias: "x",
      senderCustomerAlias: "老客户",
      senderName: "李四",
      senderAddress: "浙江省杭州市文三路",
      dataCenterBatchId: "dc-1",
      globalOrderId: '["t","w","o1"]',
      shippingExceptionKind: "print_failed",
      printedAtMs: 5,
      waybillPrintData: { not: "text" },
      origin: null,
      qualityIssues: null,
      printCount: null,
    });
    expect(record).toMatchObject({
      id: "o1",
      recipient_name: "张三",
      dataCenterBatchId: "dc-1",
      global_order_id: '["t","w","o1"]',
      globalOrderId: '["t","w","o1"]',
      shippingExceptionKind: "print_failed",
      customer_name: "老客户",
      sender_detail_address: "浙江省杭州市文三路",
      quantity: "1",
      phone: "",
      printed_at_ms: 5,
      waybillPrintData: "",
      origin: {},
      qualityIssues: [],
      printCount: null,
    });
  });

  it("keeps a text of print data, the origin and the issue labels as they come", () => {
    const record = fromFormalOrder({
      id: "o2",
      waybillPrintData: "{}",
      origin: { teamId: "t" },
      qualityIssues: ["手机号为空"],
      printedAtMs: "5",
    });
    expect(record.waybillPrintData).toBe("{}");
    expect(record.origin).toEqual({ teamId: "t" });
    expect(record.qualityIssues).toEqual(["手机号为空"]);
    expect(record.printed_at_ms).toBeUndefined();
    expect(fromFormalOrder(null)).toMatchObject({ id: "", origin: {}, qualityIssues: [], waybillPrintData: "" });
  });
});
