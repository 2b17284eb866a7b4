// The state and actions of the shipping page: the merchant token, the subscriptions and the
// default courier, the standard templates and the default template, the cloud-print component and
// its printers, the cache view, the order and today's counts, and the template preview. Nothing
// refreshes on its own: the cache is shown as it is until the seller presses a button.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { FulfilmentCounts, TodayWaybillMetrics } from "../lib/commands";
import { SHIPPING_ORDER_UPDATED } from "../lib/shippingEvents";
import { IDLE_PANEL, failureText, panel, shapeLines, summaryLines, type StatusPanelState } from "./shippingPanels";
import {
  accountStatus,
  clearToken,
  dayStart,
  detectPrintClient,
  fulfilmentCounts,
  getPrintClientStatus,
  getPrinters,
  loadShippingCache,
  recentForTemplate,
  saveCachedSubscriptions,
  saveCachedTemplates,
  saveToken,
  selectedOrders,
  todayMetrics,
  type ShippingCacheView,
} from "./waybillCommands";
import { choosePrinter, fetchStandardTemplates, querySubscriptions, resolveTemplate } from "./waybillContext";
import { preflightWaybillRun, runWaybillPreflight, toWaybillItem } from "./waybillOperations";
import {
  asObject,
  courierLabel,
  firstText,
  subscriptionBalance,
  subscriptionLabel,
  waybillTypeLabel,
  type StandardTemplate,
  type Subscription,
  type WaybillItem,
  type WaybillOrder,
} from "./waybillRecords";
import {
  bindTemplatePrinter,
  readBalanceThreshold,
  readBatchSize,
  readDefaultCp,
  readDefaultPrinter,
  readDefaultTemplate,
  readPrinterBindings,
  writeBatchSize,
  writeDefaultCp,
  writeDefaultPrinter,
  writeDefaultTemplate,
  type DefaultTemplate,
} from "./waybillSettings";
import { fromFormalOrder } from "../records/formalOrder";

export interface Printer {
  name: string;
}

export interface PreviewRequest {
  item: WaybillItem;
  templateName: string;
  printer: string;
}

export interface ShippingSetupInputs {
  phone: string;
  onStatus(text: string): void;
  now?: () => number;
}

const EMPTY_CACHE: ShippingCacheView = {
  subscriptions: [],
  templates: [],
  subscriptionFetchedAtMs: null,
  templateFetchedAtMs: null,
};

const noToday = (dayStartMs: number): TodayWaybillMetrics => ({
  dayStartMs,
  acquired: 0,
  discarded: 0,
  printSucceeded: 0,
  printFailed: 0,
  acquireFailed: 0,
});

type PanelName = "subscription" | "component" | "template";

const sameCode = (a: string, b: string) => a.trim().toUpperCase() === b.trim().toUpperCase();

export function printerName(printer: Printer, index: number): string {
  return printer.name.trim() !== "" ? printer.name : `打印机 ${index + 1}`;
}

export function useShippingSetup({ phone, onStatus, now = Date.now }: ShippingSetupInputs) {
  const [status, setStatus] = useState({ tokenConfigured: false, printClientDetected: false });
  const [tokenInput, setTokenInput] = useState("");
  const [subscriptions, setSubscriptions] = useState<Subscription[]>([]);
  const [selectedCp, setSelectedCp] = useState(readDefaultCp);
  const [templates, setTemplates] = useState<StandardTemplate[]>([]);
  const [defaultTemplate, setDefaultTemplate] = useState<DefaultTemplate | null>(readDefaultTemplate);
  const [bindings, setBindings] = useState(readPrinterBindings);
  const [printers, setPrinters] = useState<Printer[]>([]);
  const [selectedPrinter, setSelectedPrinter] = useState(readDefaultPrinter);
  const [version, setVersion] = useState("");
  const [authHint, setAuthHint] = useState("");
  const [cache, setCache] = useState<ShippingCacheView>(EMPTY_CACHE);
  const [cacheLoaded, setCacheLoaded] = useState(false);
  const [batchSize, setBatchSize] = useState(readBatchSize);
  const [panels, setPanels] = useState<Record<PanelName, StatusPanelState>>({
    subscription: IDLE_PANEL,
    component: IDLE_PANEL,
    template: IDLE_PANEL,
  });
  const [refresh, setRefresh] = useState(0);
  const [counts, setCounts] = useState<FulfilmentCounts | null>(null);
  const [today, setToday] = useState<TodayWaybillMetrics>(() => noToday(dayStart(now())));
  const [preview, setPreview] = useState<PreviewRequest | null>(null);

  const latest = useRef({ phone, onStatus, now, subscriptions, templates, selectedPrinter });
  latest.current = { phone, onStatus, now, subscriptions, templates, selectedPrinter };
  const say = useCallback((text: string) => latest.current.onStatus(text), []);
  const setPanel = useCallback((name: PanelName, value: StatusPanelState) => {
    setPanels((current) => ({ ...current, [name]: value }));
  }, []);

  const reloadStatus = useCallback(async () => {
    try {
      setStatus(await accountStatus());
    } catch {
      // The status shown stays as it was.
    }
  }, []);

  const raiseRefresh = useCallback(() => setRefresh((value) => value + 1), []);

  useEffect(() => {
    void reloadStatus();
    let live = true;
    loadShippingCache()
      .then((loaded) => {
        if (!live) return;
        setCache(loaded);
        if (loaded.subscriptions.length > 0) setSubscriptions(loaded.subscriptions);
        if (loaded.templates.length > 0) setTemplates(loaded.templates);
        if (readDefaultCp() === "" && loaded.subscriptions.length === 1) {
          setSelectedCp(loaded.subscriptions[0].cpCode.toUpperCase());
          writeDefaultCp(loaded.subscriptions[0].cpCode);
        }
      })
      .catch(() => undefined)
      .finally(() => {
        if (live) setCacheLoaded(true);
      });
    return () => {
      live = false;
    };
  }, [reloadStatus]);

  useEffect(() => {
    let live = true;
    fulfilmentCounts().then(
      (answer) => live && setCounts(answer),
      () => live && setCounts(null),
    );
    const start = dayStart(latest.current.now());
    todayMetrics(start).then(
      (answer) => live && setToday(answer),
      () => live && setToday(noToday(start)),
    );
    return () => {
      live = false;
    };
  }, [refresh]);

  useEffect(() => {
    window.addEventListener(SHIPPING_ORDER_UPDATED, raiseRefresh);
    return () => window.removeEventListener(SHIPPING_ORDER_UPDATED, raiseRefresh);
  }, [raiseRefresh]);

  // A single subscription is the default courier.
  useEffect(() => {
    if (subscriptions.length !== 1 || sameCode(subscriptions[0].cpCode, selectedCp)) return;
    setSelectedCp(subscriptions[0].cpCode.toUpperCase());
    writeDefaultCp(subscriptions[0].cpCode);
  }, [subscriptions, selectedCp]);

  const selectedSubscription = useMemo(
    () => subscriptions.find((subscription) => selectedCp !== "" && sameCode(subscription.cpCode, selectedCp)) ?? null,
    [subscriptions, selectedCp],
  );

  const forgetLists = useCallback(() => {
    setCache(EMPTY_CACHE);
    setSubscriptions([]);
    setTemplates([]);
  }, []);

  const saveMerchantToken = useCallback(async () => {
    const token = tokenInput.trim();
    if (token === "") {
      say("请输入商家授权 Token。");
      return;
    }
    try {
      await saveToken(token);
      setTokenInput("");
      forgetLists();
      void reloadStatus();
      say("商家授权 Token 已保存在本机系统密钥环；旧订购关系缓存已失效，请重新查询一次。");
    } catch (error) {
      say(failureText(error));
    }
  }, [tokenInput, forgetLists, reloadStatus, say]);

  const clearMerchantToken = useCallback(async () => {
    try {
      await clearToken();
      forgetLists();
      void reloadStatus();
      say("商家授权 Token 已清除，订购关系缓存已失效。");
    } catch (error) {
      say(failureText(error));
    }
  }, [forgetLists, reloadStatus, say]);

  const refreshTemplates = useCallback(
    async (subscription?: Subscription | null) => {
      const target = subscription ?? selectedSubscription;
      if (!target) {
        setPanel("template", panel("error", "请先查询订购关系并选择默认物流公司，再刷新标准模板。", now()));
        return;
      }
      const name = subscriptionLabel(target);
      setPanel("template", panel("loading", `正在刷新 ${name} 的标准模板…`, now()));
      try {
        const reply = await fetchStandardTemplates(latest.current.phone, target);
        const list = reply.templates;
        const fetchedAt = now();
        setTemplates(list);
        setCache((current) => ({ ...current, templates: list, templateFetchedAtMs: fetchedAt }));
        if (list.length > 0) saveCachedTemplates(list).catch(() => undefined);
        const codes = [...new Set(list.map((template) => template.cpCode.toUpperCase()).filter((c) => c !== ""))];
        const details = (ok: boolean) => ({
          summary: summaryLines({
            api: "CLOUDPRINT_STANDARD_TEMPLATES",
            responseShape: reply.responseShape,
            ok,
            recognised: list.length,
            cpCodes: codes,
            requestId: reply.requestId,
          }),
          shape: shapeLines(reply.responseShape, { normalised: list.length, identityKind: reply.identityKind }),
        });
        if (list.length === 0) {
          const { summary, shape } = details(false);
          const text = `未获取到 ${name} 的可用标准模板。请确认该物流公司已开通电子面单，并已解析到正确的 cpCode。`;
          setPanel("template", panel("error", text, now(), summary, shape));
          return;
        }
        const code = target.cpCode.toUpperCase();
        const stored = readDefaultTemplate();
        if (stored && stored.cpCode === code) {
          const kept = list.some((t) => sameCode(t.cpCode, code) && t.templateUrl === stored.templateUrl);
          if (!kept) {
            writeDefaultTemplate(null);
            setDefaultTemplate(null);
            say("原默认模板已失效（菜鸟已不再返回该模板），请重新选择默认模板。");
          }
        } else {
          const resolved = resolveTemplate(target, list);
          if (resolved.ok && list.length === 1) {
            const chosen = {
              cpCode: code,
              standardWaybillType: resolved.template.standardWaybillType,
              templateUrl: resolved.template.templateUrl,
            };
            writeDefaultTemplate(chosen);
            setDefaultTemplate(chosen);
          }
        }
        const outcome = resolveTemplate(target, list);
        const { summary, shape } = details(outcome.ok);
        setPanel(
          "template",
          outcome.ok
            ? panel("success", `标准模板已刷新：${name} · 共 ${list.length} 个模板`, now(), summary, shape)
            : panel("error", outcome.message, now(), summary, shape),
        );
      } catch (error) {
        setPanel("template", panel("error", `刷新模板失败：${failureText(error)}`, now()));
      }
    },
    [selectedSubscription, setPanel, now, say],
  );

  const queryAccounts = useCallback(
    async (courier: string) => {
      const code = courier.trim().toUpperCase();
      const scope = code === "" ? "（查询全部）" : `（指定 CP：${code}）`;
      setPanel("subscription", panel("loading", `正在查询菜鸟订购关系（${code || "全部"}）…`, now()));
      try {
        const reply = await querySubscriptions(latest.current.phone, code);
        const found = reply.subscriptions;
        if (code === "") {
          const fetchedAt = now();
          setSubscriptions(found);
          setCache((current) => ({ ...current, subscriptions: found, subscriptionFetchedAtMs: fetchedAt }));
          if (found.length > 0) saveCachedSubscriptions(found).catch(() => undefined);
        }
        setAuthHint(reply.authorizationHint ? reply.hintMessage : "");
        const codes = reply.cpCodes.length > 0 ? reply.cpCodes : found.map((s) => s.cpCode);
        const summary = summaryLines({
          api: "TMS_WAYBILL_SUBSCRIPTION_QUERY",
          responseShape: reply.responseShape,
          ok: found.length > 0,
          upstream: reply.upstreamCandidateCount,
          recognised: found.length,
          cpCodes: codes,
          requestId: reply.requestId,
        });
        const shape = [
          ...shapeLines(reply.responseShape, { candidates: reply.upstreamCandidateCount, normalised: found.length }),
          ...(codes.length > 0 ? [`CP：${codes.join(" / ")}`] : []),
          ...(reply.requestId ? [`requestId：${reply.requestId}`] : []),
        ];
        if (found.length > 0) {
          const candidates =
            reply.upstreamCandidateCount !== null && reply.upstreamCandidateCount > 0
              ? `（上游候选 ${reply.upstreamCandidateCount} 条）`
              : "";
          const names = found.map(subscriptionLabel).join("、");
          const text = `查询成功${scope}${candidates}，发现 ${found.length} 个电子面单账户：${names}`;
          setPanel("subscription", panel("success", text, now(), summary, shape));
          if (code === "" && found.length === 1) await refreshTemplates(found[0]);
        } else {
          const hint = reply.hintMessage ? `\n${reply.hintMessage}` : "";
          const text = `${reply.emptyReason || "未查询到可用电子面单订购关系。"}${scope}${hint}`;
          setPanel("subscription", panel("error", text, now(), summary, shape));
        }
      } catch (error) {
        setPanel("subscription", panel("error", `查询失败：${failureText(error)}`, now()));
      }
      await reloadStatus();
    },
    [setPanel, now, refreshTemplates, reloadStatus],
  );

  const checkComponent = useCallback(async () => {
    setPanel("component", panel("loading", "正在检测菜鸟云打印组件…", now()));
    try {
      const detected = asObject(await detectPrintClient());
      if (detected?.connected !== true) {
        setVersion("");
        setPanel(
          "component",
          panel(
            "error",
            "未检测到菜鸟云打印组件。请先按下方入口安装并启动菜鸟云打印组件（打印首张面单前必须启动）。",
            now(),
          ),
        );
      } else {
        const reply = asObject(await getPrinters()) ?? {};
        const listed = Array.isArray(reply.printers) ? reply.printers : [];
        const found: Printer[] = listed
          .map(asObject)
          .filter((p): p is Record<string, unknown> => p !== null)
          .map((p) => ({ name: firstText(p, "name") }));
        setPrinters(found);
        let agentVersion = "";
        try {
          const info = asObject(await getPrintClientStatus()) ?? {};
          agentVersion = firstText(info, "version") || firstText(info, "agentVersion");
        } catch {
          // The version stays unknown.
        }
        setVersion(agentVersion);
        if (found.length === 0) {
          setPanel(
            "component",
            panel("error", "云打印组件已连接，但未读取到打印机。请确认打印机已开机并已安装驱动。", now()),
          );
        } else {
          const names = found.map(printerName);
          setPanel(
            "component",
            panel("success", `已连接菜鸟云打印组件，读取到 ${found.length} 台打印机：${names.join("、")}`, now(), [
              "打印机：",
              ...names,
            ]),
          );
          const stored = readDefaultPrinter();
          const componentDefault = firstText(reply, "defaultPrinter");
          const chosen = stored !== "" && names.includes(stored) ? stored : componentDefault || names[0];
          setSelectedPrinter(chosen);
          writeDefaultPrinter(chosen);
        }
      }
      await reloadStatus();
    } catch (error) {
      setPanel("component", panel("error", `检测失败：${failureText(error)}`, now()));
    }
  }, [setPanel, now, reloadStatus]);

  const chooseCourier = useCallback((subscription: Subscription) => {
    const code = subscription.cpCode.toUpperCase();
    setSelectedCp(code);
    writeDefaultCp(code);
    const stored = readDefaultTemplate();
    setDefaultTemplate(stored && stored.cpCode === code ? stored : null);
  }, []);

  const chooseDefaultTemplate = useCallback(
    (template: StandardTemplate) => {
      if (template.templateUrl.trim() === "") {
        say("该模板没有可用的模板地址，无法设为默认。");
        return;
      }
      const owner = latest.current.subscriptions.find((s) => sameCode(s.cpCode, template.cpCode));
      const chosen = {
        cpCode: (owner?.cpCode || template.cpCode).toUpperCase(),
        standardWaybillType: template.standardWaybillType,
        templateUrl: template.templateUrl,
      };
      writeDefaultTemplate(chosen);
      setDefaultTemplate(chosen);
      const label = template.templateName || waybillTypeLabel(template.standardWaybillType);
      const courier = owner ? subscriptionLabel(owner) : courierLabel(chosen.cpCode);
      say(`已把「${label}」设为 ${courier} 的默认模板。`);
    },
    [say],
  );

  const bindPrinter = useCallback(
    (template: StandardTemplate, printer: string) => {
      bindTemplatePrinter(template.cpCode, template.templateUrl, printer);
      setBindings(readPrinterBindings());
      const label = template.templateName || waybillTypeLabel(template.standardWaybillType);
      say(printer === "" ? "已取消该模板的打印机绑定。" : `已把「${label}」绑定到打印机 ${printer}。`);
    },
    [say],
  );

  const choosePrinterName = useCallback((name: string) => {
    setSelectedPrinter(name);
    writeDefaultPrinter(name);
  }, []);

  const chooseBatchSize = useCallback((size: number) => {
    writeBatchSize(size);
    setBatchSize(readBatchSize());
  }, []);

  const printerNames = useMemo(() => printers.map(printerName), [printers]);

  const previewTemplate = useCallback(
    async (template: StandardTemplate) => {
      try {
        const order = await recentForTemplate(template.templateUrl);
        if (!order) {
          say("该模板下暂无已取号订单可用于 PDF 预览。");
          return;
        }
        const result = toWaybillItem(fromFormalOrder(order) as unknown as WaybillOrder);
        if (!result.ok) {
          say(result.message);
          return;
        }
        const item = result.waybill;
        const templateName =
          latest.current.templates.find((t) => t.templateUrl === item.templateUrl)?.templateName ?? "";
        const printer =
          choosePrinter({
            templateUrl: item.templateUrl,
            cpCode: item.cpCode,
            printers: printerNames,
            componentDefault: "",
          }) || latest.current.selectedPrinter;
        setPreview({ item, templateName, printer });
      } catch (error) {
        say(failureText(error));
      }
    },
    [printerNames, say],
  );

  const printPreviewed = useCallback(
    async (item: WaybillItem) => {
      setPreview(null);
      const { phone: currentPhone, subscriptions: subs, templates: list } = latest.current;
      try {
        const orders = (await selectedOrders([item.recordId])).map(
          (order) => fromFormalOrder(order) as unknown as WaybillOrder,
        );
        const cached = { subscriptions: subs, templates: list };
        const preflight = await preflightWaybillRun(orders, currentPhone, "", cached, true);
        const run = await runWaybillPreflight(preflight, currentPhone, cached);
        say(`打印完成：成功 ${run.printed} · 失败 ${run.failed} · 未确认 ${run.unconfirmed}`);
        raiseRefresh();
      } catch (error) {
        say(failureText(error));
      }
    },
    [say, raiseRefresh],
  );

  const balance = selectedSubscription ? subscriptionBalance(selectedSubscription) : null;

  return {
    status,
    tokenInput,
    setTokenInput,
    subscriptions,
    selectedCp,
    selectedSubscription,
    balance,
    threshold: readBalanceThreshold(),
    templates,
    defaultTemplate,
    bindings,
    printers,
    printerNames,
    selectedPrinter,
    version,
    authHint,
    cache,
    cacheLoaded,
    batchSize,
    panels,
    counts,
    today,
    preview,
    closePreview: useCallback(() => setPreview(null), []),
    raiseRefresh,
    saveMerchantToken,
    clearMerchantToken,
    queryAccounts,
    checkComponent,
    refreshTemplates,
    chooseCourier,
    chooseDefaultTemplate,
    bindPrinter,
    choosePrinterName,
    chooseBatchSize,
    previewTemplate,
    printPreviewed,
  };
}

export type ShippingSetup = ReturnType<typeof useShippingSetup>;
