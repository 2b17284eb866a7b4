// The order center's head: its title, the tabs and the page-wide buttons.

import type { Tab } from "./orderCenterStore";

const TABS: ReadonlyArray<[Tab, string]> = [
  ["orders", "订单明细"],
  ["stats", "业务统计"],
  ["exchange", "收发记录"],
];

export interface OrderCenterTabsProps {
  tab: Tab;
  // An exclusive operation runs.
  busy: boolean;
  onTab: (tab: Tab) => void;
  onTeamSettings: () => void;
  onRecords: () => void;
  onRefresh: () => void;
  onResetWidths: () => void;
}

export function OrderCenterTabs({
  tab,
  busy,
  onTab,
  onTeamSettings,
  onRecords,
  onRefresh,
  onResetWidths,
}: OrderCenterTabsProps) {
  return (
    <>
      <header className="order-center-header">
        <h2>订单中心</h2>
        <p>统一管理正式订单、导出、电子面单与履约记录。</p>
      </header>
      <div className="order-center-tabs">
        <div role="tablist" aria-label="订单中心">
          {TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? "active" : ""}
              onClick={() => onTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <button type="button" onClick={onTeamSettings}>
          团队设置
        </button>
        <button type="button" onClick={onRecords}>
          导入导出记录
        </button>
        <button type="button" onClick={onRefresh} disabled={busy}>
          刷新
        </button>
        <button
          type="button"
          className="order-center-icon"
          title="恢复默认字段宽度"
          aria-label="恢复默认字段宽度"
          onClick={onResetWidths}
        >
          ↔
        </button>
      </div>
    </>
  );
}
