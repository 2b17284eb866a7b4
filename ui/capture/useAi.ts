// The AI state the main window holds for its whole life: the settings record, the usage store,
// the gateway's configuration and wallet, the own key's balance and the usage dialog, with the
// operations the settings section, the frame and the dialog call. The root creates it once and
// offers it through AiContext; the settings section and the dialog read it with useWindowAi.

import { createContext, useCallback, useContext, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { describeError } from "../lib/errors";
import { writeStoredJson } from "../lib/storage";
import {
  gatewaySignedIn,
  gatewayIdentity,
  loadGatewayConfig,
  mapWallet,
  pingGateway,
  readWallet,
  setGatewayIdentity,
  startGatewayPingSchedule,
  testBuiltinAi,
  walletStateForError,
  type AiGatewayConfig,
  type WalletState,
} from "./ai_gateway";
import {
  AI_SETTINGS_KEY,
  checkApiKey,
  clearApiKey,
  loadAiSettings,
  moveLegacyKey,
  ownKeyBalanceReadable,
  readDeepseekBalance,
  saveApiKey,
  testOwnKeyConnection,
  useKeyThisRun as holdKeyThisRun,
  type AiSettings,
  type OwnKeyBalance,
} from "./ai_settings";
import type { AiUsageRecord, AiUsageSummary, AiUsageView } from "./ai_usage";
import { AiUsageStore } from "./ai_usage_store";

// The key lives in the system keyring (the Secret Service), not in the application's data.
export const KEY_SAVED = "API Key 已保存到本机系统密钥环，只在本机可用。";
export const SESSION_KEY_ENABLED = "本次 AI Key 已启用，退出软件后失效；不会替换已保存的 Key。";
export const KEYS_CLEARED = "已保存及本次使用的 AI Key 已清除，本机系统密钥环中的条目已删除。";

export interface AiController {
  settings: AiSettings;
  setSettings: (next: AiSettings) => void;
  usage: AiUsageSummary;
  recordUsage: (record: AiUsageRecord) => void;
  clearUsage: () => Promise<boolean>;
  config: AiGatewayConfig | null;
  wallet: WalletState;
  gatewayLoading: boolean;
  // Loads the configuration, then reads the wallet.
  refreshGateway: () => Promise<void>;
  refreshWallet: () => Promise<WalletState>;
  ownKeyBalance: OwnKeyBalance | null;
  refreshOwnKeyBalance: () => Promise<void>;
  saveKey: (key: string) => Promise<boolean>;
  sessionKey: (key: string) => Promise<boolean>;
  clearKey: () => Promise<void>;
  testOwnKey: () => Promise<void>;
  testGateway: () => Promise<void>;
  // An AI test runs, or the application is busy otherwise.
  busy: boolean;
  usageOpen: boolean;
  usageView: AiUsageView;
  setUsageView: (view: AiUsageView) => void;
  // From the settings page the view follows the mode (and the wallet is read again in built-in
  // mode); from the sidebar it stays as it was.
  openUsage: (followMode: boolean) => void;
  closeUsage: () => void;
  setMessage: (message: string) => void;
}

export interface UseAiOptions {
  desktop: boolean;
  // The signed-in account's phone, empty when nobody is signed in.
  phone: string;
  setMessage: (message: string) => void;
  busy: boolean;
}

export function useAi({ desktop, phone, setMessage, busy }: UseAiOptions): AiController {
  const [settings, setSettings] = useState<AiSettings>(loadAiSettings);
  const [config, setConfig] = useState<AiGatewayConfig | null>(null);
  const [wallet, setWallet] = useState<WalletState>({ kind: "idle" });
  const [gatewayLoading, setGatewayLoading] = useState(false);
  const [ownKeyBalance, setOwnKeyBalance] = useState<OwnKeyBalance | null>(null);
  const [testing, setTesting] = useState(false);
  const [usageOpen, setUsageOpen] = useState(false);
  const [usageView, setUsageView] = useState<AiUsageView>(settings.mode);
  const messageRef = useRef(setMessage);
  messageRef.current = setMessage;

  const [store] = useState(
    () =>
      new AiUsageStore({
        onMessage: (message) => messageRef.current(message),
        syncPhone: () => (gatewaySignedIn() ? gatewayIdentity().phone : ""),
      }),
  );
  const usage = useSyncExternalStore(store.subscribe, store.getSnapshot);

  // The record is written at start and after every change; a full storage keeps it in memory.
  useEffect(() => {
    try {
      writeStoredJson(AI_SETTINGS_KEY, settings);
    } catch {
      // The settings stay valid for this run.
    }
  }, [settings]);

  // An older plaintext key moves into the key store first, then the store says whether a key is
  // available; a failed check keeps the stored flag.
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    void (async () => {
      try {
        if (await moveLegacyKey()) setSettings((current) => ({ ...current, hasApiKey: true }));
      } catch {
        // The entry stays and moves before the next connection test.
      }
      try {
        const present = await checkApiKey();
        if (live) setSettings((current) => ({ ...current, hasApiKey: present }));
      } catch {
        // The stored flag stays.
      }
    })();
    return () => {
      live = false;
    };
  }, [desktop]);

  useEffect(() => {
    if (desktop) void store.load();
  }, [desktop, store]);

  // A built-in call reports the account's points after it; the shown wallet takes them at once.
  useEffect(() => {
    let seen = store.latest;
    const follow = () => {
      const latest = store.latest;
      if (latest === seen) return;
      seen = latest;
      const points = latest?.walletAvailablePoints;
      if (latest?.mode !== "builtin" || typeof points !== "number") return;
      setWallet((current) =>
        current.kind === "ok"
          ? { kind: "ok", wallet: { ...current.wallet, availablePoints: points } }
          : { kind: "ok", wallet: { ...mapWallet(null), availablePoints: points, lastCallAt: latest.at } },
      );
      setConfig((current) =>
        current ? { ...current, wallet: { ...current.wallet, availablePoints: points } } : current,
      );
    };
    follow();
    return store.subscribe(follow);
  }, [store]);

  const refreshWallet = useCallback(async (): Promise<WalletState> => {
    if (!gatewaySignedIn()) {
      setWallet({ kind: "not_logged_in" });
      return { kind: "not_logged_in" };
    }
    setWallet({ kind: "loading" });
    const next = await readWallet();
    setWallet(next);
    if (next.kind === "ok") setConfig((current) => (current ? { ...current, wallet: next.wallet } : current));
    return next;
  }, []);

  const refreshGateway = useCallback(async () => {
    if (!gatewaySignedIn()) {
      setConfig(null);
      setWallet({ kind: "not_logged_in" });
      return;
    }
    setGatewayLoading(true);
    try {
      const loaded = await loadGatewayConfig();
      setConfig(loaded);
      setWallet({ kind: "ok", wallet: loaded.wallet });
    } catch (error) {
      setWallet(walletStateForError(error));
    } finally {
      setGatewayLoading(false);
    }
    await refreshWallet();
  }, [refreshWallet]);

  useEffect(() => (desktop ? startGatewayPingSchedule() : undefined), [desktop]);

  // Sign-in, sign-out or another phone: a new identity, and for a signed-in phone a ping, the
  // configuration and wallet, and the queued usage events.
  useEffect(() => {
    setGatewayIdentity(desktop ? phone : "");
    if (!desktop || !phone) {
      setConfig(null);
      setWallet({ kind: "not_logged_in" });
      return;
    }
    void pingGateway().catch(() => undefined);
    void refreshGateway();
    void store.flush().catch(() => undefined);
  }, [desktop, phone, refreshGateway, store]);

  const refreshOwnKeyBalance = useCallback(async () => {
    setOwnKeyBalance(await readDeepseekBalance(settings.baseUrl));
  }, [settings.baseUrl]);

  const balanceReadable = desktop && ownKeyBalanceReadable(settings);
  useEffect(() => {
    if (!balanceReadable) {
      setOwnKeyBalance(null);
      return;
    }
    // A failed automatic reading changes nothing and says nothing.
    refreshOwnKeyBalance().catch(() => undefined);
  }, [balanceReadable, refreshOwnKeyBalance]);

  const saveKey = async (key: string) => {
    try {
      await saveApiKey(key);
      setSettings((current) => ({ ...current, hasApiKey: true }));
      setMessage(KEY_SAVED);
      return true;
    } catch (error) {
      setMessage(describeError(error));
      return false;
    }
  };

  const sessionKey = async (key: string) => {
    try {
      await holdKeyThisRun(key);
      setSettings((current) => ({ ...current, hasApiKey: true }));
      setMessage(SESSION_KEY_ENABLED);
      return true;
    } catch (error) {
      setMessage(describeError(error));
      return false;
    }
  };

  const clearKey = async () => {
    try {
      await clearApiKey();
      setSettings((current) => ({ ...current, hasApiKey: false }));
      setMessage(KEYS_CLEARED);
    } catch (error) {
      setMessage(describeError(error));
    }
  };

  const runTest = async (test: () => Promise<string>) => {
    setTesting(true);
    try {
      setMessage(await test());
    } catch (error) {
      setMessage(describeError(error));
    } finally {
      setTesting(false);
    }
  };

  const testOwnKey = () =>
    runTest(async () => {
      if (await moveLegacyKey()) setSettings((current) => ({ ...current, hasApiKey: true }));
      return testOwnKeyConnection(settings);
    });

  return {
    settings,
    setSettings,
    usage,
    recordUsage: (record) => void store.record(record),
    clearUsage: () => store.clear(),
    config,
    wallet,
    gatewayLoading,
    refreshGateway,
    refreshWallet,
    ownKeyBalance,
    refreshOwnKeyBalance,
    saveKey,
    sessionKey,
    clearKey,
    testOwnKey,
    testGateway: () => runTest(testBuiltinAi),
    busy: busy || testing,
    usageOpen,
    usageView,
    setUsageView,
    openUsage: (followMode) => {
      if (followMode) {
        setUsageView(settings.mode);
        if (settings.mode === "builtin") void refreshWallet();
      }
      setUsageOpen(true);
    },
    closeUsage: () => setUsageOpen(false),
    setMessage,
  };
}

export const AiContext = createContext<AiController | null>(null);

// The window's AI state, or null outside the main window (tests of single screens).
export function useOptionalWindowAi(): AiController | null {
  return useContext(AiContext);
}

export function useWindowAi(): AiController {
  const ai = useContext(AiContext);
  if (!ai) throw new Error("useWindowAi is used outside the main window");
  return ai;
}
