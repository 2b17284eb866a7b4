// The account tab of the shipping page: order counts, the token and the checks, the cache, the
// balance and today's counts, the subscriptions and the print settings.

import { useState } from "react";
import { StatusPanel } from "./StatusPanel";
import { STALE_CACHE_DAYS, cacheAgeDays, formatMinute, systemOf } from "./shippingPanels";
import type { ShippingSetup } from "./useShippingSetup";
import {
  courierLabel,
  senderAddressComplete,
  subscriptionBalance,
  subscriptionLabel,
  waybillTypeLabel,
  type Subscription,
} from "./waybillRecords";
import { BATCH_SIZES } from "./waybillSettings";

export interface ShippingAccountTabProps {
  setup: ShippingSetup;
  officialPage: string;
  onOpenOfficialPage(): void;
  onOpenOrderCenterView(view: string): void;
  now: number;
}

const INSTALL_STEPS = [
  "打开菜鸟官方下载页，按当前系统下载菜鸟云打印组件（CAINIAO 打印组件）。",
  "安装完成后启动组件，确认它在系统托盘 / 菜单栏中保持运行。",
  "在组件里确认能看到要使用的打印机；打印机需已开机并已安装驱动。",
  "回到本页点击「重新检测」，确认显示已连接并读取到打印机。",
  "仍未检测到时，重启组件与本应用后再检测一次；不要同时运行多个打印组件。",
];

// The component's two usual obstacles on this computer.
const SYSTEM_HINTS = [
  "组件会为 127.0.0.1 生成本地证书，需要在系统中信任该证书后才能连接；本系统不会修改你的证书设置。",
  "防火墙或安全软件可能拦截组件的本地端口，请把菜鸟云打印组件加入允许列表。",
];

// A green or red dot drawn by the page: this computer has no colour-emoji font to draw one with.
function StateDot({ on }: { on: boolean }) {
  return <span className={on ? "shipping-dot shipping-dot-on" : "shipping-dot"} aria-hidden="true" />;
}

function countText(value: unknown): string {
  return typeof value === "number" ? String(value) : "—";
}

function branchStatusText(subscription: Subscription): string {
  const value = subscription.branchStatus ?? subscription.status ?? "";
  if (value === "1") return "可用";
  return value === "" ? "—" : value;
}

function sendAddressText(subscription: Subscription): string {
  if (subscription.sendAddress) return subscription.sendAddress;
  const address = subscription.sender.address;
  const text = [address.province, address.city, address.district, address.town, address.detail].join("");
  return text === "" ? "—" : text;
}

export function ShippingAccountTab({
  setup,
  officialPage,
  onOpenOfficialPage,
  onOpenOrderCenterView,
  now,
}: ShippingAccountTabProps) {
  const [diagnostics, setDiagnostics] = useState(false);
  const [debug, setDebug] = useState(false);
  const [typedCode, setTypedCode] = useState("");
  const { status, panels, selectedSubscription, threshold } = setup;
  const querying = panels.subscription.phase === "loading";
  const checking = panels.component.phase === "loading";
  const refreshing = panels.template.phase === "loading";
  const age = cacheAgeDays(setup.cache.subscriptionFetchedAtMs, now);
  const selectedLabel = selectedSubscription ? subscriptionLabel(selectedSubscription) : "";
  const balance = setup.balance;
  const system = systemOf(typeof navigator === "undefined" ? "" : navigator.userAgent);
  const failures = (value: number) => (value !== 0 ? "shipping-warning-text" : undefined);
  const printerOptions =
    setup.selectedPrinter !== "" && !setup.printerNames.includes(setup.selectedPrinter)
      ? [...setup.printerNames, setup.selectedPrinter]
      : setup.printerNames;
  const emptyPrinterLabel = !status.printClientDetected
    ? "请先连接组件"
    : setup.printerNames.length === 0
      ? "尚未读取到打印机"
      : "请选择打印机";
  const defaultTemplate = setup.defaultTemplate;

  return (
    <div className="shipping-tab">
      <div className="shipping-order-links">
        <button type="button" onClick={() => onOpenOrderCenterView("pending_waybill")}>
          待处理订单：{countText(setup.counts?.pending_waybill)} · 去订单中心
        </button>
        <button type="button" onClick={() => onOpenOrderCenterView("exceptions")}>
          异常订单：{countText(setup.counts?.exceptions)} · 去订单中心
        </button>
      </div>

      <section className="shipping-panel" aria-label="菜鸟电子面单 · 授权状态">
        <h3>菜鸟电子面单 · 授权状态</h3>
        <div className="shipping-facts">
          <span>
            授权 Token：
            <strong className={status.tokenConfigured ? "shipping-ok-text" : "shipping-warning-text"}>
              {status.tokenConfigured ? "已配置" : "未配置"}
            </strong>
          </span>
          <span>
            云打印组件：
            <strong className={status.printClientDetected ? "shipping-ok-text" : "shipping-warning-text"}>
              <StateDot on={status.printClientDetected} />
              {status.printClientDetected ? "已连接" : "未检测到"}
            </strong>
          </span>
        </div>
        <form
          className="shipping-token-row"
          onSubmit={(event) => {
            event.preventDefault();
            void setup.saveMerchantToken();
          }}
        >
          <input
            type="password"
            aria-label="商家授权 Token"
            autoComplete="off"
            placeholder="粘贴商家授权 Token（物流云平台 → 用户中心 → 三方授权管理 → 复制）"
            value={setup.tokenInput}
            onChange={(event) => setup.setTokenInput(event.target.value)}
          />
          <button type="submit" className="primary-button" disabled={setup.tokenInput.trim() === ""}>
            配置授权 Token
          </button>
          <button type="button" disabled={!status.tokenConfigured} onClick={() => void setup.clearMerchantToken()}>
            清除
          </button>
        </form>
        <div className="shipping-actions">
          <button
            type="button"
            disabled={!status.tokenConfigured || querying}
            onClick={() => void setup.queryAccounts("")}
          >
            测试连接 · 查询订购关系
          </button>
          <button type="button" disabled={checking} onClick={() => void setup.checkComponent()}>
            检测打印组件 / 打印机
          </button>
          <button
            type="button"
            disabled={!selectedSubscription || refreshing}
            onClick={() => void setup.refreshTemplates()}
          >
            刷新标准模板
          </button>
          <label className="shipping-switch">
            <input type="checkbox" checked={diagnostics} onChange={(event) => setDiagnostics(event.target.checked)} />
            详细诊断
          </label>
        </div>
        {diagnostics ? (
          <div className="shipping-diagnostics">
            <p className="shipping-hint">
              {
                "查询全部与指定 CP 分别观察：若「全部 0 条、指定 CP 1 条」说明全部查询请求格式有问题；若两者都为 0，则问题在 Token / 授权关系 / 订购关系 / 商家身份，不在代码。"
              }
            </p>
            <div className="shipping-actions">
              <input
                aria-label="CP Code"
                placeholder="CP Code（例如 ZTO）"
                value={typedCode}
                onChange={(event) => setTypedCode(event.target.value.toUpperCase())}
              />
              <button
                type="button"
                disabled={typedCode.trim() === "" || querying}
                onClick={() => void setup.queryAccounts(typedCode)}
              >
                查询指定 CP
              </button>
              <button type="button" disabled={querying} onClick={() => void setup.queryAccounts("ZTO")}>
                查询中通 ZTO
              </button>
              <label className="shipping-switch">
                <input type="checkbox" checked={debug} onChange={(event) => setDebug(event.target.checked)} />
                调试模式（显示安全结构摘要）
              </label>
            </div>
          </div>
        ) : null}
      </section>

      <section className="shipping-panel" aria-label="本地缓存">
        <h3>本地缓存（不会自动请求菜鸟）</h3>
        <div className="shipping-facts">
          <span>
            上次同步订购关系：
            {setup.cache.subscriptionFetchedAtMs === null
              ? "尚未同步"
              : formatMinute(setup.cache.subscriptionFetchedAtMs)}
          </span>
          <span>已缓存物流公司：{setup.cache.subscriptions.length}</span>
          <span>已缓存标准模板：{setup.cache.templates.length}</span>
        </div>
        {setup.cacheLoaded && age !== null && age >= STALE_CACHE_DAYS ? (
          <p className="shipping-warning-text">
            缓存已超过 {age} 天，可能已经过期。是否刷新由你决定，系统不会自动刷新。
          </p>
        ) : null}
        <div className="shipping-actions">
          <button
            type="button"
            disabled={!status.tokenConfigured || querying}
            onClick={() => void setup.queryAccounts("")}
          >
            手动刷新订购关系
          </button>
          <button
            type="button"
            disabled={!selectedSubscription || refreshing}
            onClick={() => void setup.refreshTemplates()}
          >
            手动刷新标准模板
          </button>
        </div>
        <p className="shipping-hint">订单中心批量打印与电子面单共用同一份缓存；Token 变更或清除时缓存自动失效。</p>
      </section>

      <section className="shipping-panel" aria-label="账户与今日记录">
        <h3>账户与今日记录</h3>
        <div className="shipping-facts">
          <span>
            {selectedLabel !== "" ? `${selectedLabel} 当前余额：` : "当前余额："}
            <strong className={balance !== null && balance <= threshold ? "shipping-warning-text" : undefined}>
              {balance !== null ? `${balance} 张` : "未知（需查询订购关系）"}
            </strong>
          </span>
          <span>提醒阈值：{threshold} 张</span>
        </div>
        <div className="shipping-facts">
          <span>本机今日记录：</span>
          <span>取号成功 {setup.today.acquired}</span>
          <span>作废 {setup.today.discarded}</span>
          <span>打印成功 {setup.today.printSucceeded}</span>
          <span className={failures(setup.today.printFailed)}>打印失败 {setup.today.printFailed}</span>
          <span className={failures(setup.today.acquireFailed)}>取号失败 {setup.today.acquireFailed}</span>
        </div>
        <p className="shipping-hint">
          {
            "以上是本机砚舟记录，按本机履约事件统计，不是菜鸟官方全账户统计；更换电脑、清空数据库或使用其他软件打印的面单不计入。"
          }
        </p>
      </section>

      {setup.authHint !== "" ? (
        <section className="shipping-panel shipping-warning-panel" aria-label="三方授权可能需要重新做一次">
          <h3>三方授权可能需要重新做一次</h3>
          <p>{setup.authHint}</p>
          <p className="shipping-hint">菜鸟授权同步可能存在延迟，请勿连续反复点击查询；建议等待约 10 分钟后重试。</p>
        </section>
      ) : null}

      <StatusPanel title="订购关系查询" state={panels.subscription} debug={debug} />
      <StatusPanel title="打印组件检测" state={panels.component} debug={debug} />
      <StatusPanel title="标准模板刷新" state={panels.template} debug={debug} />

      {setup.subscriptions.length > 0 ? (
        <section className="shipping-panel" aria-label="已订购物流公司">
          <h3>
            已订购物流公司
            {selectedLabel !== "" ? ` · 默认：${selectedLabel}` : ""}
          </h3>
          <p>
            默认模板：
            {defaultTemplate
              ? `${courierLabel(defaultTemplate.cpCode)}标准模板${
                  defaultTemplate.standardWaybillType !== ""
                    ? `（${waybillTypeLabel(defaultTemplate.standardWaybillType)}）`
                    : ""
                }`
              : "尚未设置"}
          </p>
          {selectedSubscription && balance !== null && balance <= threshold ? (
            <p className="shipping-warning-text" role="alert">
              {selectedLabel} 电子面单余额仅剩 {balance} 张，请及时充值。
            </p>
          ) : null}
          <div className="shipping-cards">
            {setup.subscriptions.map((subscription) => {
              const selected = selectedSubscription === subscription;
              const cardBalance = subscriptionBalance(subscription);
              return (
                <article
                  key={`${subscription.cpCode}|${subscription.branchCode ?? ""}`}
                  className={selected ? "shipping-card shipping-card-selected" : "shipping-card"}
                  aria-label={subscriptionLabel(subscription)}
                >
                  <header>
                    <strong>{subscriptionLabel(subscription)}</strong>
                    <code>{subscription.cpCode}</code>
                    {selected ? <span className="shipping-badge">默认</span> : null}
                  </header>
                  <dl>
                    <dt>网点</dt>
                    <dd>{[subscription.branchName, subscription.branchCode].filter(Boolean).join(" · ") || "—"}</dd>
                    <dt>电子面单余额</dt>
                    <dd
                      className={cardBalance !== null && cardBalance <= threshold ? "shipping-warning-text" : undefined}
                    >
                      {cardBalance !== null ? `${cardBalance} 张` : "未知"}
                    </dd>
                    <dt>月结卡号</dt>
                    <dd>{subscription.customerCode || "—"}</dd>
                    <dt>订购发货地址</dt>
                    <dd>{sendAddressText(subscription)}</dd>
                    <dt>网点状态</dt>
                    <dd>{branchStatusText(subscription)}</dd>
                    {!senderAddressComplete(subscription.sender.address) ? (
                      <>
                        <dt>发货地址</dt>
                        <dd className="shipping-warning-text">订购关系未返回完整发货地址（取号前必须补齐）</dd>
                      </>
                    ) : null}
                  </dl>
                  <div className="shipping-actions">
                    {selected ? (
                      <button
                        type="button"
                        disabled={refreshing}
                        onClick={() => void setup.refreshTemplates(subscription)}
                      >
                        刷新模板
                      </button>
                    ) : (
                      <button type="button" onClick={() => setup.chooseCourier(subscription)}>
                        设为默认
                      </button>
                    )}
                  </div>
                </article>
              );
            })}
          </div>
        </section>
      ) : null}

      <section className="shipping-panel" aria-label="打印设置">
        <h3>打印设置</h3>
        <p>
          菜鸟云打印组件：
          {status.printClientDetected ? (
            <strong className="shipping-ok-text">
              <StateDot on />
              已连接{setup.version !== "" ? `（版本 ${setup.version}）` : ""}
            </strong>
          ) : (
            <strong className="shipping-warning-text">
              <StateDot on={false} />
              未检测到 / 未启动
            </strong>
          )}
        </p>
        {!status.printClientDetected ? (
          <div className="shipping-install">
            <p className="shipping-hint">
              {"菜鸟云打印组件的安装包来自菜鸟物流云平台官方页面；本系统的服务器不提供安装包，也不直接链接安装文件。"}
            </p>
            <div className="shipping-actions">
              {officialPage !== "" ? (
                <>
                  <button type="button" onClick={onOpenOfficialPage}>
                    打开菜鸟官方下载页
                  </button>
                  <button type="button" onClick={onOpenOfficialPage}>
                    官方安装教程
                  </button>
                </>
              ) : (
                <span className="shipping-hint">未设置菜鸟官方页面地址，请在菜鸟物流云平台官网查找云打印组件。</span>
              )}
              <button type="button" disabled={checking} onClick={() => void setup.checkComponent()}>
                重新检测
              </button>
            </div>
            <p>
              当前系统：<strong>{system}</strong>，请在官方页面选择与之对应的版本。
            </p>
            <h4>安装与排查步骤（按顺序做，不要跳步）</h4>
            <ol>
              {INSTALL_STEPS.map((step) => (
                <li key={step}>{step}</li>
              ))}
            </ol>
            {SYSTEM_HINTS.map((hint) => (
              <p key={hint} className="shipping-hint">
                {hint}
              </p>
            ))}
          </div>
        ) : null}
        <div className="shipping-actions">
          <label>
            打印机
            <select
              aria-label="打印机"
              value={setup.selectedPrinter}
              onChange={(event) => setup.choosePrinterName(event.target.value)}
            >
              <option value="">{emptyPrinterLabel}</option>
              {printerOptions.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
          <button type="button" disabled={checking} onClick={() => void setup.checkComponent()}>
            重新检测
          </button>
          <label>
            每个任务
            <select
              aria-label="每个任务面单数"
              value={setup.batchSize}
              onChange={(event) => setup.chooseBatchSize(Number(event.target.value))}
            >
              {BATCH_SIZES.map((size) => (
                <option key={size} value={size}>
                  {size} 张 / 任务{size === 1 ? "（推荐，最稳）" : ""}
                </option>
              ))}
            </select>
          </label>
        </div>
        <p className="shipping-hint">菜鸟官方建议一个打印任务一张面单以减少重打风险；追求速度可调大。</p>
        <p className="shipping-hint">
          {
            "打印机优先顺序：模板绑定打印机 → 全局默认打印机 → 菜鸟组件默认打印机。默认打印机会与订单中心共用保存（非敏感偏好，不包含 Token / 地址 / 手机号）。"
          }
        </p>
      </section>
    </div>
  );
}
