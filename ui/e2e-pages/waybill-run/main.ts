// A page for the browser test of the waybill run: offers the waybill operations on the window so
// the test drives them against the real back end, and lists each progress report on the page.
import { fromFormalOrder } from "../../records/formalOrder";
import { acquireAndPrint, loadPreviewPdf, previewWaybill, toWaybillItem } from "../../shipping/waybillOperations";
import { ordersByIds } from "../../shipping/waybillCommands";
import type { WaybillOrder, WaybillProgress } from "../../shipping/waybillRecords";
import { writeBatchSize } from "../../shipping/waybillSettings";

const log = document.getElementById("log");
const report = (progress: WaybillProgress) => {
  if (log) log.textContent += `${progress.recordId} ${progress.phase} ${progress.message ?? ""}\n`;
};
// The record keeps the quantity as typed; the waybill request counts pieces as a number.
const loadOrders = async (ids: string[]): Promise<WaybillOrder[]> =>
  (await ordersByIds(ids)).map((order) => {
    const record = fromFormalOrder(order);
    return { ...record, quantity: Number(record.quantity) || undefined } as WaybillOrder;
  });

(window as unknown as { waybillRun: object }).waybillRun = {
  async acquireAndPrint(ids: string[], phone: string, cpCode: string, printer: string, batchSize: number) {
    writeBatchSize(batchSize);
    return acquireAndPrint(await loadOrders(ids), phone, cpCode, printer, report);
  },
  orders: loadOrders,
  async preview(id: string) {
    const [order] = await loadOrders([id]);
    const item = toWaybillItem(order);
    if (!item.ok) throw new Error(item.message);
    const { previewUrl, taskId } = await previewWaybill(item.waybill);
    // The page's policy lets nothing fetch the object URL back, so the PDF is read from the blob
    // the URL was made for.
    let made: Blob | null = null;
    const createObjectURL = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob: Blob | MediaSource) => {
      if (blob instanceof Blob) made = blob;
      return createObjectURL(blob);
    };
    let objectUrl: string;
    try {
      objectUrl = await loadPreviewPdf(previewUrl);
    } finally {
      URL.createObjectURL = createObjectURL;
    }
    URL.revokeObjectURL(objectUrl);
    const blob = made as Blob | null;
    if (!blob) throw new Error("no PDF blob was made");
    const pdf = new TextDecoder("latin1").decode(new Uint8Array(await blob.arrayBuffer()));
    return { previewUrl, taskId, objectUrl, type: blob.type, pdf };
  },
};
document.body.dataset.ready = "true";
