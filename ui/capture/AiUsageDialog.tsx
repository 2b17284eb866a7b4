// The usage dialog "AI 积分与 Token 用量": the mode switch, the views, balances and totals, today's
// and this month's consumption in Beijing time, the calls of the view with their texts, and the
// spreadsheet export of the view.

import { useState } from "react";
import { Modal } from "../lib/Modal";
import { describeError } from "../lib/errors";
import { groupedNumber } from "../lib/format";
import { walletStateText } from "./ai_gateway";
import { ownKeyBalanceText } from "./ai_settings";
import {
  MODE_BADGES,
  PERIOD_LABELS,
  moneyText,
  pointsText,
  priceRowsFor,
  rateText,
  recordCost,
  recordPoints,
  summarizeView,
  usageClassOf,
  viewCounter,
  viewRecords,
  type AiUsageRecord,
  type AiUsageView,
} from "./ai_usage";
import { aiUsageFileName, aiUsageWorkbook } from "./ai_usage_export";
import type { AiController } from "./useAi";
import "./ai.css";

export type SaveFile = (defaultPath: string, format: "xlsx", bytes: Uint8Array) => Promise<string | null>;

export interface AiUsageDialogProps {
  ai: AiController;
  onSaveFile: SaveFile;
}

const VIEW_NOTES: Readonly<Record<AiUsageView, string>> = {
  builtin:
    "内置 AI 的消耗由服务端按 DeepSeek 真实 Token 计算并实际扣除，这里直接展示服务端结果（100 积分 = ¥1 内置 AI 计费额度）。",
  byok: "自备 API 不消耗砚舟 AI 积分，这里是按本机价格表算出的预计费用，与 DeepSeek 官方账户余额无关。",
  all: "合计：内置 AI = 服务端实际扣除的 AI 积分；自备 API = 本机预计费用（不消耗积分）。两种口径分开统计，不混算。",
};

const LIST_NOTE = [
  "输入 / 输出正文只保存在本机最近 200 次调用，绝不上传控制中心。内置 AI 的消耗由服务端按 DeepSeek 真实 Token 计算并实际扣除，客户端只展示",
  "**AI 积分**",
  "（100 积分 = ¥1 内置 AI 计费额度）；自备 API 不消耗积分，这里显示的是按本机价格表估算的「预计费用」，与 DeepSeek 官方账户余额无关。导出表格含地址隐私，请妥善保存。",
].join("");

function Tile({ title, value, note }: { title: string; value: string; note?: string }) {
  return (
    <div className="ai-usage-tile">
      <span>{title}</span>
      <strong>{value}</strong>
      {note !== undefined && <small>{note}</small>}
    </div>
  );
}

function formatLocalTime(at: string): string {
  const ms = Date.parse(at);
  return Number.isFinite(ms) ? new Date(ms).toLocaleString("zh-CN", { hour12: false }) : at;
}

function UsageRow({ record, onOpen }: { record: AiUsageRecord; onOpen: () => void }) {
  const builtin = record.mode === "builtin";
  const hasText = record.inputContent !== undefined || record.outputContent !== undefined;
  const period = record.pricingPeriod;
  return (
    <button
      type="button"
      className="ai-usage-row"
      disabled={!hasText}
      title={hasText ? "查看输入内容 / 输出内容" : "旧记录未保存正文"}
      onClick={onOpen}
    >
      <span className="ai-usage-row-head">
        <span>{formatLocalTime(record.at)}</span>
        <strong>{record.operation}</strong>
        <span>{record.model || "未知模型"}</span>
        <span className={`ai-usage-badge ${usageClassOf(record)}`}>{MODE_BADGES[usageClassOf(record)]}</span>
        {!builtin && period && priceRowsFor(record.model) && <span>{PERIOD_LABELS[period]}</span>}
      </span>
      <span className="ai-usage-row-metrics">
        <span>输入 {groupedNumber(record.promptTokens)}</span>
        <span>缓存命中 {record.cacheHitTokens === undefined ? "--" : groupedNumber(record.cacheHitTokens)}</span>
        <span>输出 {groupedNumber(record.completionTokens)}</span>
        <span>合计 {groupedNumber(record.totalTokens)}</span>
        {builtin ? (
          <span>消耗 {pointsText(recordPoints(record))}</span>
        ) : (
          <span>预计费用 {moneyText(recordCost(record))}</span>
        )}
      </span>
    </button>
  );
}

export function AiUsageDialog({ ai, onSaveFile }: AiUsageDialogProps) {
  const { usage, usageView: view, settings } = ai;
  const [notice, setNotice] = useState("");
  const [refreshing, setRefreshing] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [detail, setDetail] = useState<AiUsageRecord | null>(null);

  const records = viewRecords(usage, view);
  const counter = viewCounter(usage, view);
  const summary = summarizeView(records, counter, Date.now());
  const showPoints = view === "builtin" || counter.pointCalls > 0;
  const showCosts = view !== "builtin" || counter.costCalls > 0;
  const balanceReadable = settings.provider === "deepseek" && settings.hasApiKey;

  const say = (text: string) => {
    setNotice(text);
    ai.setMessage(text);
  };

  const chooseMode = (mode: "builtin" | "byok") => {
    ai.setSettings({ ...settings, mode });
    ai.setUsageView(mode);
  };

  const refresh = async () => {
    setRefreshing(true);
    try {
      if (view === "builtin") {
        await ai.refreshWallet();
        say("砚舟 AI 余额已刷新。");
      } else if (view === "byok") {
        if (!balanceReadable) {
          say("当前服务不支持余额查询。");
          return;
        }
        await ai.refreshOwnKeyBalance();
        say("DeepSeek API 余额已刷新。");
      } else {
        await ai.refreshWallet();
        if (balanceReadable) await ai.refreshOwnKeyBalance().catch(() => undefined);
        say("余额已刷新。");
      }
    } catch (error) {
      say(describeError(error));
    } finally {
      setRefreshing(false);
    }
  };

  const exportSheet = async () => {
    setExporting(true);
    try {
      const bytes = await aiUsageWorkbook(records);
      const path = await onSaveFile(aiUsageFileName(view), "xlsx", bytes);
      say(path ? `AI 用量表格已保存到本机：${path}` : "已取消导出 AI 用量表格。");
    } catch {
      say("AI 用量表格导出失败，请检查保存权限后重试。");
    } finally {
      setExporting(false);
    }
  };

  const clear = async () => {
    if (await ai.clearUsage()) setNotice("AI 用量缓存已清空。");
  };

  const config = ai.config;
  const walletTile = <Tile title="砚舟 AI 积分" value={walletStateText(ai.wallet)} />;
  const balanceTile = (title: string) => <Tile title={title} value={ownKeyBalanceText(settings, ai.ownKeyBalance)} />;

  return (
    <Modal open={ai.usageOpen} title="AI 积分与 Token 用量" wide onClose={ai.closeUsage}>
      <div className="ai-usage-dialog">
        <div className="ai-usage-switches">
          <div className="ai-usage-group" aria-label="AI 模式切换" role="group">
            <span>AI 模式切换</span>
            <button
              type="button"
              className={settings.mode === "builtin" ? "token-button active" : "token-button"}
              onClick={() => chooseMode("builtin")}
            >
              免配置
            </button>
            <button
              type="button"
              className={settings.mode === "byok" ? "token-button active" : "token-button"}
              onClick={() => chooseMode("byok")}
            >
              自主接入
            </button>
          </div>
          <div className="ai-usage-group" aria-label="用量查看" role="group">
            <span>用量查看</span>
            <button
              type="button"
              disabled
              className={view === "builtin" ? "token-button active" : "token-button"}
              title="由 AI 模式联动：选「免配置」即查看砚舟 AI 用量"
            >
              砚舟 AI 用量
            </button>
            <button
              type="button"
              disabled
              className={view === "byok" ? "token-button active" : "token-button"}
              title="由 AI 模式联动：选「自主接入」即查看自备 API 用量"
            >
              自备 API 用量
            </button>
            <button
              type="button"
              className={view === "all" ? "token-button active" : "token-button"}
              onClick={() => ai.setUsageView("all")}
            >
              总用量
            </button>
          </div>
        </div>

        <div className="ai-usage-tiles">
          {view === "builtin" && walletTile}
          {view === "byok" && balanceTile("API 余额")}
          {view === "all" && (
            <>
              {walletTile}
              {balanceTile("自备 API 余额")}
            </>
          )}
          <Tile title="输入 Token" value={groupedNumber(counter.promptTokens)} />
          <Tile title="输出 Token" value={groupedNumber(counter.completionTokens)} />
          <Tile title="总 Token" value={groupedNumber(counter.totalTokens)} />
        </div>

        {view !== "byok" && config && (
          <p className="ai-usage-note">
            AI 积分是账号级的；同一手机号的各台电脑共享。100 积分 = ¥1 内置 AI 计费额度。当前倍率{" "}
            {config.markupMultiplier}x（{PERIOD_LABELS[config.currentPeriod]}
            ）。扣费以服务端按 DeepSeek 真实 Token 计算并向上取整到整数积分的结果为准。
          </p>
        )}

        <div className="ai-usage-tiles">
          {showPoints && (
            <>
              <Tile
                title="今日消耗"
                value={pointsText(summary.todayPoints)}
                note={`${summary.todayPointCalls} 次（北京时间）`}
              />
              <Tile
                title="本月消耗"
                value={pointsText(summary.monthPoints)}
                note={`${summary.monthPointCalls} 次（北京时间）`}
              />
              <Tile
                title="平均每次"
                value={summary.averagePoints === undefined ? "--" : pointsText(Math.round(summary.averagePoints))}
                note={`${counter.pointCalls} 次可计算积分`}
              />
            </>
          )}
          {showCosts && (
            <>
              <Tile
                title="今日预计费用"
                value={moneyText(summary.todayCost)}
                note={`${summary.todayCostCalls} 次自备 API（北京时间）`}
              />
              <Tile
                title="本月预计费用"
                value={moneyText(summary.monthCost)}
                note={`${summary.monthCostCalls} 次自备 API（北京时间）`}
              />
            </>
          )}
          <Tile
            title="缓存命中率"
            value={rateText(summary.cacheHitRate)}
            note={`命中 ${groupedNumber(counter.cacheHitTokens)} / 未命中 ${groupedNumber(counter.cacheMissTokens)}`}
          />
        </div>
        <p className="ai-usage-note">{VIEW_NOTES[view]}</p>

        <div className="settings-actions">
          <button type="button" className="secondary-button" disabled={refreshing} onClick={() => void refresh()}>
            {refreshing ? "正在刷新…" : "刷新余额"}
          </button>
          <button
            type="button"
            className="primary-button"
            disabled={exporting || records.length === 0}
            onClick={() => void exportSheet()}
          >
            {exporting ? "正在导出…" : "导出表格"}
          </button>
          <button type="button" className="danger-button" onClick={() => void clear()}>
            清空所有缓存
          </button>
        </div>
        {notice && (
          <p className="ai-usage-notice" role="status">
            {notice}
          </p>
        )}

        <p className="ai-usage-note">{LIST_NOTE}</p>
        <h3>调用明细（当前视图 {records.length} 次）</h3>
        <div className="ai-usage-list">
          {records.length === 0 ? (
            <p className="ai-usage-empty">当前视图没有记录。</p>
          ) : (
            records.map((record) => <UsageRow key={record.eventId} record={record} onOpen={() => setDetail(record)} />)
          )}
        </div>
        {summary.recordsWithoutCost > 0 && (
          <p className="ai-usage-note">
            有 {summary.recordsWithoutCost} 条记录缺少缓存命中 / 未命中字段（多为升级前的旧日志），已显示「-- /
            费用未知」，也不计入缓存命中率与费用合计。
          </p>
        )}
        {summary.builtinWithoutPoints > 0 && (
          <p className="ai-usage-note">
            另有 {summary.builtinWithoutPoints} 条内置 AI
            记录产生于旧版本，当时没有保存服务端返回的消耗积分，无法准确还原，已显示「消耗 --」，也不计入今日 /
            本月消耗。升级后新产生的调用会正常显示积分。
          </p>
        )}
      </div>
      <Modal open={detail !== null} title="AI 调用详情（仅本机）" wide onClose={() => setDetail(null)}>
        {detail && (
          <div className="ai-usage-detail">
            <p>{[detail.at, detail.operation, detail.model].join(" · ")}</p>
            {detail.mode === "builtin" && <p>本次消耗：{pointsText(recordPoints(detail))}</p>}
            <h3>输入内容</h3>
            {detail.inputContent !== undefined ? <pre>{detail.inputContent}</pre> : <p>未记录</p>}
            <h3>输出内容</h3>
            {detail.outputContent !== undefined ? <pre>{detail.outputContent}</pre> : <p>未记录</p>}
          </div>
        )}
      </Modal>
    </Modal>
  );
}
