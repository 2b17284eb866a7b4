import { describe, expect, it } from "vitest";
import { printDataDiagnostic } from "./waybillRecords";
import { historyEntries, historyTime, printDataSummaryLines } from "./waybillSummaries";

describe("the safe summary of print data", () => {
  it.each([
    [
      "missing print data",
      null,
      { tracking: "YT1", courier: "圆通速递" },
      ["单号：YT1", "快递：圆通速递", "printData：缺失"],
    ],
    [
      "plain data with a template name",
      [{ templateURL: "https://t", ver: "2", data: { recipient: { name: "李四" }, waybillCode: "YT1" } }],
      { templateName: "圆通一联单" },
      [
        "模板：圆通一联单",
        `printData：正常（明文，长度 ${JSON.stringify({ recipient: { name: "李四" }, waybillCode: "YT1" }).length}）`,
        "结构：templateURL + ver + data",
        "签名：缺失 · 模板地址：存在 · ver 2",
        "收件信息：存在 / 寄件信息：缺失 / 路由信息：缺失 / 单号字段：存在",
      ],
    ],
    [
      "encrypted data with a signature",
      { encryptedData: "x".repeat(40), signature: "s", templateURL: "" },
      {},
      [
        "printData：正常（密文（encryptedData），长度 40）",
        "结构：encryptedData + signature + templateURL",
        "签名：存在 · 模板地址：缺失",
        "收件信息：密文形态，本地无法判断（解密由菜鸟云打印组件完成）",
      ],
    ],
    [
      "an object of neither form",
      {},
      {},
      [
        "printData：正常（无法识别，长度 0）",
        "结构：（无顶层字段）",
        "签名：缺失 · 模板地址：缺失",
        "收件信息：密文形态，本地无法判断（解密由菜鸟云打印组件完成）",
      ],
    ],
  ])("%s", (_name, data, facts, lines) => {
    const diagnostic = data === null ? null : printDataDiagnostic(data);
    expect(printDataSummaryLines(diagnostic, facts)).toEqual(lines);
  });

  it("never shows the data itself", () => {
    const lines = printDataSummaryLines(
      printDataDiagnostic({ templateURL: "u", data: { recipient: { name: "张三", mobile: "13800001111" } } }),
    ).join("\n");
    expect(lines).not.toContain("张三");
    expect(lines).not.toContain("13800001111");
  });
});

describe("the fulfilment history", () => {
  it("words each event with its local time, label, tone and the facts it carries", () => {
    const at = new Date(2024, 0, 5, 8, 3, 9).getTime();
    const entries = historyEntries([
      { id: "e1", eventType: "acquired", trackingNumber: "YT1", createdAtMs: at, metadata: {} },
      {
        id: "e2",
        eventType: "print_failed",
        trackingNumber: "YT1",
        printerName: "打印机 A",
        printTaskId: "task-9",
        errorCode: "OFFLINE",
        safeErrorMessage: "打印机离线",
        createdAtMs: at + 61_000,
        metadata: { printRound: 2 },
      },
      { id: "e3", eventType: "reprint_submitted", createdAtMs: at, metadata: { printRound: 1 } },
      { id: "e4", eventType: "custom_step", createdAtMs: at, metadata: "bad" },
    ]);
    expect(entries).toEqual([
      { id: "e1", time: "01-05 08:03:09", title: "取号成功", detail: "YT1", tone: "ok" },
      {
        id: "e2",
        time: "01-05 08:04:10",
        title: "打印失败",
        detail: "YT1 · 打印机 打印机 A · taskID task-9 · OFFLINE · 打印机离线 · 第 2 次",
        tone: "danger",
      },
      { id: "e3", time: "01-05 08:03:09", title: "重新打印", detail: "", tone: "progress" },
      { id: "e4", time: "01-05 08:03:09", title: "custom_step", detail: "", tone: "muted" },
    ]);
  });

  it.each([null, {}, "events", 3])("reads %j as no events", (reply) => {
    expect(historyEntries(reply)).toEqual([]);
  });

  it("pads every field of the time to two digits", () => {
    expect(historyTime(new Date(2025, 11, 31, 23, 59, 58).getTime())).toBe("12-31 23:59:58");
    expect(historyTime(new Date(2025, 2, 1, 0, 0, 0).getTime())).toBe("03-01 00:00:00");
  });
});
