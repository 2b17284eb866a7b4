// The main window's root: the frame with the current page (from the page table), the state the
// root itself holds for several pages (page, status message, customers, general settings, batch
// sender, workspace session, account, database path, section request, team busy), the start-up
// strands, and the dialogs that belong to the whole window. Each feature keeps its own state in
// its hooks; the root offers what it holds to pages and settings sections as the window state.

import { useCallback, useEffect, useRef, useState } from "react";
import { AccountDialog } from "../account/AccountDialog";
import { useAccount } from "../account/useAccount";
import { useBrandingState } from "../branding/useBrandingState";
import { AiUsageDialog } from "../capture/AiUsageDialog";
import { useAi } from "../capture/useAi";
import type { CaptureController } from "../capture/auto_capture";
import { useCaptureController } from "../capture/useCaptureController";
import { useCustomers } from "../capture/useCustomers";
import { saveExportFile } from "../export/exportFiles";
import { ExportQualityDialog } from "../export/ExportQualityDialog";
import { useExportController } from "../export/useExportController";
import { useExportProfileState } from "../export/useExportProfile";
import { UpdateProgressNotice } from "../update/UpdateProgressNotice";
import { UpdatePrompt } from "../update/UpdatePrompt";
import { useAppUpdateController } from "../update/useAppUpdateController";
import { NewTaskDialog, RecordDetailDialog, SavingNotice } from "../workspace/RecordDetailDialog";
import { useCloseGuard, type CloseGuard } from "../workspace/useCloseGuard";
import { useWorkbench } from "../workspace/useWorkbench";
import { useWorkbenchKeyboard } from "../workspace/useWorkbenchKeyboard";
import { loadWorkspace } from "../workspace/workspace";
import { load_division_dataset } from "../capture/division_dataset";
import { isDesktopShell } from "../lib/desktopShell";
import { useBusyKey } from "../lib/busyKeys";
import { describeError } from "../lib/errors";
import { GENERAL_SETTINGS_KEY, loadGeneralSettings, reconcileSenders, type GeneralSettings } from "../lib/generalSettings";
import { writeStoredJson } from "../lib/storage";
import type { PendingTeamPreferences, TeamOrigin } from "../lib/commands";
import type { OrderCenterRequest, WindowState } from "../lib/windowState";
import { AppShell } from "./AppShell";
import { captureActions } from "./captureActions";
import { pageFor, type PageId } from "./pages";
import type { SectionRequest } from "./settings/sections";
import { NO_STARTING_REQUESTS, READY_MESSAGE, type StartingRequests } from "./StartingFrame";
import { runStartupStrands } from "./startup";
import {
  applyPendingPreferences as applyPendingTeamPreferences,
  applyTeamPreferences as applyGivenTeamPreferences,
  localTeamPreferences,
  type TeamPreferencesTarget,
} from "./pendingPreferences";
import { WindowProviders } from "./WindowProviders";
// The window's styles by area, in this order, after the frame's own (which come with AppShell in the
// main module); feature styles come with their components.
import "../lib/modal.css";
import "../lib/controls.css";
import "./settings/settings.css";

// Everything the window parses, audits and picks from reads the division dataset synchronously,
// so the root renders once it has loaded.
export const prepareAppView = load_division_dataset;

export function App({ starting = NO_STARTING_REQUESTS }: { starting?: StartingRequests }) {
  const desktop = isDesktopShell();
  const [page, setPage] = useState<string>(starting.page);
  const [message, setMessage] = useState(READY_MESSAGE);
  const rolesRef = useRef({ defaultSenderId: "", batchSenderId: "" });
  const customerList = useCustomers({
    setMessage,
    roles: () => rolesRef.current,
    onRolesMoved: (roles) => {
      setGeneral((current) => ({ ...current, defaultSenderId: roles.defaultSenderId }));
      setBatchSenderId(roles.batchSenderId);
    },
  });
  const { customers } = customerList;
  const customersRef = useRef(customers);
  customersRef.current = customers;
  const [general, setGeneral] = useState<GeneralSettings>(() => loadGeneralSettings(customers[0]?.id ?? ""));
  const [batchSenderId, setBatchSenderId] = useState(general.defaultSenderId);
  rolesRef.current = { defaultSenderId: general.defaultSenderId, batchSenderId };
  const accountHook = useAccount();
  const { account, setAccount } = accountHook;
  const branding = useBrandingState(account.phone ?? "");
  const exportProfile = useExportProfileState();
  const [dataPath, setDataPath] = useState("");
  const [historyRefresh, setHistoryRefresh] = useState(0);
  const [orderCenterRequest, setOrderCenterRequest] = useState<OrderCenterRequest | null>(null);
  const [teamSettingsRequest, setTeamSettingsRequest] = useState(0);
  // Made by the order center's "打开导出设置".
  const [sectionRequest, setSectionRequest] = useState<SectionRequest | null>(null);
  const sectionTokens = useRef(0);
  const workspaceSessionRef = useRef("");
  const [teamBusy, setTeamBusy] = useState(false);
  const [teamOrigin, setTeamOrigin] = useState<TeamOrigin | null>(null);

  // The workbench's business is added below, once the workbench exists.
  const aiState = useAi({
    desktop,
    phone: account.registered ? (account.phone ?? "") : "",
    setMessage,
    busy: false,
  });

  // The close guard needs the workbench's save; the workbench asks the guard before a parse and
  // a history restore.
  const guardRef = useRef<CloseGuard | null>(null);
  // The capture controller plays a manual parse's feedback; it is made after the workbench.
  const captureRef = useRef<CaptureController | null>(null);
  const workbench = useWorkbench({
    general,
    setGeneral,
    customers,
    batchSenderId,
    setBatchSenderId,
    sessionRef: workspaceSessionRef,
    setMessage,
    refreshHistory: () => setHistoryRefresh((n) => n + 1),
    guard: {
      pending: () => guardRef.current?.pending ?? false,
      request: (action) => guardRef.current?.request(action),
    },
    showParser: () => setPage("parser"),
    ai: { settings: aiState.settings, recordUsage: aiState.recordUsage },
    feedback: (outcome) => captureRef.current?.playParseFeedback(outcome),
  });
  const calibrating = workbench.run.calibration.calibrating;
  const ai = {
    ...aiState,
    busy: aiState.busy || workbench.run.parsing || workbench.persistence.orderCenter.saving || calibrating,
  };
  const { autosave } = workbench.persistence;

  const update = useAppUpdateController({ enabled: desktop, onMessage: setMessage, onBeforeInstall: autosave.saveNow });

  const exporter = useExportController({
    setMessage,
    general,
    exportProfile: exportProfile.exportProfile,
    onOrderCenter: page === "data-center",
    showOrderCenter: () => setPage("data-center"),
    teamBusy,
    refreshHistory: () => setHistoryRefresh((n) => n + 1),
    openTeamSettings: () => setTeamSettingsRequest((request) => request + 1),
  });

  useBusyKey("团队协作", teamBusy);

  const closeGuard = useCloseGuard({
    count: workbench.records.records.length,
    busy: workbench.run.parsing || calibrating || workbench.persistence.orderCenter.saving || teamBusy,
    save: workbench.persistence.orderCenter.save,
    discard: workbench.persistence.discard,
    setMessage,
  });
  guardRef.current = closeGuard;

  useWorkbenchKeyboard({
    onParserPage: page === "parser",
    guardPending: closeGuard.pending,
    undo: workbench.records.history.undo,
    redo: workbench.records.history.redo,
    parse: () => void workbench.run.runParse(),
    setMessage,
  });

  // "保存到订单中心并开始新任务": the dialog closes once the save went through.
  const saveAndStartNewTask = () => {
    if (workbench.persistence.orderCenter.saving) return;
    void workbench.persistence.orderCenter.save().then((saved) => {
      if (saved) workbench.view.closeNewTask();
    });
  };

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

  const { setWorkspaceReady, restoreWorkspaceState } = autosave;
  // Read when the preferences are applied, so the callback itself never changes.
  const teamPreferencesRef = useRef({ customerList, exportProfile });
  teamPreferencesRef.current = { customerList, exportProfile };
  const [teamPreferencesTarget] = useState<TeamPreferencesTarget>(() => ({
    codeRule: () => teamPreferencesRef.current.customerList.codeRule,
    setCustomers: (list) => teamPreferencesRef.current.customerList.replaceAll(list),
    setExportProfile: (profile) => teamPreferencesRef.current.exportProfile.onExportProfile(profile),
  }));
  const applyPendingPreferences = useCallback(
    () => applyPendingTeamPreferences(teamPreferencesTarget),
    [teamPreferencesTarget],
  );
  const applyTeamPreferences = useCallback(
    (preferences: PendingTeamPreferences) => applyGivenTeamPreferences(preferences, teamPreferencesTarget),
    [teamPreferencesTarget],
  );
  const teamPreferences = useCallback(
    () =>
      localTeamPreferences(
        teamPreferencesRef.current.customerList.customers,
        teamPreferencesRef.current.exportProfile.exportProfile,
      ),
    [],
  );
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
      customers: () => customersRef.current,
      setTeamOrigin,
      applyPendingPreferences,
    });
  }, [desktop, restoreWorkspaceState, setWorkspaceReady, setAccount, applyPendingPreferences]);

  const startingDone = useRef(false);
  useEffect(() => {
    if (startingDone.current) return;
    startingDone.current = true;
    if (starting.account) accountHook.openDialog();
    if (starting.aiUsage) aiState.openUsage(false);
  });

  const showPage = (next: PageId) => {
    if (next === page) return;
    setTeamSettingsRequest(0);
    setSectionRequest(null);
    setPage(next);
  };

  const onGeneral = (next: GeneralSettings) => {
    // The workbench's sender follows a new default while the workbench is empty.
    if (next.defaultSenderId !== general.defaultSenderId && workbench.records.empty) {
      setBatchSenderId(next.defaultSenderId);
    }
    setGeneral(next);
  };

  const capture = useCaptureController({
    desktop,
    workbench: {
      records: workbench.records.records,
      customers,
      batchSender: workbench.run.batchSender,
      smartSender: workbench.run.smartSender,
      busy: workbench.run.parsing || workbench.persistence.orderCenter.saving || closeGuard.pending,
      ready: autosave.workspaceReady,
    },
    actions: captureActions(workbench, customers, setMessage, () => showPage("parser")),
  });
  captureRef.current = capture;

  const windowState: WindowState = {
    message,
    setMessage,
    general,
    onGeneral,
    setGeneral,
    senders: customers,
    account,
    openAccount: accountHook.openDialog,
    dataPath,
    showPage: (next) => showPage(pageFor(next).id),
    refreshHistory: () => setHistoryRefresh((n) => n + 1),
    teamOrigin,
    setTeamOrigin,
    applyPendingPreferences,
    applyTeamPreferences,
    teamPreferences,
    teamBusy,
    setTeamBusy,
    exportBusy: exporter.exportBusy,
    openTeamSettings: () => {
      showPage("data-center");
      setTeamSettingsRequest((request) => request + 1);
    },
    historyRefresh,
    orderCenterRequest,
    openOrderCenterView: (view) => {
      setOrderCenterRequest((current) => ({ view, token: (current?.token ?? 0) + 1 }));
      showPage("data-center");
    },
    teamSettingsRequest,
    openSettingsSection: (section) => {
      showPage("settings");
      sectionTokens.current += 1;
      setSectionRequest({ section, token: sectionTokens.current });
    },
  };

  const current = pageFor(page);
  const Page = current.component;

  return (
    <WindowProviders
      window={windowState}
      branding={branding}
      update={update}
      workbench={workbench}
      ai={ai}
      exportProfile={exportProfile}
      capture={capture}
      exporter={exporter}
    >
      <AppShell
        page={page}
        onPageChange={showPage}
        account={account}
        branding={branding.active}
        onOpenAccount={accountHook.openDialog}
        ownKeyBalance={ai.ownKeyBalance}
        aiUsage={ai.usage}
        onOpenAiUsage={() => ai.openUsage(false)}
      >
        <Page title={current.title} sectionRequest={sectionRequest} customers={customerList} workbench={workbench} />
      </AppShell>
      <UpdatePrompt
        open={update.promptVisible && update.state?.phase === "available" && !update.activity.active}
        state={update.state}
        onSkip={() => void update.skip()}
        onLater={() => update.setPromptVisible(false)}
        onInstall={() => void update.install()}
      />
      <UpdateProgressNotice activity={update.activity} onCancel={() => void update.cancel()} />
      {closeGuard.dialog}
      <NewTaskDialog workbench={workbench} onSaveAndStart={saveAndStartNewTask} />
      <SavingNotice saving={workbench.persistence.orderCenter.saving} />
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
      <AiUsageDialog ai={ai} onSaveFile={saveExportFile} />
      <RecordDetailDialog workbench={workbench} customers={customers} setMessage={setMessage} />
      <ExportQualityDialog controller={exporter} templateName={exportProfile.exportProfile.templateName} />
    </WindowProviders>
  );
}
