// The shipping page's preview of a standard template: the PDF that the component draws for the
// newest order printed with it, and printing that order again with its number. A host may put a
// fuller waybill preview dialog of the same inputs in its place.

import { useEffect, useState } from "react";
import { Modal } from "../lib/Modal";
import { loadPreviewPdf, previewWaybill, savePreviewPdf } from "./waybillOperations";
import { safeError, type WaybillItem } from "./waybillRecords";

export interface WaybillPreviewInputs {
  open: boolean;
  item: WaybillItem | null;
  templateName: string;
  printerName: string;
  onClose(): void;
  onPrint(item: WaybillItem): void;
  onMessage(text: string): void;
}

export function TemplatePdfPreview({
  open,
  item,
  templateName,
  printerName,
  onClose,
  onPrint,
  onMessage,
}: WaybillPreviewInputs) {
  const [previewUrl, setPreviewUrl] = useState("");
  const [objectUrl, setObjectUrl] = useState("");
  const [failure, setFailure] = useState("");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open || !item) return;
    let live = true;
    let shown = "";
    setPreviewUrl("");
    setObjectUrl("");
    setFailure("");
    previewWaybill(item)
      .then((preview) => {
        if (live) setPreviewUrl(preview.previewUrl);
        return loadPreviewPdf(preview.previewUrl);
      })
      .then(
        (url) => {
          // A result for a closed or changed dialog is dropped.
          if (!live) URL.revokeObjectURL(url);
          else {
            shown = url;
            setObjectUrl(url);
          }
        },
        (error) => live && setFailure(`生成 PDF 预览失败：${safeError(error)}`),
      );
    return () => {
      live = false;
      if (shown !== "") URL.revokeObjectURL(shown);
    };
  }, [open, item]);

  if (!open || !item) return null;
  // The component's address is saved, not the local object URL.
  const save = async () => {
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
    <Modal open title={`${item.courierName} · ${item.tracking}`} onClose={onClose} wide>
      <dl className="shipping-preview-facts">
        <dt>快递公司</dt>
        <dd>{item.courierName || "—"}</dd>
        <dt>快递单号</dt>
        <dd>{item.tracking}</dd>
        <dt>模板</dt>
        <dd>{templateName || "未确定（模板缓存里没有这条 templateUrl）"}</dd>
        <dt>打印机</dt>
        <dd>{printerName || "云打印组件默认打印机"}</dd>
      </dl>
      {failure !== "" ? (
        <p role="alert" className="shipping-warning-text">
          {failure}
        </p>
      ) : objectUrl === "" ? (
        <p className="shipping-hint">正在请求菜鸟云打印组件生成 PDF…</p>
      ) : (
        <object className="shipping-preview-pdf" data={objectUrl} type="application/pdf" aria-label="面单 PDF 预览">
          浏览器内嵌预览不可用，请使用「保存 PDF」后在系统阅读器中查看。
        </object>
      )}
      <div className="shipping-actions">
        <button type="button" onClick={onClose}>
          关闭
        </button>
        <button type="button" disabled={previewUrl === "" || saving} onClick={() => void save()}>
          {saving ? "保存中…" : "保存 PDF"}
        </button>
        <button type="button" className="primary-button" disabled={saving} onClick={() => onPrint(item)}>
          打印
        </button>
      </div>
    </Modal>
  );
}
