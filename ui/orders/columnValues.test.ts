import { describe, expect, it } from "vitest";
import { shownColumnValue, storedColumnValue } from "./columnValues";

const waybill = {
  waybillStatus: { "": "未取号", printed: "打印成功", print_failed: "打印失败" },
  shippingException: { printing_timeout: "打印超时" },
};

describe("column filter values", () => {
  it.each([
    ["shipping_exception", "printing_timeout", "打印超时"],
    ["shipping_exception", "", "—"],
    ["waybill_status", "print_failed", "打印失败"],
    ["waybill_status", "", "未取号"],
    ["export_status", "exported", "已导出"],
    ["export_status", "", ""],
    ["issue", "problem", "有问题"],
    ["issue", "unknown", "旧订单待检查"],
    ["issue", "normal", "正常"],
    ["recipient_name", "张三", "张三"],
    ["recipient_name", "", ""],
    ["remark", "正常", "正常"],
    ["waybill_status", "acquiring", "acquiring"],
  ])("%s %j shows as %j and maps back", (column, stored, shown) => {
    expect(shownColumnValue(column, stored, waybill)).toBe(shown);
    expect(storedColumnValue(column, shown, waybill)).toBe(stored);
  });
});
