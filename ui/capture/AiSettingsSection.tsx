// The settings section AI 设置: the mode switch, the built-in panel (gateway model, AI points,
// multiplier, local token totals) and the own-key panel (provider, address, model, key). The
// section keeps its own key input and status line while it is mounted.

import { useState } from "react";
import { groupedNumber } from "../lib/format";
import type { AiGatewayConfig } from "./ai_gateway";
import { withProvider, type AiProvider, type AiSettings } from "./ai_settings";
import { PERIOD_LABELS, type AiUsageSummary } from "./ai_usage";
import { useOptionalWindowAi, type AiController } from "./useAi";

export const EMPTY_KEY_INPUT = "请先在 API Key 输入框粘贴密钥，再选择保存或仅本次使用。";

const MODE_NOTES = {
  builtin:
    "请求会经砚舟 AI 网关转发至 DeepSeek，消耗账号级 AI 积分（100 积分 = ¥1 内置 AI 计费额度）。控制中心不保存输入、输出正文，只记录 Token 用量、积分消耗和网络性能数据。",
  byok: "请求直接发送到你配置的 AI 服务，不经过砚舟 AI 网关。",
} as const;

export interface AiSectionProps {
  ai: AiSettings;
  onAi: (next: AiSettings) => void;
  onSaveKey: (key: string) => Promise<boolean>;
  onSessionKey: (key: string) => Promise<boolean>;
  onClearKey: () => void;
  onTestAi: () => void;
  onTestAiGateway: () => void;
  aiGateway: AiGatewayConfig | null;
  aiGatewayLoading: boolean;
  aiUsage: AiUsageSummary;
  onOpenAiUsage: () => void;
  onRefreshAiGateway: () => void;
  busy: boolean;
}

function multiplierText(config: AiGatewayConfig | null): string {
  if (!config) return "—";
  return `${config.markupMultiplier}x（${PERIOD_LABELS[config.currentPeriod]}）`;
}

function BuiltinPanel(props: AiSectionProps) {
  const { ai, onAi, aiGateway: config, aiGatewayLoading: loading, aiUsage } = props;
  const modelValue = ai.gatewayModel || config?.defaultModel || "";
  const points = config ? groupedNumber(config.wallet.availablePoints) : loading ? "读取中…" : "尚未读取";
  return (
    <div className="settings-grid ai-builtin-panel">
      <label className="settings-field">
        <span>当前模型</span>
        <select
          aria-label="当前模型"
          value={modelValue}
          disabled={!config}
          onChange={(event) => onAi({ ...ai, gatewayModel: event.target.value })}
        >
          {config && config.models.length > 0 ? (
            config.models.map((model) => (
              <option key={model.id} value={model.id}>
                {model.label || model.id}
              </option>
            ))
          ) : (
            <option value="">{config?.defaultModel || "deepseek-flash"}</option>
          )}
        </select>
        <small className="settings-hint">模型与价格全部由服务端维护；客户端不写死官方价格，也不能决定实际扣费。</small>
      </label>
      <div className="settings-field">
        <span>当前 AI 积分</span>
        <div className="settings-directory-row">
          <input readOnly aria-label="当前 AI 积分" value={points} />
          <button type="button" className="secondary-button" disabled={loading} onClick={props.onRefreshAiGateway}>
            刷新
          </button>
        </div>
        <small className="settings-hint">
          {config
            ? `预留中 ${groupedNumber(config.wallet.reservedPoints)} 积分 · 100 积分 = ¥1 内置 AI 计费额度`
            : "AI 积分是账号级的：同一手机号的各台电脑共享。"}
        </small>
      </div>
      <label className="settings-field">
        <span>当前计费倍率</span>
        <input readOnly aria-label="当前计费倍率" value={multiplierText(config)} />
        <small className="settings-hint">
          实际消耗 = DeepSeek 真实成本 × 倍率，再向上换算成整数积分；修改倍率与价格都不会重算历史账单。
        </small>
      </label>
      <label className="settings-field">
        <span>累计 Token</span>
        <input
          readOnly
          aria-label="累计 Token"
          value={`输入 ${groupedNumber(aiUsage.promptTokens)} · 输出 ${groupedNumber(aiUsage.completionTokens)} · 合计 ${groupedNumber(aiUsage.totalTokens)}`}
        />
        <small className="settings-hint">这是本机记录的累计值；账号级累计以服务端为准。</small>
      </label>
      {config && !config.builtinAiEnabled && (
        <p className="settings-field full ai-gateway-warning" role="alert">
          内置 AI 已在服务端停用，请联系管理员，或改用自备 API。
        </p>
      )}
      {config && config.builtinAiEnabled && !config.apiKeyConfigured && (
        <p className="settings-field full ai-gateway-warning" role="alert">
          内置 AI 尚未完成服务端配置，请联系管理员。
        </p>
      )}
      <div className="settings-field full">
        <div className="settings-actions">
          <button type="button" className="secondary-button" disabled={loading} onClick={props.onRefreshAiGateway}>
            刷新积分
          </button>
          <button type="button" className="secondary-button" disabled={props.busy} onClick={props.onTestAiGateway}>
            测试连接
          </button>
          <button type="button" className="secondary-button" onClick={props.onOpenAiUsage}>
            查看用量
          </button>
        </div>
      </div>
      <small className="settings-hint settings-field full">
        内置 AI 不需要 DeepSeek API Key、Base URL 或 Provider，因此这里也不会显示它们。本机仍会保存最近 200 次调用的输入
        / 输出正文，只存在本机应用数据，绝不上传控制中心。
      </small>
    </div>
  );
}

function OwnKeyPanel(props: AiSectionProps & { setStatus: (status: string) => void }) {
  const { ai, onAi, setStatus } = props;
  const [keyInput, setKeyInput] = useState("");
  const [keyBusy, setKeyBusy] = useState(false);

  const handOver = async (action: (key: string) => Promise<boolean>) => {
    const key = keyInput.trim();
    if (!key) {
      setStatus(EMPTY_KEY_INPUT);
      return;
    }
    setStatus("");
    setKeyBusy(true);
    try {
      if (await action(key)) setKeyInput("");
    } finally {
      setKeyBusy(false);
    }
  };

  return (
    <div className="settings-grid ai-own-key-panel">
      <p className="settings-field full settings-hint">
        使用自己的 API：不消耗砚舟 AI 积分，API 成本由你自己的 Provider 账户承担。
      </p>
      <label className="settings-field">
        <span>Provider</span>
        <select
          aria-label="Provider"
          value={ai.provider}
          onChange={(event) => onAi(withProvider(ai, event.target.value as AiProvider))}
        >
          <option value="deepseek">DeepSeek</option>
          <option value="openai-compatible">OpenAI Compatible</option>
        </select>
      </label>
      <label className="settings-field">
        <span>Model</span>
        <input aria-label="Model" value={ai.model} onChange={(event) => onAi({ ...ai, model: event.target.value })} />
      </label>
      <label className="settings-field full">
        <span>API Base URL</span>
        <input
          aria-label="API Base URL"
          value={ai.baseUrl}
          onChange={(event) => onAi({ ...ai, baseUrl: event.target.value })}
        />
      </label>
      <div className="settings-field full">
        <span>API Key</span>
        <div className="settings-directory-row">
          <input
            type="password"
            aria-label="API Key"
            autoComplete="off"
            value={keyInput}
            placeholder={ai.hasApiKey ? "已有可用 Key；输入新 Key 将替换它" : "sk-..."}
            onChange={(event) => setKeyInput(event.target.value)}
          />
          <button
            type="button"
            className="secondary-button"
            disabled={keyBusy}
            onClick={() => void handOver(props.onSaveKey)}
          >
            保存
          </button>
        </div>
      </div>
      <div className="settings-field full">
        <div className="settings-actions">
          <button type="button" className="secondary-button" disabled={props.busy} onClick={props.onTestAi}>
            测试连接
          </button>
          <button type="button" className="danger-button" disabled={!ai.hasApiKey} onClick={props.onClearKey}>
            清除 Key
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={keyBusy}
            onClick={() => void handOver(props.onSessionKey)}
          >
            仅本次使用 Key
          </button>
        </div>
      </div>
      <small className="settings-hint settings-field full">
        Key 只保存在本机（本机系统密钥环），请求直接发往你的 Provider。自备 API 调用的 Token
        用量会同步到控制中心，仅用于统计，不计费、不消耗 AI 积分；同步失败不会影响识别或校准。
      </small>
    </div>
  );
}

export function AiSection(props: AiSectionProps) {
  const { ai, onAi } = props;
  const [status, setStatus] = useState("");
  return (
    <section className="settings-card ai-settings">
      <h2>AI</h2>
      <p className="settings-card-lead">{MODE_NOTES[ai.mode]}</p>
      <div className="ai-mode-switch" role="tablist" aria-label="AI 模式">
        <button
          type="button"
          role="tab"
          aria-selected={ai.mode === "builtin"}
          className={ai.mode === "builtin" ? "ai-mode-option active" : "ai-mode-option"}
          onClick={() => onAi({ ...ai, mode: "builtin" })}
        >
          <strong>内置 AI（推荐，无需配置）</strong>
          <small>登录即可使用，DeepSeek Key 由服务端安全持有，不会下发到本机。</small>
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={ai.mode === "byok"}
          className={ai.mode === "byok" ? "ai-mode-option active" : "ai-mode-option"}
          onClick={() => onAi({ ...ai, mode: "byok" })}
        >
          <strong>自备 API</strong>
          <small>继续使用你自己的 DeepSeek / OpenAI Compatible 地址与 Key。</small>
        </button>
      </div>
      {ai.mode === "builtin" ? <BuiltinPanel {...props} /> : <OwnKeyPanel {...props} setStatus={setStatus} />}
      {status && (
        <p className="settings-hint ai-section-status" role="status">
          {status}
        </p>
      )}
    </section>
  );
}

export function sectionProps(ai: AiController): AiSectionProps {
  return {
    ai: ai.settings,
    onAi: ai.setSettings,
    onSaveKey: ai.saveKey,
    onSessionKey: ai.sessionKey,
    onClearKey: () => void ai.clearKey(),
    onTestAi: () => void ai.testOwnKey(),
    onTestAiGateway: () => void ai.testGateway(),
    aiGateway: ai.config,
    aiGatewayLoading: ai.gatewayLoading,
    aiUsage: ai.usage,
    onOpenAiUsage: () => ai.openUsage(true),
    onRefreshAiGateway: () => void ai.refreshGateway(),
    busy: ai.busy,
  };
}

// The section as the settings page shows it: the window's AI state.
export function AiSettingsSection() {
  const ai = useOptionalWindowAi();
  return ai ? <AiSection {...sectionProps(ai)} /> : null;
}
