// The team exchange center behind the order center's tab "收发记录": the summary of every business
// item this computer knows, sharing a selection of it as a data package, receiving a colleague's
// package with a preview, and the transfer log. Every refresh first applies team preferences that
// a configuration import left pending. One operation runs at a time; the host learns of it
// through the busy callback and holds the application's busy key meanwhile.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { TeamOrigin, TeamReceivePreview, TeamSummary } from "../lib/commands";
import { errorText } from "../lib/errors";
import { Modal } from "../lib/Modal";
import {
  confirmReceivedPackage,
  discardPreview as discard,
  previewReceivedPackage,
  readTeamSummary,
  shareSelection,
} from "./exchangeCommands";
import { DetailDialog, ReceiveDialog, ShareDialog, type DetailView } from "./ExchangeDialogs";
import { ExchangeStatsTab, type StatsView } from "./ExchangeStatsTab";
import { ExchangeTransfersTab } from "./ExchangeTransfersTab";
import {
  dateRange,
  filterLabels,
  selectItems,
  shareArguments,
  shortcutDates,
  totalsOf,
  type ShareSelection,
  type TeamBusinessItem,
} from "./exchangeSummary";
import { TeamSettingsPanel } from "./TeamSettingsPanel";
import { originText } from "./teamIdentity";
import "./team.css";
import "./exchange.css";

export interface TeamExchangeCenterProps {
  // Stores team preferences that a configuration import left pending (nothing when none are).
  applyPendingPreferences: () => Promise<void>;
  onOrigin: (origin: TeamOrigin) => void;
  onBusy: (busy: boolean) => void;
  // Opens the team settings where a colleague's configuration is received; without it the
  // center's own settings dialog opens.
  onReceiveConfiguration?: () => void;
  openSettings?: boolean;
}

type Tab = "transfers" | "stats";

const NO_ITEMS: readonly TeamBusinessItem[] = [];

function receivedMessage(preview: TeamReceivePreview, result: { newItemCount: number; duplicateItemCount: number }) {
  if (result.newItemCount === 0) return "这些数据已经收过了，无需重复添加。本次接收已记录。";
  return `已接收 ${preview.manifest.packageCreatorWorkstationName} 的数据：新增 ${result.newItemCount} 条，${result.duplicateItemCount} 条已存在。`;
}

export function TeamExchangeCenter({
  applyPendingPreferences,
  onOrigin,
  onBusy,
  onReceiveConfiguration,
  openSettings = false,
}: TeamExchangeCenterProps) {
  const [state, setState] = useState<TeamSummary | null>(null);
  const [busy, setBusy] = useState(false);
  const [panelBusy, setPanelBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [tab, setTab] = useState<Tab>("transfers");
  const [settingsOpen, setSettingsOpen] = useState(openSettings);
  const [view, setView] = useState<StatsView>(() => ({
    ...shortcutDates("month"),
    filters: {},
    grouping: "operator",
    moreFilters: false,
    moreMetrics: false,
  }));
  const [detail, setDetail] = useState<DetailView | null>(null);
  const [receive, setReceive] = useState<TeamReceivePreview | null>(null);
  const [share, setShare] = useState<ShareSelection | null>(null);
  const [localOnly, setLocalOnly] = useState(false);

  const live = useRef(true);
  const running = useRef(false);
  const panelRunning = useRef(false);
  const receiveToken = useRef<string | null>(null);
  const openings = useRef(0);
  const latest = useRef({ applyPendingPreferences, onOrigin, onBusy });
  latest.current = { applyPendingPreferences, onOrigin, onBusy };

  // A screen that has gone away shows nothing late, and lets go of a preview it still holds.
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      const token = receiveToken.current;
      receiveToken.current = null;
      if (token) discard(token);
    };
  }, []);

  const run = useCallback(async (operation: () => Promise<string>) => {
    if (running.current || panelRunning.current) return;
    running.current = true;
    setBusy(true);
    latest.current.onBusy(true);
    setMessage("");
    try {
      const done = await operation();
      if (live.current) setMessage(done);
    } catch (failure) {
      if (live.current) setMessage(errorText(failure));
    } finally {
      running.current = false;
      latest.current.onBusy(false);
      if (live.current) setBusy(false);
    }
  }, []);

  const load = useCallback(async () => {
    await latest.current.applyPendingPreferences();
    const next = await readTeamSummary();
    if (!live.current) return;
    setState(next);
    latest.current.onOrigin(next.origin);
  }, []);

  const refreshWith = useCallback(
    async (done: string) => {
      try {
        await load();
        return done;
      } catch (failure) {
        return `${done} 汇总刷新失败，请稍后刷新：${errorText(failure)}`;
      }
    },
    [load],
  );

  const refresh = useCallback(
    () =>
      run(async () => {
        await load();
        return "";
      }),
    [run, load],
  );

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const panelBusyReport = useCallback((active: boolean) => {
    panelRunning.current = active;
    setPanelBusy(active);
    latest.current.onBusy(active);
  }, []);

  const items = state?.items ?? NO_ITEMS;
  const range = useMemo(() => dateRange(view.start, view.end), [view.start, view.end]);
  const selected = useMemo(() => selectItems(items, range, view.filters), [items, range, view.filters]);
  const labels = useMemo(() => filterLabels(items, view.filters), [items, view.filters]);
  const totals = useMemo(() => totalsOf(selected), [selected]);
  const rangeError = "error" in range ? range.error : "";
  const screenBusy = busy || panelBusy;
  const loaded = state !== null;

  const receiveData = () =>
    run(async () => {
      const preview = await previewReceivedPackage();
      if (preview === null) return "";
      if (!live.current) {
        discard(preview.token);
        return "";
      }
      receiveToken.current = preview.token;
      setReceive(preview);
      return "";
    });

  const cancelReceive = () => {
    const token = receiveToken.current;
    receiveToken.current = null;
    if (token) discard(token);
    setReceive(null);
  };

  const confirmReceive = () =>
    run(async () => {
      const preview = receive;
      const token = receiveToken.current;
      // Handed in now: closing the screen later must not discard it.
      receiveToken.current = null;
      setReceive(null);
      if (!preview || !token) return "";
      const result = await confirmReceivedPackage(token);
      return refreshWith(receivedMessage(preview, result));
    });

  const receiveConfiguration = () => {
    cancelReceive();
    if (onReceiveConfiguration) onReceiveConfiguration();
    else setSettingsOpen(true);
  };

  const openShare = () => {
    if (running.current || !state) return;
    setShare({
      items: [...selected],
      start: view.start,
      end: view.end,
      labels: [...labels],
      workstationId: originText(state.origin, "workstationId"),
    });
    setLocalOnly(false);
  };

  const generateShare = () =>
    run(async () => {
      if (!share) return "";
      const args = shareArguments(share, localOnly);
      const path = await shareSelection(args);
      if (path === null) return "";
      if (live.current) setShare(null);
      return refreshWith(`已生成 ${args.selectedIds.length} 条业务的分享文件：${path}`);
    });

  const showDetail = (label: string, detailItems: readonly TeamBusinessItem[]) => {
    openings.current += 1;
    setDetail({ label, items: detailItems, opening: openings.current });
  };

  const changeView = (change: Partial<StatsView>) => setView((current) => ({ ...current, ...change }));
  const needsOperator = loaded && originText(state.origin, "operatorId") === "";

  return (
    <div className="team-exchange">
      <div className="exchange-toolbar">
        <div role="tablist" aria-label="团队数据交换" className="exchange-tabs">
          {(
            [
              ["stats", "分享范围 / 已打单金额"],
              ["transfers", "收发记录"],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? "active" : ""}
              disabled={screenBusy || !loaded}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="exchange-actions">
          <button type="button" disabled={screenBusy || !loaded} onClick={receiveData}>
            接收数据
          </button>
          <button type="button" disabled={screenBusy || !loaded} onClick={() => setTab("stats")}>
            选择分享数据
          </button>
          <button type="button" disabled={screenBusy} onClick={refresh}>
            刷新
          </button>
          <button type="button" disabled={screenBusy || !loaded} onClick={() => setSettingsOpen(true)}>
            团队设置
          </button>
        </div>
      </div>
      {message && (
        <p className="exchange-message" role="status">
          {message}
        </p>
      )}
      {screenBusy && <p className="muted exchange-busy">正在处理，请稍候…</p>}
      {needsOperator && (
        <div className="exchange-notice">
          <div>
            <strong>首次使用？先选择打单员工</strong>
            <p className="muted">已有团队接收同事的配置；新团队只需填写名称和员工姓名。电脑之间没有主从角色。</p>
          </div>
          <button type="button" className="primary-button" disabled={screenBusy} onClick={() => setSettingsOpen(true)}>
            开始设置
          </button>
        </div>
      )}

      {loaded &&
        (tab === "stats" ? (
          <ExchangeStatsTab
            items={items}
            selected={selected}
            rangeError={rangeError}
            labels={labels}
            totals={totals}
            view={view}
            busy={screenBusy}
            canShare={!screenBusy && rangeError === "" && selected.length > 0}
            onView={changeView}
            onShortcut={(shortcut) => changeView(shortcutDates(shortcut))}
            onReceive={receiveData}
            onShare={openShare}
            onDetail={showDetail}
          />
        ) : (
          <ExchangeTransfersTab logs={state.logs} />
        ))}

      <ReceiveDialog
        preview={receive}
        busy={screenBusy}
        onCancel={cancelReceive}
        onConfirm={confirmReceive}
        onReceiveConfiguration={receiveConfiguration}
      />
      <ShareDialog
        selection={share}
        localOnly={localOnly}
        busy={screenBusy}
        onLocalOnly={setLocalOnly}
        onCancel={() => setShare(null)}
        onGenerate={generateShare}
      />
      <DetailDialog detail={detail} onClose={() => setDetail(null)} />
      <Modal
        open={settingsOpen && loaded}
        title="团队设置"
        wide
        onClose={() => {
          if (!screenBusy) setSettingsOpen(false);
        }}
      >
        {state && <TeamSettingsPanel identity={state} onChanged={load} onBusy={panelBusyReport} />}
      </Modal>
    </div>
  );
}
