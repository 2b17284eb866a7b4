import ExcelJS from "exceljs";
import { describe, expect, it } from "vitest";
import { normalizeAiUsageRecord, type AiUsageRecord } from "./ai_usage";
import { aiUsageFileName, aiUsageWorkbook } from "./ai_usage_export";

function record(fields: Partial<AiUsageRecord>): AiUsageRecord {
  return normalizeAiUsageRecord({ at: "2026-12-19T02:30:00.000Z", operation: "识别", totalTokens: 30, ...fields })!;
}

async function readBack(bytes: Uint8Array) {
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  const sheet = workbook.getWorksheet("AI 用量")!;
  const headers = (sheet.getRow(1).values as unknown[]).slice(1);
  const rows = [2, 3].map((n) =>
    Object.fromEntries(headers.map((h, i) => [String(h), sheet.getRow(n).getCell(i + 1).value])),
  );
  return { sheet, headers, rows };
}

describe("the usage workbook", () => {
  it("writes one row per record with prices, points and continuation columns past 30,000 characters", async () => {
    const long = "甲".repeat(30_000) + "乙".repeat(30_000) + "丙".repeat(5_000);
    const bytes = await aiUsageWorkbook([
      record({
        mode: "byok",
        model: "deepseek-flash",
        promptTokens: 2_000_000,
        completionTokens: 1_000_000,
        cacheHitTokens: 1_000_000,
        cacheMissTokens: 1_000_000,
        estimatedCost: 5.02,
        pricingPeriod: "off_peak",
        inputContent: long,
        outputContent: "[]",
      }),
      record({ mode: "builtin", model: "deepseek-flash", chargedCny: "0.012", inputContent: "短" }),
    ]);
    const { sheet, headers, rows } = await readBack(bytes);
    expect(headers.slice(-4)).toEqual(["输入内容", "输出内容", "输入内容（续1）", "输入内容（续2）"]);
    expect(headers).toHaveLength(20);
    expect(sheet.views[0]).toMatchObject({ state: "frozen", ySplit: 1 });
    expect(sheet.getRow(1).font?.bold).toBe(true);
    expect(sheet.getColumn(17).width).toBe(65);

    const [own, builtin] = rows;
    expect(own).toMatchObject({
      "AI 模式": "自备 API",
      计费时段: "空闲时段",
      "缓存命中单价（元/百万Token）": 0.02,
      "输出单价（元/百万Token）": 4,
      计费口径: "按本机价格表估算",
      "预计费用（元，仅自备 API）": 5.02,
      输出内容: "[]",
    });
    expect(own["输入内容"]).toBe("甲".repeat(30_000));
    expect(own["输入内容（续1）"]).toBe("乙".repeat(30_000));
    expect(own["输入内容（续2）"]).toBe("丙".repeat(5_000));
    expect(builtin).toMatchObject({
      "AI 模式": "内置 AI",
      消耗AI积分: 2,
      计费时段: "服务端计价",
      计费口径: "服务端核验并实际扣除 AI 积分",
      输入内容: "短",
    });
    expect(builtin["缓存命中单价（元/百万Token）"]).toBeNull();
    expect(builtin["输入内容（续1）"]).toBeNull();
  });

  it("names the file by the view and the UTC date", () => {
    expect(aiUsageFileName("byok", new Date("2026-12-16T23:30:00Z"))).toBe("AI用量_自备API用量_2026-12-16.xlsx");
    expect(aiUsageFileName("builtin", new Date("2026-12-16T00:00:00Z"))).toBe("AI用量_砚舟AI用量_2026-12-16.xlsx");
  });
});
