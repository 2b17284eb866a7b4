import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { mapGatewayConfig, mapWallet } from "./ai_gateway";
import { normalizeAiSettings } from "./ai_settings";
import { addAiUsageRecord, emptyAiUsageSummary, normalizeAiUsageRecord, type AiUsageView } from "./ai_usage";
import { AiUsageDialog, type SaveFile } from "./AiUsageDialog";
import type { AiController } from "./useAi";

const now = new Date().toISOString();
const records = [
  {
    at: now,
    operation: "识别",
    model: "deepseek-flash",
    mode: "byok",
    promptTokens: 100,
    totalTokens: 120,
    completionTokens: 20,
    inputContent: "张三",
    outputContent: "[]",
  },
  { at: now, operation: "校准", model: "deepseek-flash", mode: "builtin", totalTokens: 240, chargedPoints: 3 },
  { at: now, operation: "识别", model: "deepseek-flash", mode: "builtin", totalTokens: 10 },
];

function controller(view: AiUsageView, overrides: Partial<AiController> = {}): AiController {
  let usage = emptyAiUsageSummary();
  for (const record of records) usage = addAiUsageRecord(usage, normalizeAiUsageRecord(record)!);
  return {
    settings: { ...normalizeAiSettings({ mode: view === "all" ? "builtin" : view }), hasApiKey: true },
    setSettings: vi.fn(),
    usage,
    recordUsage: vi.fn(),
    clearUsage: vi.fn(async () => true),
    config: mapGatewayConfig({ markup_multiplier: "1.20" }),
    wallet: { kind: "ok", wallet: { ...mapWallet(null), availablePoints: 12345 } },
    gatewayLoading: false,
    refreshGateway: vi.fn(async () => undefined),
    refreshWallet: vi.fn(async () => ({ kind: "idle" as const })),
    ownKeyBalance: null,
    refreshOwnKeyBalance: vi.fn(async () => undefined),
    saveKey: vi.fn(),
    sessionKey: vi.fn(),
    clearKey: vi.fn(),
    testOwnKey: vi.fn(),
    testGateway: vi.fn(),
    busy: false,
    usageOpen: true,
    usageView: view,
    setUsageView: vi.fn(),
    openUsage: vi.fn(),
    closeUsage: vi.fn(),
    setMessage: vi.fn(),
    ...overrides,
  };
}

// Writing a workbook takes seconds on a busy machine.
const slow = { timeout: 20_000 };

function dialog(ai: AiController, onSaveFile: SaveFile = vi.fn(async () => null)) {
  render(<AiUsageDialog ai={ai} onSaveFile={onSaveFile} />);
  return within(screen.getByRole("dialog", { name: "AI 积分与 Token 用量" }));
}

describe("the usage dialog", () => {
  it("shows the wallet, today's points and the built-in calls, and opens a call's texts", () => {
    const view = dialog(controller("builtin"));
    expect(view.getByText("12,345 积分")).toBeTruthy();
    expect(view.getByText("调用明细（当前视图 2 次）")).toBeTruthy();
    expect(view.getByText(/当前倍率 1.20x（空闲时段）/)).toBeTruthy();
    expect(view.getAllByText("3 积分")).toHaveLength(3); // today, this month and the average
    expect(view.getByText(/另有 1 条内置 AI 记录产生于旧版本/)).toBeTruthy();
    const old = view.getAllByRole("button", { name: /识别/ })[0] as HTMLButtonElement;
    expect(old.disabled).toBe(true);
    expect(old.title).toBe("旧记录未保存正文");
  });

  it("shows an own-key call without cache counts as of unknown cost", () => {
    const view = dialog(controller("byok"));
    expect(view.getByText(/预计费用 费用未知/)).toBeTruthy();
    expect(view.getByText(/有 1 条记录缺少缓存命中/)).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: /识别/ }));
    const detail = screen.getByRole("dialog", { name: "AI 调用详情（仅本机）" });
    expect(within(detail).getByText("张三")).toBeTruthy();
  });

  it("exports the view as a workbook and says where it went, or that it was cancelled or failed", async () => {
    const ai = controller("all");
    const saveFile = vi.fn<SaveFile>(async () => "/home/u/AI用量.xlsx");
    const view = dialog(ai, saveFile);
    fireEvent.click(view.getByRole("button", { name: "导出表格" }));
    await view.findByText("AI 用量表格已保存到本机：/home/u/AI用量.xlsx", undefined, slow);
    const [name, format, bytes] = saveFile.mock.calls[0];
    expect(name).toMatch(/^AI用量_总用量_\d{4}-\d{2}-\d{2}\.xlsx$/);
    expect(format).toBe("xlsx");
    expect(String.fromCharCode(bytes[0], bytes[1])).toBe("PK");

    saveFile.mockResolvedValueOnce(null);
    fireEvent.click(view.getByRole("button", { name: "导出表格" }));
    await view.findByText("已取消导出 AI 用量表格。", undefined, slow);
    saveFile.mockRejectedValueOnce("permission denied");
    fireEvent.click(view.getByRole("button", { name: "导出表格" }));
    await view.findByText("AI 用量表格导出失败，请检查保存权限后重试。", undefined, slow);
    expect(ai.setMessage).toHaveBeenLastCalledWith("AI 用量表格导出失败，请检查保存权限后重试。");
  });

  it("switches the mode and the view together, and refreshes the wallet in the built-in view", async () => {
    const ai = controller("builtin");
    const view = dialog(ai);
    fireEvent.click(view.getByRole("button", { name: "自主接入" }));
    expect(ai.setSettings).toHaveBeenCalledWith(expect.objectContaining({ mode: "byok" }));
    expect(ai.setUsageView).toHaveBeenCalledWith("byok");
    fireEvent.click(view.getByRole("button", { name: "刷新余额" }));
    await view.findByText("砚舟 AI 余额已刷新。");
    expect(ai.refreshWallet).toHaveBeenCalled();
  });
});
