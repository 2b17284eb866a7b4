// The waybill actions of the order center page: per order "查看" and the menu "更多", the bulk
// entry of the action bar with its preflight, the confirmations and the exception dialog. The
// page hands in what it knows (selection, view, busy state, its status line and refresh); the
// work itself is the waybill operations'.

import { useCallback, useEffect, useRef, useState } from "react";
import type { WaybillPageInputs, WaybillPageSlots } from "../lib/waybillSlots";
import { fromFormalOrder } from "../records/formalOrder";
import { DiscardConfirm, ExceptionDialog, PreflightDialog, ReprintConfirm, UpdateConfirm } from "./OrderWaybillDialogs";
import { ReissueConfirmDialog, WaybillPreviewDialog } from "./WaybillDialogs";
import {
  bulkEntryOf,
  isReprint,
  NO_PHONE,
  PLAN_CHANGED,
  planChanged,
  planIds,
  printedBefore,
  printerFor,
  printModeOf,
  reissueFacts,
  resolveOrderContext,
  type OrderWaybillRow,
} from "./orderWaybillActions";
import { loadShippingCache, ordersByIds } from "./waybillCommands";
import type { CachedLists } from "./waybillContext";
import {
  acquireWaybill,
  checkAcquire,
  discardAndReissue,
  discardWaybill,
  preflightWaybillRun,
  previewWaybill,
  printWaybills,
  queryOrderReceipt,
  runWaybillPreflight,
  savePreviewPdf,
  toWaybillItem,
  updateWaybill,
  type WaybillPreflight,
} from "./waybillOperations";
import { courierLabel, hasValidWaybill, safeError, type WaybillItem } from "./waybillRecords";
import { OrderWaybillMenu } from "./OrderWaybillMenu";

// What the order center page tells the waybill actions, and what they draw into it.
export type OrderWaybillPage = WaybillPageInputs<OrderWaybillRow>;
export type OrderWaybillSlots = WaybillPageSlots<OrderWaybillRow>;

const tracking = (order: OrderWaybillRow) => (order.tracking_number ?? "").trim();

interface Viewer {
  order: OrderWaybillRow;
  item: WaybillItem;
  templateName: string;
  printer: string;
}

export function useOrderWaybillActions(page: OrderWaybillPage): OrderWaybillSlots {
  const { phone } = page;
  const [cache, setCache] = useState<CachedLists | null>(null);
  const [busyId, setBusyId] = useState("");
  const [planning, setPlanning] = useState(false);
  const [plan, setPlan] = useState<WaybillPreflight | null>(null);
  const [viewer, setViewer] = useState<Viewer | null>(null);
  const [reissuing, setReissuing] = useState<OrderWaybillRow | null>(null);
  const [reprinting, setReprinting] = useState<OrderWaybillRow | null>(null);
  const [updating, setUpdating] = useState<OrderWaybillRow | null>(null);
  const [discarding, setDiscarding] = useState<OrderWaybillRow | null>(null);
  const [exception, setException] = useState<OrderWaybillRow | null>(null);
  const [requerying, setRequerying] = useState(false);
  const latest = useRef(page);
  latest.current = page;
  const cacheRef = useRef(cache);
  cacheRef.current = cache;

  // The cache loads once a phone is known and no subscription is loaded; a failed load is ignored.
  useEffect(() => {
    if (phone === "" || (cacheRef.current?.subscriptions.length ?? 0) > 0) return;
    let live = true;
    loadShippingCache().then(
      (loaded) => live && setCache({ subscriptions: loaded.subscriptions, templates: loaded.templates }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [phone]);

  const say = (message: string) => latest.current.report(message);

  // Runs one order's waybill step with the order marked busy, then refreshes whatever happened.
  const onOrder = async (order: OrderWaybillRow, step: () => Promise<string>, failure: string) => {
    setBusyId(order.id);
    try {
      say(await step());
    } catch (error) {
      say(`${failure}${safeError(error)}`);
    } finally {
      setBusyId("");
      latest.current.refresh();
    }
  };

  const acquire = async (order: OrderWaybillRow) => {
    const gate = checkAcquire(order);
    if (gate.kind === "blocked") return say(gate.message);
    if (gate.kind === "needs-confirm") return setReissuing(order);
    const resolved = await resolveOrderContext(latest.current.phone, order, cacheRef.current);
    if (!resolved.ok) return say(resolved.message);
    await onOrder(
      order,
      async () => {
        const result = await acquireWaybill(order, latest.current.phone, resolved.context);
        return result.acquired ? `取号成功：${result.acquired.tracking}` : result.progress.message;
      },
      "取号失败：",
    );
  };

  // The order's waybill, or null once the reason there is none has been said.
  const waybillOf = (order: OrderWaybillRow): WaybillItem | null => {
    const payload = toWaybillItem(order);
    if (payload.ok) return payload.waybill;
    say(payload.message);
    return null;
  };

  // The signed-in phone and the order's courier context, or null once what is missing has been said.
  const contextOf = async (order: OrderWaybillRow) => {
    const current = latest.current.phone;
    const resolved = current === "" ? null : await resolveOrderContext(current, order, cacheRef.current);
    if (resolved?.ok) return { phone: current, context: resolved.context };
    say(resolved ? resolved.message : NO_PHONE);
    return null;
  };

  const print = async (order: OrderWaybillRow, reprint: boolean) => {
    const item = waybillOf(order);
    if (!item) return;
    await onOrder(
      order,
      async () => {
        const done = await printWaybills([item], { printer: printerFor(item.cpCode, item.templateUrl), reprint });
        return done[0]?.message ?? "打印任务已提交。";
      },
      "打印失败：",
    );
  };

  const printFromMenu = (order: OrderWaybillRow) => {
    if (printedBefore(order)) setReprinting(order);
    else void print(order, order.waybill_status === "print_failed");
  };

  const view = (order: OrderWaybillRow) => {
    const item = waybillOf(order);
    if (!item) return;
    const templateName =
      cacheRef.current?.templates.find((template) => template.templateUrl === item.templateUrl)?.templateName ?? "";
    setViewer({ order, item, templateName, printer: printerFor(item.cpCode, item.templateUrl) });
  };

  const savePdf = async (order: OrderWaybillRow) => {
    const item = waybillOf(order);
    if (!item) return;
    await onOrder(
      order,
      async () => {
        const { previewUrl } = await previewWaybill(item);
        const path = await savePreviewPdf(item, previewUrl);
        return path ? `PDF 已保存：${path}` : "已取消保存。";
      },
      "生成 PDF 预览失败：",
    );
  };

  const confirmUpdate = async (order: OrderWaybillRow) => {
    const resolved = await contextOf(order);
    if (!resolved) return;
    const { phone: current, context } = resolved;
    await onOrder(
      order,
      async () => {
        await updateWaybill(current, order, context.subscription, context.template);
        return `已更新面单信息：${tracking(order)}（单号不变）。`;
      },
      "更新面单失败：",
    );
    setUpdating(null);
  };

  const confirmDiscard = async (order: OrderWaybillRow) => {
    const current = latest.current.phone;
    if (current === "") return say(NO_PHONE);
    await onOrder(
      order,
      async () => {
        await discardWaybill(current, order);
        return `面单已作废：${tracking(order)}（历史单号保留）。`;
      },
      "作废失败：",
    );
    setDiscarding(null);
  };

  const confirmReissue = async (order: OrderWaybillRow) => {
    const resolved = await contextOf(order);
    if (!resolved) return;
    const { phone: current, context } = resolved;
    await onOrder(
      order,
      async () => {
        const result = await discardAndReissue(current, order, context);
        return result.newTracking
          ? `已作废 ${result.discardedTracking || "原面单"} 并重新取号：${result.newTracking}`
          : result.progress.message;
      },
      "作废并重新取号失败：",
    );
    setReissuing(null);
  };

  const freshOrders = async (ids: readonly string[]) =>
    (await ordersByIds(ids)).map((order) => fromFormalOrder(order) as unknown as OrderWaybillRow);

  const startPreflight = async (courier: string) => {
    const { phone: current, selectedIds, filter } = latest.current;
    if (current === "") return say(NO_PHONE);
    if (selectedIds.length === 0) return;
    setPlanning(true);
    try {
      const orders = await freshOrders(selectedIds);
      setPlan(
        await preflightWaybillRun(
          orders,
          current,
          courier,
          cacheRef.current,
          printModeOf(filter.fulfillmentView ?? "", filter.exceptionKind ?? ""),
        ),
      );
    } catch (error) {
      say(safeError(error));
    } finally {
      setPlanning(false);
    }
  };

  const runPlan = async (shownPlan: WaybillPreflight) => {
    const { phone: current, announceBusy } = latest.current;
    if (current === "") return say(NO_PHONE);
    if (!shownPlan.canRun) return;
    setPlanning(true);
    announceBusy(true);
    try {
      const fresh = await freshOrders(planIds(shownPlan));
      if (planChanged(shownPlan, fresh)) {
        setPlan(null);
        return say(PLAN_CHANGED);
      }
      const counts = await runWaybillPreflight(shownPlan, current, cacheRef.current, (progress) =>
        say(progress.message),
      );
      setPlan(null);
      latest.current.refresh();
      say(
        `批量完成：成功 ${counts.printed} · 失败 ${counts.failed} · 未确认 ${counts.unconfirmed}（共 ${counts.total}）`,
      );
    } catch (error) {
      say(safeError(error));
      latest.current.refresh();
    } finally {
      setPlanning(false);
      announceBusy(false);
    }
  };

  const requery = async (order: OrderWaybillRow) => {
    setRequerying(true);
    try {
      const counts = await queryOrderReceipt(order);
      say(`回执：成功 ${counts.printed} · 失败 ${counts.failed} · 未确认 ${counts.unchanged}`);
      latest.current.refresh();
      setException(null);
    } catch (error) {
      say(safeError(error));
    } finally {
      setRequerying(false);
    }
  };

  const handlers = useRef({ acquire, printFromMenu, view, savePdf, setUpdating, setDiscarding, setReissuing });
  handlers.current = { acquire, printFromMenu, view, savePdf, setUpdating, setDiscarding, setReissuing };

  const rowActions = useCallback(
    (row: OrderWaybillRow) => (
      <OrderWaybillMenu
        order={row}
        busy={busyId === row.id}
        needsConfirm={checkAcquire(row).kind === "needs-confirm"}
        active={hasValidWaybill(row)}
        reprint={isReprint(row)}
        onView={() => handlers.current.view(row)}
        onAcquire={() => void handlers.current.acquire(row)}
        onPrint={() => handlers.current.printFromMenu(row)}
        onSavePdf={() => void handlers.current.savePdf(row)}
        onUpdate={() => handlers.current.setUpdating(row)}
        onDiscard={() => handlers.current.setDiscarding(row)}
        onReissue={() => handlers.current.setReissuing(row)}
      />
    ),
    [busyId],
  );

  const subscriptions = cache?.subscriptions ?? [];
  const entry = bulkEntryOf(
    page.filter.fulfillmentView ?? "",
    page.filter.exceptionKind ?? "",
    subscriptions.length,
    page.selectedIds.length,
  );
  const entryOff = planning || page.pageBusy;
  const bulkEntry =
    page.selectedIds.length === 0 ? null : entry.kind === "button" ? (
      <button type="button" className="primary" disabled={entryOff} onClick={() => void startPreflight("")}>
        {entry.label}
      </button>
    ) : (
      <select
        aria-label="取号+打印面单"
        value=""
        disabled={entryOff}
        onChange={(event) => event.target.value && void startPreflight(event.target.value)}
      >
        <option value="">{entry.label}</option>
        {subscriptions.map((subscription) => (
          <option key={subscription.cpCode} value={subscription.cpCode}>
            {courierLabel(subscription.cpCode)}
          </option>
        ))}
      </select>
    );

  const anyBusy = busyId !== "";
  const exceptionRow = exception;
  const dialogs = (
    <>
      <WaybillPreviewDialog
        open={viewer !== null}
        item={viewer?.item ?? null}
        templateName={viewer?.templateName}
        printerName={viewer?.printer}
        onClose={() => setViewer(null)}
        onMessage={say}
        onPrint={() => {
          if (!viewer) return;
          setViewer(null);
          void print(viewer.order, printedBefore(viewer.order));
        }}
      />
      <ReissueConfirmDialog
        open={reissuing !== null}
        {...(reissuing ? reissueFacts(reissuing, cache) : { courierName: "", tracking: "", balance: null })}
        busy={anyBusy}
        onCancel={() => setReissuing(null)}
        onConfirm={() => reissuing && void confirmReissue(reissuing)}
      />
      <ReprintConfirm
        order={reprinting}
        busy={anyBusy}
        onCancel={() => setReprinting(null)}
        onConfirm={() => {
          const order = reprinting;
          setReprinting(null);
          if (order) void print(order, true);
        }}
      />
      <UpdateConfirm
        order={updating}
        busy={anyBusy}
        onCancel={() => setUpdating(null)}
        onConfirm={() => updating && void confirmUpdate(updating)}
      />
      <DiscardConfirm
        order={discarding}
        busy={anyBusy}
        onCancel={() => setDiscarding(null)}
        onConfirm={() => discarding && void confirmDiscard(discarding)}
      />
      <PreflightDialog
        plan={plan}
        busy={planning}
        onCancel={() => setPlan(null)}
        onConfirm={() => plan && void runPlan(plan)}
      />
      <ExceptionDialog
        order={exceptionRow}
        anyBusy={anyBusy}
        requerying={requerying}
        onClose={() => setException(null)}
        remedies={
          exceptionRow
            ? {
                onTrace: () => latest.current.openTrace(exceptionRow),
                onRequery:
                  exceptionRow.shippingExceptionKind === "printing_timeout"
                    ? () => void requery(exceptionRow)
                    : undefined,
                onReprint:
                  exceptionRow.waybill_status !== "cancelled" && toWaybillItem(exceptionRow).ok
                    ? () => setReprinting(exceptionRow)
                    : undefined,
                onAcquire:
                  tracking(exceptionRow) === "" && exceptionRow.waybill_status !== "acquiring"
                    ? () => void acquire(exceptionRow)
                    : undefined,
                onUpdate: tracking(exceptionRow) !== "" ? () => setUpdating(exceptionRow) : undefined,
                onReissue: tracking(exceptionRow) !== "" ? () => setReissuing(exceptionRow) : undefined,
              }
            : { onTrace: () => {} }
        }
      />
    </>
  );

  return { rowActions, bulkEntry, dialogs, openException: setException, busy: planning };
}
