// The small views the waybill screens share: the waybill PDF preview, the confirmation of discard
// and reissue, a general confirmation and the fulfilment history of one order. They keep only
// what is on screen; every command goes through the waybill operations.

import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
import { AlertTriangle } from "lucide-react";
import { copyText } from "../lib/clipboard";
import { useModalFocus } from "../lib/Modal";
import { waybillEvents } from "./waybillCommands";
import { loadPreviewPdf, previewFileName, previewWaybill, savePreviewPdf } from "./waybillOperations";
import { safeError, type WaybillItem } from "./waybillRecords";
import { historyEntries, printDataSummaryLines, type HistoryEntry } from "./waybillSummaries";
import "./waybillDialogs.css";

interface ShippingModalProps {
  title: ReactNode;
  label: string;
  kind?: "preview-modal" | "danger-modal";
  footer: ReactNode;
  children: ReactNode;
}

// The frame of every waybill dialog.
export function ShippingModal({ title, label, kind, footer, children }: ShippingModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useModalFocus(true, box);
  return (
    <div ref={box} className="shipping-modal-backdrop" role="dialog" aria-modal="true" aria-label={label} tabIndex={-1}>
      <div className={kind ? `shipping-modal ${kind}` : "shipping-modal"}>
        <header className="shipping-modal-header">
          <h2>{title}</h2>
        </header>
        <div className="shipping-modal-body">{children}</div>
        <footer className="shipping-modal-footer">{footer}</footer>
      </div>
    </div>
  );
}

export interface WaybillPreviewDialogProps {
  open: boolean;
  item: WaybillItem | null;
  templateName?: string;
  printerName?: string;
  onClose: () => void;
  onPrint: (item: WaybillItem) => void;
  onMessage: (text: string) => void;
}

export function WaybillPreviewDialog(props: WaybillPreviewDialogProps) {
  if (!props.open) return null;
  return <PreviewBody {...props} />;
}

function PreviewBody({
  item,
  templateName = "",
  printerName = "",
  onClose,
  onPrint,
  onMessage,
}: WaybillPreviewDialogProps) {
  const [attempt, setAttempt] = useState(0);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");
  const [previewUrl, setPreviewUrl] = useState("");
  const [objectUrl, setObjectUrl] = useState("");
  const [saving, setSaving] = useState(false);
  const current = useRef(item);
  current.current = item;
  const recordId = item?.recordId ?? "";
  const tracking = item?.tracking ?? "";

  // One request per item and retry; whatever arrives after it was superseded or the dialog
  // closed is dropped, and its object URL revoked.
  useEffect(() => {
    const shown = current.current;
    setPreviewUrl("");
    setObjectUrl("");
    setFailure("");
    if (!shown) {
      setLoading(false);
      return;
    }
    let live = true;
    let made = "";
    setLoading(true);
    void (async () => {
      try {
        const { previewUrl: address } = await previewWaybill(shown);
        if (!live) return;
        setPreviewUrl(address);
        const url = await loadPreviewPdf(address);
        if (!live) {
          URL.revokeObjectURL(url);
          return;
        }
        made = url;
        setObjectUrl(url);
      } catch (error) {
        if (live) setFailure(`生成 PDF 预览失败：${safeError(error)}`);
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [recordId, tracking, attempt]);

  const courier = item?.courierName ?? "";
  const title = item ? `${courier} · ${item.tracking}` : "面单预览";
  const busy = loading || saving;

  const copy = () => {
    if (!item) return;
    copyText(item.tracking).then(
      () => onMessage(`已复制单号：${item.tracking}`),
      () => onMessage("复制失败，请检查剪贴板权限。"),
    );
  };
  const save = async () => {
    if (!item || previewUrl === "") return;
    setSaving(true);
    try {
      const path = await savePreviewPdf(item, previewUrl);
      if (path) onMessage(`PDF 已保存：${path}`);
    } catch (error) {
      onMessage(`保存 PDF 失败：${safeError(error)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <ShippingModal
      title={title}
      label={title}
      kind="preview-modal"
      footer={
        <>
          {item && <span className="shipping-modal-hint">保存文件名：{previewFileName(item)}</span>}
          <button type="button" className="secondary-button" disabled={busy} onClick={() => setAttempt((n) => n + 1)}>
            重试预览
          </button>
          <button type="button" className="secondary-button" onClick={onClose}>
            关闭
          </button>
          <button type="button" className="secondary-button" disabled={!item} onClick={copy}>
            复制单号
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={!item || previewUrl === "" || saving}
            onClick={() => void save()}
          >
            {saving ? "保存中…" : "保存 PDF"}
          </button>
          <button
            type="button"
            className="primary-button"
            disabled={!item || busy}
            onClick={() => item && onPrint(item)}
          >
            打印
          </button>
        </>
      }
    >
      <ShippingFacts
        facts={[
          ["快递公司", courier || "—"],
          ["快递单号", item?.tracking || "—"],
          ["模板", templateName || "未确定（模板缓存里没有这条 templateUrl）"],
          ["打印机", printerName || "云打印组件默认打印机"],
        ]}
      />
      <div className="preview-frame">
        {loading && !objectUrl && <p className="shipping-muted">正在请求菜鸟云打印组件生成 PDF…</p>}
        {failure && (
          <p className="shipping-danger" role="alert">
            {failure}
          </p>
        )}
        {objectUrl && (
          <object data={objectUrl} type="application/pdf" aria-label="面单 PDF 预览">
            <p className="shipping-muted">浏览器内嵌预览不可用，请使用「保存 PDF」后在系统阅读器中查看。</p>
          </object>
        )}
      </div>
      {!loading && item && (
        <details className="shipping-summary">
          <summary>查看打印数据状态（安全摘要）</summary>
          <ul>
            {printDataSummaryLines(item.diagnostic, { tracking: item.tracking, courier, templateName }).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </details>
      )}
    </ShippingModal>
  );
}

// Facts about a waybill or an order, as label and value pairs.
export function ShippingFacts({ facts }: { facts: ReadonlyArray<readonly [string, ReactNode]> }) {
  return (
    <dl className="shipping-facts">
      {facts.map(([label, value]) => (
        <Fragment key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </Fragment>
      ))}
    </dl>
  );
}

export interface ReissueConfirmDialogProps {
  open: boolean;
  courierName: string;
  tracking: string;
  balance: number | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ReissueConfirmDialog({
  open,
  courierName,
  tracking,
  balance,
  busy,
  onCancel,
  onConfirm,
}: ReissueConfirmDialogProps) {
  if (!open) return null;
  return (
    <ShippingModal
      title={
        <>
          <AlertTriangle size={18} className="shipping-warning-sign" aria-hidden="true" /> 作废并重新取号
        </>
      }
      label="作废并重新取号"
      kind="danger-modal"
      footer={
        <>
          <button type="button" className="secondary-button" disabled={busy} onClick={onCancel}>
            取消
          </button>
          <button type="button" className="danger-button" disabled={busy} onClick={onConfirm}>
            确认作废并重新取号
          </button>
        </>
      }
    >
      <ShippingFacts
        facts={[
          ["当前快递", courierName || "未选择"],
          ["当前单号", tracking || "—"],
          ...(balance !== null ? [["电子面单余额", `${balance} 张`] as const] : []),
        ]}
      />
      <p>
        当前包裹已经存在电子面单号。重新获取新单号前必须先作废当前面单。
        此操作可能消耗新的电子面单额度，并影响物流履约记录。
      </p>
      <ul className="shipping-points">
        <li>作废成功后旧单号仍会保留在追溯历史里，不会被删除。</li>
        <li>只有作废成功，系统才会申请新的电子面单号。</li>
        <li>作废失败时不会偷偷取新号，会明确报错。</li>
      </ul>
    </ShippingModal>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  children?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  busy?: boolean;
  confirmDisabled?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog({
  open,
  title,
  children,
  confirmLabel = "确认",
  cancelLabel = "取消",
  danger = false,
  busy = false,
  confirmDisabled = false,
  onCancel,
  onConfirm,
}: ConfirmDialogProps) {
  if (!open) return null;
  return (
    <ShippingModal
      title={title}
      label={title}
      kind={danger ? "danger-modal" : undefined}
      footer={
        <>
          <button type="button" className="secondary-button" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={danger ? "danger-button" : "primary-button"}
            disabled={busy || confirmDisabled}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </>
      }
    >
      {children}
    </ShippingModal>
  );
}

// The order's waybill events, oldest first. A reply for an order no longer shown is dropped.
export function WaybillHistory({ recordId }: { recordId: string }) {
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  useEffect(() => {
    let live = true;
    setEntries(null);
    waybillEvents(recordId).then(
      (events) => live && setEntries(historyEntries(events)),
      () => live && setEntries([]),
    );
    return () => {
      live = false;
    };
  }, [recordId]);
  if (entries === null) return <p className="shipping-muted">正在读取物流履约历史…</p>;
  if (entries.length === 0) return <p className="shipping-muted">该订单还没有电子面单履约记录（尚未取号 / 打印）。</p>;
  return (
    <ol className="waybill-timeline">
      {entries.map((entry) => (
        <li key={entry.id} className={`tone-${entry.tone}`}>
          <time>{entry.time}</time>
          <strong>{entry.title}</strong>
          {entry.detail && <span>{entry.detail}</span>}
        </li>
      ))}
    </ol>
  );
}
