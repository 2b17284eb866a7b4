// Business lines for the report tests: a line with every field filled, overridden per case.
import type { BusinessLine } from "../reportLines";

let next = 0;

export function businessLine(fields: Partial<BusinessLine> = {}): BusinessLine {
  next += 1;
  return {
    id: `ev-1:${next}`,
    exportEventId: "ev-1",
    exportedAtMs: new Date(2026, 4, 20, 9, 30).getTime(),
    fileName: "五月导出.xlsx",
    recordId: `r-${next}`,
    globalOrderId: `g-${next}`,
    customerId: "c1",
    customerCode: "K01",
    customerName: "华东客户",
    senderId: "c1",
    senderCustomerAlias: "华东",
    senderName: "李四",
    senderPhone: "13900000000",
    senderProvince: "浙江省",
    senderCity: "杭州市",
    senderDistrict: "西湖区",
    senderTownship: "",
    senderDetailAddress: "文三路 1 号",
    senderAddress: "浙江省杭州市西湖区文三路 1 号",
    recipientName: "赵六",
    phone: "13800000001",
    province: "江苏省",
    city: "南京市",
    district: "玄武区",
    township: "孝陵卫街道",
    detailAddress: "中山门大街 2 号",
    remark: "",
    originalAddress: "江苏省南京市玄武区孝陵卫街道中山门大街 2 号",
    sourceText: "赵六 13800000001 江苏省南京市玄武区孝陵卫街道中山门大街 2 号",
    confidence: "0.95",
    importedAtMs: new Date(2026, 4, 20, 9, 0).getTime(),
    importedTimezoneOffsetMinutes: -480,
    skuCode: "A-1",
    productShortName: "苹果",
    specName: "5斤装",
    quantity: 1,
    costPriceCents: 800,
    agentPriceCents: 1250,
    retailPriceCents: 2000,
    matchStatus: "matched",
    ...fields,
  };
}
