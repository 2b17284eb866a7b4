// The dialogs of the order center's waybill actions: the batch preflight, the confirmations of
// reprint, update and discard, and the exception dialog with the remedy that fits.

import type { ReactNode } from "react";
import { formatDateTime } from "../lib/format";
import { ConfirmDialog, ShippingFacts, ShippingModal } from "./WaybillDialogs";
import { preflightLines, type OrderWaybillRow } from "./orderWaybillActions";
import type { WaybillPreflight } from "./waybillOperations";
import { courierLabel, SHIPPING_EXCEPTIONS } from "./waybillRecords";

const textOf = (value: unknown) => (typeof value === "string" ? value.trim() : "");
const courierOf = (order: OrderWaybillRow) =>
  textOf(order.courier_name) || (textOf(order.waybill_cp_code) ? courierLabel(textOf(order.waybill_cp_code)) : "—");

interface DialogBase {
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function PreflightDialog({ plan, busy, onCancel, onConfirm }: DialogBase & { plan: WaybillPreflight | null }) {
  return (
    <ConfirmDialog
      open={plan !== null}
      title="批量取号 + 打印预检"
      confirmLabel="开始"
      busy={busy}
      confirmDisabled={!plan?.canRun}
      onCancel={onCancel}
      onConfirm={onConfirm}
    >
      {plan && (
        <ul className="preflight-lines">
          {preflightLines(plan).map((line, index) => (
            <li key={index} className={line.danger ? "shipping-danger" : undefined}>
              {line.text}
            </li>
          ))}
        </ul>
      )}
    </ConfirmDialog>
  );
}

type OrderDialog = DialogBase & { order: OrderWaybillRow | null };

// A confirmation about one order: its facts as a list of label and value, then what the action does.
function OrderConfirm({
  order,
  busy,
  onCancel,
  onConfirm,
  title,
  confirmLabel,
  danger,
  facts,
  children,
}: OrderDialog & {
  title: string;
  confirmLabel: string;
  danger?: boolean;
  facts: (order: OrderWaybillRow) => ReadonlyArray<readonly [string, string]>;
  children: ReactNode;
}) {
  return (
    <ConfirmDialog
      open={order !== null}
      title={title}
      confirmLabel={confirmLabel}
      danger={danger}
      busy={busy}
      onCancel={onCancel}
      onConfirm={onConfirm}
    >
      {order && (
        <>
          <ShippingFacts facts={facts(order)} />
          {children}
        </>
      )}
    </ConfirmDialog>
  );
}

const trackingFact = (order: OrderWaybillRow) => ["单号", textOf(order.tracking_number) || "—"] as const;

export function ReprintConfirm(dialog: OrderDialog) {
  return (
    <OrderConfirm
      {...dialog}
      title="该面单已经打印过"
      confirmLabel="确认重新打印"
      facts={(order) => [
        ["快递", courierOf(order)],
        trackingFact(order),
        ["首次打印", formatDateTime(typeof order.printed_at_ms === "number" ? order.printed_at_ms : 0)],
      ]}
    >
      <p>本次操作只会使用原单号重新打印，不会重新申请电子面单号。</p>
    </OrderConfirm>
  );
}

export function UpdateConfirm(dialog: OrderDialog) {
  return (
    <OrderConfirm
      {...dialog}
      title="更新面单信息"
      confirmLabel="确认更新"
      facts={(order) => [trackingFact(order), ["收件人", textOf(order.recipient_name) || "—"]]}
    >
      <p>
        将把当前订单的收件信息与包裹信息更新到已有面单上，<strong>单号不变</strong>，不会重新取号。
      </p>
      <p>如果菜鸟不允许更新该字段，会直接报错并保持单号与打印数据原样，不会产生新单号。</p>
    </OrderConfirm>
  );
}

export function DiscardConfirm(dialog: OrderDialog) {
  return (
    <OrderConfirm {...dialog} title="作废面单" confirmLabel="确认作废" danger facts={(order) => [trackingFact(order)]}>
      <p>作废后该面单不可再用于发货；历史单号仍会保留在追溯里。作废是危险操作，请确认该包裹确实不会再用这张面单。</p>
    </OrderConfirm>
  );
}

export interface ExceptionRemedies {
  onTrace: () => void;
  // Each one is offered only when given.
  onRequery?: () => void;
  onReprint?: () => void;
  onAcquire?: () => void;
  onUpdate?: () => void;
  onReissue?: () => void;
}

export function ExceptionDialog({
  order,
  anyBusy,
  requerying,
  remedies,
  onClose,
}: {
  order: OrderWaybillRow | null;
  anyBusy: boolean;
  requerying: boolean;
  remedies: ExceptionRemedies;
  onClose: () => void;
}) {
  if (!order) return null;
  const kind = textOf(order.shippingExceptionKind);
  const info = SHIPPING_EXCEPTIONS[kind];
  const button = (label: string, run: (() => void) | undefined, disabled = false, closes = true) =>
    run && (
      <button
        type="button"
        className="secondary-button"
        disabled={disabled}
        onClick={() => {
          if (closes) onClose();
          run();
        }}
      >
        {label}
      </button>
    );
  return (
    <ShippingModal
      title="履约异常"
      label="履约异常"
      footer={
        <>
          {button("查看追溯", remedies.onTrace)}
          {button("重新查询状态", remedies.onRequery, anyBusy || requerying, false)}
          {button("重新打印（原单号）", remedies.onReprint, anyBusy)}
          {button("重新取号", remedies.onAcquire, anyBusy)}
          {button("更新面单", remedies.onUpdate)}
          {button("作废并重新取号", remedies.onReissue)}
          <button type="button" className="primary-button" disabled={requerying} onClick={onClose}>
            关闭
          </button>
        </>
      }
    >
      <p>发生了什么：{info?.label ?? (kind || "—")}</p>
      <p>为什么：{info?.reason ?? "—"}</p>
      <p>建议处理：{info?.nextStep ?? "—"}</p>
    </ShippingModal>
  );
}
