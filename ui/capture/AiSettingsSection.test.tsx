import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { mapGatewayConfig } from "./ai_gateway";
import { DEEPSEEK_BASE_URL, normalizeAiSettings, type AiSettings } from "./ai_settings";
import { emptyAiUsageSummary } from "./ai_usage";
import { AiSection, EMPTY_KEY_INPUT, type AiSectionProps } from "./AiSettingsSection";

function section(overrides: Partial<AiSectionProps> = {}) {
  const props: AiSectionProps = {
    ai: normalizeAiSettings({}),
    onAi: vi.fn(),
    onSaveKey: vi.fn(async () => true),
    onSessionKey: vi.fn(async () => true),
    onClearKey: vi.fn(),
    onTestAi: vi.fn(),
    onTestAiGateway: vi.fn(),
    aiGateway: null,
    aiGatewayLoading: false,
    aiUsage: { ...emptyAiUsageSummary(), promptTokens: 1234, completionTokens: 56, totalTokens: 1290 },
    onOpenAiUsage: vi.fn(),
    onRefreshAiGateway: vi.fn(),
    busy: false,
    ...overrides,
  };
  render(<AiSection {...props} />);
  return props;
}

describe("the built-in panel", () => {
  it("shows nothing read yet, and the local token totals", () => {
    section();
    expect(screen.getByLabelText<HTMLInputElement>("当前 AI 积分").value).toBe("尚未读取");
    expect(screen.getByLabelText<HTMLInputElement>("当前计费倍率").value).toBe("—");
    expect(screen.getByLabelText<HTMLInputElement>("累计 Token").value).toBe("输入 1,234 · 输出 56 · 合计 1,290");
    expect(screen.getByLabelText<HTMLSelectElement>("当前模型").disabled).toBe(true);
    expect(screen.getByText("AI 积分是账号级的：同一手机号的各台电脑共享。")).toBeTruthy();
  });

  it("shows the loaded wallet, multiplier, models and the server's warnings", () => {
    const config = mapGatewayConfig({
      builtin_ai_enabled: true,
      markup_multiplier: "1.50",
      current_period: "peak",
      models: [{ id: "deepseek-flash", label: "DeepSeek Flash" }, { id: "deepseek-pro" }],
      wallet: { available_points: 12345, reserved_points: 20 },
    });
    const props = section({ aiGateway: config });
    expect(screen.getByLabelText<HTMLInputElement>("当前 AI 积分").value).toBe("12,345");
    expect(screen.getByLabelText<HTMLInputElement>("当前计费倍率").value).toBe("1.50x（高峰时段）");
    expect(screen.getByText("预留中 20 积分 · 100 积分 = ¥1 内置 AI 计费额度")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("内置 AI 尚未完成服务端配置，请联系管理员。");
    fireEvent.change(screen.getByLabelText("当前模型"), { target: { value: "deepseek-pro" } });
    expect(props.onAi).toHaveBeenCalledWith(expect.objectContaining({ gatewayModel: "deepseek-pro" }));
  });
});

describe("the own-key panel", () => {
  const byok: AiSettings = {
    ...normalizeAiSettings({ mode: "byok" }),
    baseUrl: "https://ai.example.cn/v1",
    model: "qwen",
  };

  it("keeps address and model for OpenAI Compatible and resets both for DeepSeek", () => {
    const props = section({ ai: { ...byok, provider: "openai-compatible" } });
    fireEvent.change(screen.getByLabelText("Provider"), { target: { value: "deepseek" } });
    expect(props.onAi).toHaveBeenLastCalledWith(
      expect.objectContaining({ provider: "deepseek", baseUrl: DEEPSEEK_BASE_URL, model: "deepseek-chat" }),
    );
  });

  it("asks for a key before saving, and empties the field after a key was taken", async () => {
    const props = section({ ai: byok });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(screen.getByRole("status").textContent).toBe(EMPTY_KEY_INPUT);
    expect(props.onSaveKey).not.toHaveBeenCalled();

    const input = screen.getByLabelText<HTMLInputElement>("API Key");
    fireEvent.change(input, { target: { value: "  sk-123  " } });
    fireEvent.click(screen.getByRole("button", { name: "仅本次使用 Key" }));
    await vi.waitFor(() => expect(input.value).toBe(""));
    expect(props.onSessionKey).toHaveBeenCalledWith("sk-123");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "清除 Key" }).disabled).toBe(true);
  });
});
