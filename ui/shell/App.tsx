// The main window's root: the state several pages share, the start-up work, and the frame with
// the current page. Pages and dialogs of parts of the program that are not available yet show an
// honest placeholder.

import { useEffect, useRef, useState } from "react";
import { AccountDialog } from "../account/AccountDialog";
import { useAccount } from "../account/useAccount";
import type { AddressRecord } from "../capture/address_record";
import { UpdateProgressNotice } from "../update/UpdateProgressNotice";
import { UpdatePrompt } from "../update/UpdatePrompt";
import { useAppUpdateController } from "../update/useAppUpdateController";
import { exportBackup, restoreBackup } from "../workspace/backup";
import { useWorkspaceAutosave } from "../workspace/useWorkspaceAutosave";
import { isWorkbenchEmpty, loadWorkspace, type ImportContext } from "../workspace/workspace";
import { AppShell } from "./AppShell";
import { useBrandingState } from "../branding/useBrandingState";
import { isDesktopShell, revealInFileManager } from "../lib/bridge";
import { selectExportDirectory } from "../lib/dialogs";
import { describeError } from "../lib/errors";
import { Modal } from "../lib/Modal";
import type { PageId } from "./navigation";
import { NotAvailableYet } from "./NotAvailableYet";
import { GENERAL_SETTINGS_KEY, loadGeneralSettings, reconcileSenders, type GeneralSettings } from "../lib/generalSettings";
import type { SectionRequest } from "./settings/sections";
import { SettingsPage } from "./settings/SettingsPage";
import { readSenderList } from "../lib/senders";
import { reportBusyKey, runStartupStrands, startGatewayPing } from "./startup";
import { writeStoredJson } from "../lib/storage";
import "./App.css";

export const READY_MESSAGE = "就绪。规则识别完全离线。";


const PAGE_TITLES: Record<Exclude<PageId, "settings">, string> = {
  parser: "地址处理",
  "data-center": "订单中心",
  senders: "客户管理",
  warehouse: "仓库管理",
  finance: "财务中心",
  shipping: "电子面单",
};

type WindowDialog = "ai-usage" | null;

export function App() {
  const desktop = isDesktopShell();
  const [page, setPage] = useState<string>("parser");
  const [message, setMessage] = useState(READY_MESSAGE);
  const [customers] = useState(readSenderList);
  const [general, setGeneral] = useState<GeneralSettings>(() => loadGeneralSettings(customers[0]?.id ?? ""));
  const [batchSenderId, setBatchSenderId] = useState(general.defaultSenderId);
  const accountHook = useAccount();
  const { account, setAccount } = accountHook;
  const branding = useBrandingState(account.phone ?? "");
  const [dataPath, setDataPath] = useState("");
  const [, setHistoryRefresh] = useState(0);
  // Made by the order center's "open export settings" once that page is available.
  const [sectionRequest, setSectionRequest] = useState<SectionRequest | null>(null);
  const [dialog, setDialog] = useState<WindowDialog>(null);

  // The workbench's state, kept here until the workbench itself takes it over.
  const [source, setSource] = useState("");
  const [records, setRecords] = useState<AddressRecord[]>([]);
  const [mode, setMode] = useState("rule");
  const [accumulate, setAccumulate] = useState(false);
  const [importContext, setImportContext] = useState<ImportContext | null>(null);
  const [savingCenter] = useState(false);
  const [parsing] = useState(false);
  const [exportBusy] = useState(false);
  const [teamBusy] = useState(false);
  const workspaceSessionRef = useRef("");

  const autosave = useWorkspaceAutosave({
    workbench: { reset: setRecords },
    source,
    setSource,
    records,
    mode,
    setMode,
    accumulate,
    setAccumulate,
    oneBoxPerRow: general.oneBoxPerRow,
    setGeneral,
    batchSenderId,
    setBatchSenderId,
    importContext,
    setImportContext,
    savingCenter,
    sessionRef: workspaceSessionRef,
    setMessage,
  });

  const update = useAppUpdateController({ enabled: desktop, onMessage: setMessage, onBeforeInstall: autosave.saveNow });

  // Busy keys that hold an update back while the interface works.
  useEffect(() => void (desktop && reportBusyKey("地址识别", parsing)), [desktop, parsing]);
  useEffect(() => void (desktop && reportBusyKey("订单中心保存", savingCenter)), [desktop, savingCenter]);
  useEffect(() => void (desktop && reportBusyKey("导出文件写入", exportBusy)), [desktop, exportBusy]);
  useEffect(() => void (desktop && reportBusyKey("团队协作", teamBusy)), [desktop, teamBusy]);

  // The general record is written after the first display and after every change. A full or
  // unavailable storage must not take the window down: the record stays valid in memory, and the
  // user is told once.
  const storageWarned = useRef(false);
  useEffect(() => {
    try {
      writeStoredJson(GENERAL_SETTINGS_KEY, general);
    } catch (error) {
      if (storageWarned.current) return;
      storageWarned.current = true;
      setMessage(`本机设置保存失败：${describeError(error)}；本次修改仅在本次运行中有效。`);
    }
  }, [general]);

  useEffect(() => {
    const next = reconcileSenders(customers, general.defaultSenderId, batchSenderId);
    if (next.defaultSenderId !== general.defaultSenderId) {
      setGeneral((current) => ({ ...current, defaultSenderId: next.defaultSenderId }));
    }
    if (next.batchSenderId !== batchSenderId) setBatchSenderId(next.batchSenderId);
  }, [customers, general.defaultSenderId, batchSenderId]);

  const signedInPhone = account.registered ? account.phone ?? "" : "";
  const phoneRef = useRef(signedInPhone);
  phoneRef.current = signedInPhone;
  useEffect(() => (desktop ? startGatewayPing(() => phoneRef.current) : undefined), [desktop]);

  const { setWorkspaceReady, restoreWorkspaceState } = autosave;
  const started = useRef(false);
  useEffect(() => {
    if (!desktop || started.current) return;
    started.current = true;
    void runStartupStrands({
      setAccount,
      setDataPath,
      setMessage,
      loadWorkspace,
      restoreWorkspaceState,
      setWorkspaceReady,
    });
  }, [desktop, restoreWorkspaceState, setWorkspaceReady, setAccount]);

  const showPage = (next: PageId) => {
    if (next === page) return;
    setSectionRequest(null);
    setPage(next);
  };

  const onGeneral = (next: GeneralSettings) => {
    if (next.defaultSenderId !== general.defaultSenderId && isWorkbenchEmpty({ source, records })) {
      setBatchSenderId(next.defaultSenderId);
    }
    setGeneral(next);
  };

  const onPickExportDirectory = async () => {
    try {
      const directory = await selectExportDirectory();
      if (!directory) {
        setMessage("已取消选择默认导出目录。");
        return;
      }
      setGeneral((current) => ({ ...current, defaultExportDirectory: directory }));
      setMessage(`默认导出目录已设置为：${directory}`);
    } catch (error) {
      setMessage(`选择默认导出目录失败：${describeError(error)}`);
    }
  };

  const onOpenDataDirectory = () => {
    if (!dataPath) return;
    revealInFileManager(dataPath).catch((error: unknown) => setMessage(describeError(error)));
  };

  const content =
    page === "parser" ? (
      <section className="parser-placeholder">
        <NotAvailableYet title={PAGE_TITLES.parser} />
        <p className="status-line" role="status">
          {message}
        </p>
      </section>
    ) : page in PAGE_TITLES && page !== "settings" ? (
      <NotAvailableYet title={PAGE_TITLES[page as keyof typeof PAGE_TITLES]} />
    ) : (
      <SettingsPage
        message={message}
        sectionRequest={sectionRequest}
        branding={branding.active}
        onBranding={branding.save}
        general={general}
        onGeneral={onGeneral}
        senders={customers}
        onPickExportDirectory={() => void onPickExportDirectory()}
        dataPath={dataPath}
        account={account}
        onOpenDataDirectory={onOpenDataDirectory}
        onExportBackup={() => void exportBackup(setMessage)}
        onRestoreBackup={() =>
          void restoreBackup({
            setMessage,
            restoreWorkspaceState,
            refreshHistory: () => setHistoryRefresh((n) => n + 1),
          })
        }
        onImportTeamData={() => showPage("data-center")}
        onOpenAccount={accountHook.openDialog}
        update={{
          state: update.state,
          activity: update.activity,
          checking: update.checking,
          onCheck: () => void update.check(false),
          onInstall: () => void update.install(),
          onCancel: () => void update.cancel(),
          onSkip: () => void update.skip(),
        }}
      />
    );

  return (
    <>
      <AppShell
        page={page}
        onPageChange={showPage}
        account={account}
        branding={branding.active}
        onOpenAccount={accountHook.openDialog}
        ownKeyBalance={null}
        aiUsage={{ totalTokens: 0 }}
        onOpenAiUsage={() => setDialog("ai-usage")}
      >
        {content}
      </AppShell>
      <UpdatePrompt
        open={update.promptVisible && update.state?.phase === "available" && !update.activity.active}
        state={update.state}
        onSkip={() => void update.skip()}
        onLater={() => update.setPromptVisible(false)}
        onInstall={() => void update.install()}
      />
      <UpdateProgressNotice activity={update.activity} onCancel={() => void update.cancel()} />
      <AccountDialog
        open={accountHook.dialogOpen}
        onClose={accountHook.closeDialog}
        account={account}
        busy={accountHook.busy}
        error={accountHook.error}
        onRegister={accountHook.register}
        onSignIn={accountHook.signIn}
        onSignOut={accountHook.signOut}
        onAccountChanged={accountHook.reload}
      />
      <Modal open={dialog === "ai-usage"} title="AI 积分与 Token 用量" wide onClose={() => setDialog(null)}>
        <NotAvailableYet title="AI 用量" />
      </Modal>
    </>
  );
}
