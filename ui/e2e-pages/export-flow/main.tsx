// A page for the browser tests of exporting until the order center page comes: it lists the
// orders of the latest formal batch, starts the export flow for them (the real controller, quality
// dialog, writers and export trace), opens the records dialog, and shows the workbench that a
// restore or a re-export fills. The status line shows every message and the export notice.
import { useCallback, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { load_division_dataset } from "../../capture/division_dataset";
import type { AddressRecord } from "../../records/address_record";
import { ExportQualityDialog } from "../../export/ExportQualityDialog";
import { RecordsDialog } from "../../export/RecordsDialog";
import { getBatch, listBatches } from "../../export/exportTrace";
import { useExportProfileState } from "../../export/useExportProfile";
import { useExportController } from "../../export/useExportController";
import { errorText } from "../../lib/errors";
import { loadGeneralSettings, type GeneralSettings } from "../../lib/generalSettings";
import { useWorkbench } from "../../workspace/useWorkbench";
import "../../lib/modal.css";
import "../../lib/controls.css";
import "../../shell/settings/settings.css";

function Page() {
  const [general, setGeneral] = useState<GeneralSettings>(() => loadGeneralSettings(""));
  const [message, setMessage] = useState("");
  const [orders, setOrders] = useState<AddressRecord[] | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [recordsOpen, setRecordsOpen] = useState(false);
  const sessionRef = useRef("");
  const [batchSenderId, setBatchSenderId] = useState("");
  const { exportProfile } = useExportProfileState();
  const refreshHistory = useCallback(() => setRefresh((n) => n + 1), []);
  const workbench = useWorkbench({
    general,
    setGeneral,
    batchSenderId,
    setBatchSenderId,
    sessionRef,
    setMessage,
    refreshHistory,
  });
  const exporter = useExportController({
    setMessage,
    general,
    exportProfile,
    onOrderCenter: true,
    showOrderCenter: () => undefined,
    teamBusy: false,
    refreshHistory,
  });

  useEffect(() => {
    listBatches(1)
      .then((page) => (page.items.length ? getBatch(page.items[0].id) : []))
      .then(setOrders, (error: unknown) => setMessage(errorText(error)));
  }, [refresh]);

  const restore = (records: AddressRecord[]) => {
    setRecordsOpen(false);
    workbench.persistence.restoreWorkingCopy(records);
  };

  return (
    <main>
      <p className="orders">{orders === null ? "读取中" : `订单 ${orders.length} 条`}</p>
      <button
        type="button"
        className="primary-button"
        onClick={() =>
          exporter
            .reviewDataCenterExport((orders ?? []).map((order) => order.id))
            .catch((error: unknown) => setMessage(errorText(error)))
        }
      >
        导出订单
      </button>
      <button type="button" className="secondary-button" onClick={() => setRecordsOpen(true)}>
        导入导出记录
      </button>
      <p className="workbench">
        工作台 {workbench.records.records.length} 条：
        {workbench.records.records.map((record) => record.recipient_name).join("、")}
      </p>
      <p role="status">{message}</p>
      <p className="notice">{exporter.exportNotice}</p>
      <ExportQualityDialog controller={exporter} templateName={exportProfile.templateName} />
      <RecordsDialog
        open={recordsOpen}
        onClose={() => setRecordsOpen(false)}
        refreshKey={refresh}
        onMessage={setMessage}
        onViewBatch={() => setRecordsOpen(false)}
        onRestore={restore}
        onReexport={restore}
      />
    </main>
  );
}

// The page parses and audits against the division dataset, as the window does once it has loaded.
const root = document.getElementById("root");
if (root) void load_division_dataset().then(() => createRoot(root).render(<Page />));
