// The finance centre: the header line, a feedback line that also reaches the window's status
// line, and the tabs of the page.
import { type ReactNode, useCallback, useEffect, useMemo, useState } from "react";
import { confirmDialog } from "../lib/dialogs";
import type { SenderSummary } from "../lib/generalSettings";
import { DashboardCanvas } from "./DashboardCanvas";
import { DashboardSession } from "./dashboardSession";
import { ReportScreen } from "./ReportScreen";
import type { ExportColumnSource } from "./reportWorkbook";
import type { SeeMoreTarget } from "./WidgetCard";
import "./financePage.css";

export type FinanceTab = "dashboard" | "prices" | "statement" | "profit";

const TABS: ReadonlyArray<{ id: FinanceTab; label: string }> = [
  { id: "dashboard", label: "驾驶舱" },
  { id: "prices", label: "客户价格" },
  { id: "statement", label: "代理对账" },
  { id: "profit", label: "利润分析" },
];

export interface FinancePageProps {
  customers: readonly SenderSummary[];
  // The window's status line.
  onStatus: (text: string) => void;
  onOpenWarehouse: () => void;
  // The customer-price screen of the warehouse, given this page's message function.
  renderPrices: (onMessage: (text: string) => void) => ReactNode;
  // The export columns and profile rules the report workbooks use.
  exportColumns: ExportColumnSource;
}

function DashboardTab({
  customers,
  onMessage,
  onSeeMore,
}: {
  customers: readonly SenderSummary[];
  onMessage: (text: string) => void;
  onSeeMore: (target: SeeMoreTarget) => void;
}) {
  const session = useMemo(
    () => new DashboardSession({ onMessage, confirm: (text) => confirmDialog(text, "经营驾驶舱") }),
    [onMessage],
  );
  useEffect(() => {
    void session.load();
    return () => session.close();
  }, [session]);
  return <DashboardCanvas session={session} customers={customers} onMessage={onMessage} onSeeMore={onSeeMore} />;
}

export function FinancePage({ customers, onStatus, onOpenWarehouse, renderPrices, exportColumns }: FinancePageProps) {
  const [tab, setTab] = useState<FinanceTab>("dashboard");
  const [message, setMessage] = useState("");
  const onMessage = useCallback(
    (text: string) => {
      setMessage(text);
      onStatus(text);
    },
    [onStatus],
  );
  const onSeeMore = useCallback(
    (target: SeeMoreTarget) => {
      if (target === "warehouse") onOpenWarehouse();
      else if (target === "statement" || target === "profit") setTab(target);
    },
    [onOpenWarehouse],
  );
  return (
    <section className="finance-page" aria-label="财务中心">
      <header className="finance-page-header">
        <h2>财务中心</h2>
        <p>经营驾驶舱、客户价格、代理对账与利润分析都只在本机 history.db 计算，不产生任何远端统计。</p>
      </header>
      <p className="finance-page-message" role="status" aria-live="polite">
        {message}
      </p>
      <div className="finance-tabs" role="tablist">
        {TABS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            aria-selected={tab === entry.id}
            onClick={() => setTab(entry.id)}
          >
            {entry.label}
          </button>
        ))}
      </div>
      {/* The statement and the profit views are one screen, kept while switching between them. */}
      {tab === "statement" || tab === "profit" ? (
        <ReportScreen view={tab} customers={customers} onMessage={onMessage} exportColumns={exportColumns} />
      ) : tab === "dashboard" ? (
        <DashboardTab customers={customers} onMessage={onMessage} onSeeMore={onSeeMore} />
      ) : (
        renderPrices(onMessage)
      )}
    </section>
  );
}
