// The warehouse page (仓库管理): the local SKU list with its import, the match rules, and the
// warehouse settings. The SKU list is loaded on every visit and kept only while the page shows.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../lib/errors";
import { MatchRuleEditor } from "./MatchRuleEditor";
import { loadDeductionMode, type StockDeductionMode } from "./skuCommands";
import { listWarehouseSkus } from "./skuList";
import { SkuListTab } from "./SkuListTab";
import type { WarehouseSku } from "./skuRecord";
import { WarehouseSettings } from "./WarehouseSettings";
import "./warehouse.css";

type Tab = "products" | "matching";

export interface WarehousePageProps {
  /** Also shown by the window's message display. */
  onMessage?: (message: string) => void;
}

export function WarehousePage({ onMessage }: WarehousePageProps) {
  const [tab, setTab] = useState<Tab>("products");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [mode, setMode] = useState<StockDeductionMode>("manual");
  const [skus, setSkus] = useState<WarehouseSku[]>([]);
  const [message, setMessageState] = useState("");
  const latestOnMessage = useRef(onMessage);
  latestOnMessage.current = onMessage;

  const setMessage = useCallback((text: string) => {
    setMessageState(text);
    latestOnMessage.current?.(text);
  }, []);

  // Loads answer in any order; the last one to answer is what the grid shows.
  const reload = useCallback(async () => {
    setSkus(await listWarehouseSkus());
  }, []);
  const refresh = useCallback(async () => {
    try {
      await reload();
    } catch (error) {
      setMessage(errorText(error));
    }
  }, [reload, setMessage]);

  useEffect(() => {
    loadDeductionMode().then(setMode, () => undefined);
    void refresh();
  }, [refresh]);

  return (
    <div className="warehouse-page">
      <header className="warehouse-header">
        <div>
          <h2>本地仓库</h2>
          <p className="sku-toolbar-hint">
            货品、图片、成本与库存只保存在本机 history.db，并包含在 .velto-backup
            中。客户价格、代理对账与利润分析已移至「财务中心」。
          </p>
        </div>
        <button type="button" aria-expanded={settingsOpen} onClick={() => setSettingsOpen((open) => !open)}>
          仓库设置
        </button>
      </header>
      {settingsOpen ? <WarehouseSettings mode={mode} onMode={setMode} setMessage={setMessage} /> : null}
      <p className="warehouse-message" role="status" aria-live="polite">
        {message}
      </p>
      <div className="warehouse-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "products"} onClick={() => setTab("products")}>
          货品管理
        </button>
        <button type="button" role="tab" aria-selected={tab === "matching"} onClick={() => setTab("matching")}>
          匹配规则
        </button>
      </div>
      {tab === "products" ? (
        <SkuListTab skus={skus} reload={reload} refresh={refresh} setMessage={setMessage} />
      ) : (
        <MatchRuleEditor skus={skus} />
      )}
    </div>
  );
}
