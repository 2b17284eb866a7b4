// The page "电子面单": where the seller sets up waybill printing on this workstation (token,
// subscriptions, templates, component and printer), sees the print tasks, and designs the local
// documents. Orders are acquired and printed from the order center.

import { useCallback, useRef, useState } from "react";
import { openUrl } from "../lib/desktopShell";
import { PrintTasksPanel } from "./PrintTasksPanel";
import { ShippingAccountTab } from "./ShippingAccountTab";
import { ShippingDesignTab } from "./ShippingDesignTab";
import { failureText } from "./shippingPanels";
import { useShippingSetup } from "./useShippingSetup";
import { WaybillPreviewDialog } from "./WaybillDialogs";
import { readOfficialPage } from "./waybillSettings";
import "./shipping.css";

type Tab = "account" | "tasks" | "design";

const TABS: ReadonlyArray<[Tab, string]> = [
  ["account", "电子面单账户"],
  ["tasks", "打印任务"],
  ["design", "面单设计"],
];

export interface ShippingPageProps {
  // The signed-in account's phone, "" when none.
  phone: string;
  onStatus(text: string): void;
  onOpenOrderCenterView(view: string): void;
  now?: () => number;
}

export function ShippingPage({ phone, onStatus, onOpenOrderCenterView, now = Date.now }: ShippingPageProps) {
  const [tab, setTab] = useState<Tab>("account");
  const [officialPage] = useState(readOfficialPage);
  const [message, setMessage] = useState("");
  const frameStatus = useRef(onStatus);
  frameStatus.current = onStatus;
  // The frame shows its status line on the parser page only, so the page repeats the last one.
  const report = useCallback((text: string) => {
    setMessage(text);
    frameStatus.current(text);
  }, []);
  const setup = useShippingSetup({ phone, onStatus: report, now });
  const openOfficialPage = useCallback(() => {
    if (officialPage === "") return;
    openUrl(officialPage).catch((error: unknown) => report(failureText(error)));
  }, [officialPage, report]);

  return (
    <div className="shipping-page">
      <header className="shipping-header">
        <h2>电子面单</h2>
        <p className="shipping-hint">管理菜鸟电子面单账户、打印任务、打印机与模板。</p>
      </header>
      <div className="shipping-tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>
      <p className="shipping-message" role="status" aria-live="polite">
        {message}
      </p>
      {tab === "account" ? (
        <ShippingAccountTab
          setup={setup}
          officialPage={officialPage}
          onOpenOfficialPage={openOfficialPage}
          onOpenOrderCenterView={onOpenOrderCenterView}
          now={now()}
        />
      ) : tab === "tasks" ? (
        <div className="shipping-tab">
          <PrintTasksPanel printer={setup.selectedPrinter} onMessage={report} onOrdersChanged={setup.raiseRefresh} />
        </div>
      ) : (
        <ShippingDesignTab
          setup={setup}
          officialPage={officialPage}
          onOpenOfficialPage={openOfficialPage}
          onStatus={report}
        />
      )}
      <WaybillPreviewDialog
        open={setup.preview !== null}
        item={setup.preview?.item ?? null}
        templateName={setup.preview?.templateName ?? ""}
        printerName={setup.preview?.printer ?? ""}
        onClose={setup.closePreview}
        onPrint={(item) => void setup.printPreviewed(item)}
        onMessage={report}
      />
    </div>
  );
}
