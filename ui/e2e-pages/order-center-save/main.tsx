// A page for the browser tests of saving to the order center: the saved workspace is loaded as
// the workbench's records, "保存到订单中心" runs the workbench's save action, and the
// unsaved-workbench guard watches the window's close requests. The status line shows every message.
import { useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { load_division_dataset } from "../../capture/division_dataset";
import type { AddressRecord } from "../../records/address_record";
import { errorText } from "../../lib/errors";
import { useCloseGuard } from "../../workspace/useCloseGuard";
import { useSaveToOrderCenter } from "../../workspace/useSaveToOrderCenter";
import { loadWorkspace } from "../../workspace/workspace";
import "../../lib/modal.css";
import "../../lib/controls.css";

function Page() {
  const [records, setRecords] = useState<AddressRecord[] | null>(null);
  const [message, setMessage] = useState("");
  const sessionRef = useRef("");
  useEffect(() => {
    loadWorkspace().then(
      (workspace) => {
        sessionRef.current = workspace?.sessionId ?? "";
        setRecords(workspace?.records ?? []);
      },
      (error: unknown) => setMessage(errorText(error)),
    );
  }, []);
  const clear = () => {
    sessionRef.current = "";
    setRecords([]);
  };
  const center = useSaveToOrderCenter({
    records: records ?? [],
    parsing: false,
    calibrating: false,
    batchSenderId: "s1",
    sessionRef,
    setMessage,
    clearAfterSave: clear,
  });
  const guard = useCloseGuard({
    count: records?.length ?? 0,
    busy: center.saving,
    save: center.save,
    discard: clear,
    setMessage,
  });
  return (
    <main>
      <p className="count">{records === null ? "读取中" : `工作台 ${records.length} 条`}</p>
      <button type="button" className="primary-button" onClick={() => void center.save()}>
        保存到订单中心
      </button>
      <p role="status">{message}</p>
      {guard.dialog}
    </main>
  );
}

// The page parses and audits against the division dataset, as the window does once it has loaded.
const root = document.getElementById("root");
if (root) void load_division_dataset().then(() => createRoot(root).render(<Page />));
