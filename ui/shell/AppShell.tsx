// The frame of the main window: the sidebar (brand, navigation, version, account and AI usage
// cards) and the page area. Its only state is the collapse flag; everything else comes from the root.

import { useState, type ReactNode } from "react";
import { PackageOpen, PanelLeftClose, PanelLeftOpen, Sparkles } from "lucide-react";
import { navigation, type PageId } from "./navigation";
import { groupedNumber } from "../lib/format";
import { readStoredJson, writeStoredJson } from "../lib/storage";
import { appVersion } from "../lib/version";
import "./frame.css";

export const SIDEBAR_COLLAPSED_KEY = "velto_sidebar_collapsed_v1";

// What the frame reads of the account, the branding, the own-key balance and the AI usage totals.
export interface SidebarAccount {
  registered: boolean;
  name?: string;
  avatar?: string;
  controlCenterReachable: boolean;
}

export interface SidebarBranding {
  name: string;
  slogan: string;
  logo: string;
}

export interface OwnKeyBalanceView {
  balanceInfos: ReadonlyArray<{ currency: string; totalBalance: string }>;
}

export interface AiUsageTotals {
  totalTokens?: number;
}

export interface AppShellProps {
  page: string;
  onPageChange: (page: PageId) => void;
  account: SidebarAccount;
  branding: SidebarBranding;
  onOpenAccount: () => void;
  ownKeyBalance: OwnKeyBalanceView | null;
  aiUsage: AiUsageTotals;
  onOpenAiUsage: () => void;
  children?: ReactNode;
}

function pageContentClass(page: string): string {
  if (page === "parser") return "page-content parser-page-content";
  if (page === "data-center") return "page-content data-center-page-content";
  return "page-content";
}

// The CNY balance as "¥{amount}", or null when there is none to show.
export function balanceText(balance: OwnKeyBalanceView | null): string | null {
  const entry = balance?.balanceInfos.find((info) => info.currency === "CNY");
  if (!entry || !entry.totalBalance) return null;
  return `¥${entry.totalBalance}`;
}

export function tokenText(usage: AiUsageTotals): string {
  return groupedNumber(usage.totalTokens ?? 0);
}

export function AppShell(props: AppShellProps) {
  const { page, onPageChange, account, branding, ownKeyBalance, aiUsage, children } = props;
  const [collapsed, setCollapsed] = useState(() => readStoredJson(SIDEBAR_COLLAPSED_KEY, false) === true);

  const toggle = () => {
    const next = !collapsed;
    setCollapsed(next);
    try {
      writeStoredJson(SIDEBAR_COLLAPSED_KEY, next);
    } catch {
      // The flag still flips for this run; the stored value stays as it was.
    }
  };

  const name = account.name ?? "";
  const accountTitle = account.registered ? name || "账号设置" : "登录 / 注册";
  const accountLine = account.registered ? name || "已登录" : "登录 / 注册";
  const balance = balanceText(ownKeyBalance);
  const tokens = tokenText(aiUsage);

  return (
    <div className={collapsed ? "app-shell sidebar-collapsed" : "app-shell"}>
      <aside className="sidebar">
        <div className="brand" title={branding.name}>
          <div className="brand-mark">
            {branding.logo ? <img src={branding.logo} alt="品牌 Logo" /> : <PackageOpen size={20} />}
          </div>
          <div className="brand-text">
            <strong>{branding.name}</strong>
            <span>{branding.slogan}</span>
          </div>
          <button
            type="button"
            className="sidebar-toggle"
            title={collapsed ? "展开侧栏" : "折叠侧栏"}
            aria-label={collapsed ? "展开侧栏" : "折叠侧栏"}
            aria-expanded={!collapsed}
            onClick={toggle}
          >
            {collapsed ? <PanelLeftOpen size={17} /> : <PanelLeftClose size={17} />}
          </button>
        </div>

        <nav className="sidebar-nav">
          {navigation.map(({ id, title: label, glyph: Glyph }) => (
            <button
              key={id}
              type="button"
              className={id === page ? "nav-item active" : "nav-item"}
              // The label shows beside the glyph; a tooltip of it would only cover the next entry.
              title={collapsed ? label : undefined}
              aria-label={label}
              aria-current={id === page ? "page" : undefined}
              onClick={() => onPageChange(id)}
            >
              <Glyph size={18} />
              <span>{label}</span>
            </button>
          ))}
        </nav>

        <div className="sidebar-version" aria-label={`当前版本 ${appVersion.version}`}>
          v{appVersion.version}
        </div>

        <button
          type="button"
          className="account-card"
          title={accountTitle}
          aria-label="账号设置"
          onClick={props.onOpenAccount}
        >
          <span className="avatar">
            {account.avatar ? <img src={account.avatar} alt="账号头像" /> : Array.from(name)[0] ?? "用"}
          </span>
          <span className="account-name">{accountLine}</span>
          <span className={account.controlCenterReachable ? "sync-dot online" : "sync-dot"} />
        </button>

        {collapsed ? (
          <button
            type="button"
            className="ai-usage-mini compact"
            aria-label="查看 DeepSeek 余额与 Token 用量"
            title={`DeepSeek · 余额 ${balance ?? "未读取"} · ${tokens} tokens（Token 用量）`}
            onClick={props.onOpenAiUsage}
          >
            <Sparkles size={18} />
          </button>
        ) : (
          <button
            type="button"
            className="ai-usage-mini"
            title="查看 DeepSeek API 余额与 Token 用量"
            onClick={props.onOpenAiUsage}
          >
            <strong className="ai-usage-title">DeepSeek</strong>
            <span className="ai-usage-balance">{balance ?? "余额未读取"}</span>
            <span className="ai-usage-tokens">{tokens} tokens</span>
          </button>
        )}
      </aside>
      <main className="main-shell">
        <div className={pageContentClass(page)}>{children}</div>
      </main>
    </div>
  );
}
