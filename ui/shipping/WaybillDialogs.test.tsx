import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { ConfirmDialog, ReissueConfirmDialog, WaybillHistory, WaybillPreviewDialog } from "./WaybillDialogs";
import { printDataDiagnostic, type WaybillItem } from "./waybillRecords";

const PREVIEW = "http://127.0.0.1:13529/preview/t1.pdf";

const item = (tracking = "YT100", recordId = "r1"): WaybillItem => {
  const contents = [{ templateURL: "https://t/yto", data: { waybillCode: tracking, recipient: {}, sender: {} } }];
  return {
    recordId,
    tracking,
    cpCode: "YTO",
    courierName: "圆通速递",
    templateUrl: "https://t/yto",
    document: { documentID: tracking, contents },
    diagnostic: printDataDiagnostic(contents),
  };
};

let fake: FakeBridge;
let made: string[];
let revoked: string[];

beforeEach(() => {
  made = [];
  revoked = [];
  let next = 0;
  URL.createObjectURL = vi.fn(() => {
    next += 1;
    const url = `blob:pdf-${next}`;
    made.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  fake = installFakeBridge({
    handlers: {
      data_center_append_waybill_event: () => null,
      cainiao_print_preview_documents: () => ({ previewURL: PREVIEW, taskID: "t1" }),
      cainiao_read_preview_pdf: () => [37, 80, 68, 70],
      clipboard_write_local: () => null,
    },
  });
});
afterEach(() => fake.uninstall());

function preview(props: Partial<Parameters<typeof WaybillPreviewDialog>[0]> = {}) {
  const messages: string[] = [];
  const onPrint = vi.fn();
  const onClose = vi.fn();
  const base = {
    open: true,
    item: item(),
    onClose,
    onPrint,
    onMessage: (text: string) => void messages.push(text),
    ...props,
  };
  const view = render(<WaybillPreviewDialog {...base} />);
  return { ...view, messages, onPrint, onClose, base };
}

const pdfObject = () => document.querySelector("object[type='application/pdf']");

describe("the waybill PDF preview", () => {
  it("shows the component's PDF with the waybill's facts and a summary that hides the data", async () => {
    preview({ templateName: "圆通一联单" });
    const dialog = screen.getByRole("dialog", { name: "圆通速递 · YT100" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toBe("shipping-modal-backdrop");
    expect(dialog.querySelector(".shipping-modal.preview-modal")).toBeTruthy();
    expect(screen.getByText("正在请求菜鸟云打印组件生成 PDF…")).toBeTruthy();
    await waitFor(() => expect(pdfObject()?.getAttribute("data")).toBe("blob:pdf-1"));
    expect(pdfObject()?.getAttribute("aria-label")).toBe("面单 PDF 预览");
    expect(fake.argsOf("cainiao_read_preview_pdf")).toEqual([{ url: PREVIEW }]);
    expect(screen.getByText("圆通一联单")).toBeTruthy();
    expect(screen.getByText("云打印组件默认打印机")).toBeTruthy();
    expect(screen.getByText("保存文件名：圆通速递-YT100.pdf")).toBeTruthy();
    const summary = screen.getByText("查看打印数据状态（安全摘要）").closest("details")!;
    expect(within(summary).getByText("模板：圆通一联单")).toBeTruthy();
    expect(within(summary).getByText("收件信息：存在 / 寄件信息：存在 / 路由信息：缺失 / 单号字段：存在")).toBeTruthy();
  });

  it("names what it lacks when no template or printer is known", () => {
    fake.hold("cainiao_print_preview_documents");
    preview();
    expect(screen.getByText("未确定（模板缓存里没有这条 templateUrl）")).toBeTruthy();
    expect(screen.getByText("云打印组件默认打印机")).toBeTruthy();
  });

  it("drops a PDF that arrives after the dialog closed and revokes its object URL", async () => {
    fake.hold("cainiao_read_preview_pdf");
    const { rerender, base } = preview();
    await waitFor(() => expect(fake.held("cainiao_read_preview_pdf")).toHaveLength(1));
    rerender(<WaybillPreviewDialog {...base} open={false} />);
    await act(async () => fake.held("cainiao_read_preview_pdf")[0].resolve([37, 80, 68, 70]));
    await waitFor(() => expect(made).toHaveLength(1));
    expect(revoked).toEqual(made);
    expect(pdfObject()).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("revokes the shown PDF on a new request and on closing, and drops the reply for an item no longer shown", async () => {
    const { rerender, base } = preview();
    await waitFor(() => expect(pdfObject()?.getAttribute("data")).toBe("blob:pdf-1"));
    fireEvent.click(screen.getByRole("button", { name: "重试预览" }));
    await waitFor(() => expect(pdfObject()?.getAttribute("data")).toBe("blob:pdf-2"));
    expect(revoked).toEqual(["blob:pdf-1"]);

    fake.hold("cainiao_read_preview_pdf");
    rerender(<WaybillPreviewDialog {...base} item={item("YT200", "r2")} />);
    expect(revoked).toEqual(["blob:pdf-1", "blob:pdf-2"]);
    await waitFor(() => expect(fake.held("cainiao_read_preview_pdf")).toHaveLength(1));
    rerender(<WaybillPreviewDialog {...base} item={item("YT300", "r3")} />);
    await waitFor(() => expect(fake.held("cainiao_read_preview_pdf")).toHaveLength(2));
    await act(async () => fake.held("cainiao_read_preview_pdf")[0].resolve([1]));
    await waitFor(() => expect(revoked).toContain("blob:pdf-3"));
    expect(pdfObject()).toBeNull();
    await act(async () => fake.held("cainiao_read_preview_pdf")[1].resolve([2]));
    await waitFor(() => expect(pdfObject()?.getAttribute("data")).toBe("blob:pdf-4"));
    rerender(<WaybillPreviewDialog {...base} open={false} />);
    expect(revoked).toEqual(["blob:pdf-1", "blob:pdf-2", "blob:pdf-3", "blob:pdf-4"]);
  });

  it("shows a failed preview as an alert with the safe text of the error", async () => {
    fake.fail("cainiao_print_preview_documents", "云打印组件未启动");
    preview();
    expect((await screen.findByRole("alert")).textContent).toBe("生成 PDF 预览失败：云打印组件未启动");
    expect(fake.names).not.toContain("cainiao_read_preview_pdf");
  });

  it("saves from the component's address while the PDF still loads, and says nothing for a cancelled dialog", async () => {
    fake.hold("cainiao_read_preview_pdf");
    const saved = ["", "/Users/me/圆通速递-YT100.pdf"];
    fake.handle("cainiao_save_preview_pdf", () => saved.shift()!);
    const { messages } = preview();
    const save = screen.getByRole("button", { name: "保存 PDF" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await waitFor(() => expect(save.disabled).toBe(false));
    expect((screen.getByRole("button", { name: "打印" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(save);
    await waitFor(() => expect(fake.argsOf("cainiao_save_preview_pdf")).toHaveLength(1));
    await waitFor(() => expect(save.disabled).toBe(false));
    expect(messages).toEqual([]);
    fireEvent.click(save);
    await waitFor(() => expect(messages).toEqual(["PDF 已保存：/Users/me/圆通速递-YT100.pdf"]));
    expect(fake.argsOf("cainiao_save_preview_pdf")[1]).toEqual({ url: PREVIEW, fileName: "圆通速递-YT100.pdf" });
  });

  it("reports a failed save and copies the number, or says the clipboard refused", async () => {
    fake.fail("cainiao_save_preview_pdf", "磁盘已满");
    const { messages, onPrint } = preview();
    await waitFor(() => expect(pdfObject()).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "保存 PDF" }));
    await waitFor(() => expect(messages).toEqual(["保存 PDF 失败：磁盘已满"]));
    fireEvent.click(screen.getByRole("button", { name: "复制单号" }));
    await waitFor(() => expect(messages.at(-1)).toBe("已复制单号：YT100"));
    fake.fail("clipboard_write_local", "denied");
    fireEvent.click(screen.getByRole("button", { name: "复制单号" }));
    await waitFor(() => expect(messages.at(-1)).toBe("复制失败，请检查剪贴板权限。"));
    fireEvent.click(screen.getByRole("button", { name: "打印" }));
    expect(onPrint).toHaveBeenCalledWith(expect.objectContaining({ tracking: "YT100" }));
  });
});

describe("the discard-and-reissue confirmation", () => {
  it.each([
    [12, "12 张"],
    [null, null],
  ])("with the balance %s shows %s", (balance, line) => {
    const onConfirm = vi.fn();
    render(
      <ReissueConfirmDialog
        open
        courierName="圆通速递"
        tracking="YT100"
        balance={balance}
        busy={false}
        onCancel={() => {}}
        onConfirm={onConfirm}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "作废并重新取号" });
    expect(dialog.querySelector(".shipping-modal.danger-modal")).toBeTruthy();
    expect(within(dialog).queryByText("电子面单余额") !== null).toBe(line !== null);
    if (line) expect(within(dialog).getByText(line)).toBeTruthy();
    expect(within(dialog).getByText("作废失败时不会偷偷取新号，会明确报错。")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认作废并重新取号" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("names no courier or number it does not know and holds both buttons while busy", () => {
    render(
      <ReissueConfirmDialog
        open
        courierName=""
        tracking=""
        balance={null}
        busy
        onCancel={() => {}}
        onConfirm={() => {}}
      />,
    );
    expect(screen.getByText("未选择")).toBeTruthy();
    expect(screen.getByText("—")).toBeTruthy();
    for (const name of ["取消", "确认作废并重新取号"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the confirmation dialog", () => {
  it.each([
    ["a plain one", {}, "primary-button", [false, false]],
    ["a dangerous one", { danger: true }, "danger-button", [false, false]],
    ["one whose confirm is off", { confirmDisabled: true }, "primary-button", [false, true]],
    ["a busy one", { busy: true, danger: true }, "danger-button", [true, true]],
  ])("%s", (_name, extra, confirmClass, [cancelOff, confirmOff]) => {
    render(
      <ConfirmDialog open title="作废面单" onCancel={() => {}} onConfirm={() => {}} {...extra}>
        正文
      </ConfirmDialog>,
    );
    const cancel = screen.getByRole("button", { name: "取消" }) as HTMLButtonElement;
    const confirm = screen.getByRole("button", { name: "确认" }) as HTMLButtonElement;
    expect(confirm.className).toBe(confirmClass);
    expect([cancel.disabled, confirm.disabled]).toEqual([cancelOff, confirmOff]);
  });
});

describe("every waybill dialog", () => {
  it("takes the keyboard: focus starts on the primary button and Tab stays inside", () => {
    render(
      <>
        <button type="button">页面按钮</button>
        <ConfirmDialog open title="更新面单信息" onCancel={() => {}} onConfirm={() => {}} />
      </>,
    );
    const confirm = screen.getByRole("button", { name: "确认" });
    expect(document.activeElement).toBe(confirm);
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "取消" }));
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(confirm);
  });
});

describe("the fulfilment history", () => {
  it("lists the events oldest first as the log gives them, with their tones", async () => {
    fake.handle("data_center_waybill_events", () => [
      { id: "e1", eventType: "acquired", trackingNumber: "YT1", createdAtMs: 1, metadata: {} },
      { id: "e2", eventType: "print_failed", printTaskId: "t9", createdAtMs: 2, metadata: { printRound: 1 } },
    ]);
    render(<WaybillHistory recordId="r1" />);
    expect(screen.getByText("正在读取物流履约历史…")).toBeTruthy();
    const list = await screen.findByRole("list");
    expect(list.className).toBe("waybill-timeline");
    const entries = within(list).getAllByRole("listitem");
    expect(entries.map((entry) => entry.className)).toEqual(["tone-ok", "tone-danger"]);
    expect(entries[1].textContent).toContain("打印失败taskID t9");
    expect(entries[1].textContent).not.toContain("第 1 次");
  });

  it.each([
    ["a failure", () => fake.fail("data_center_waybill_events", "无法读取物流履约事件")],
    ["a reply that is no list", () => fake.handle("data_center_waybill_events", () => ({}) as never)],
  ])("shows no events after %s", async (_name, arrange) => {
    arrange();
    render(<WaybillHistory recordId="r1" />);
    await screen.findByText("该订单还没有电子面单履约记录（尚未取号 / 打印）。");
  });

  it("drops the reply for an order no longer shown", async () => {
    fake.hold("data_center_waybill_events");
    const { rerender } = render(<WaybillHistory recordId="r1" />);
    rerender(<WaybillHistory recordId="r2" />);
    await waitFor(() => expect(fake.held("data_center_waybill_events")).toHaveLength(2));
    await act(async () => fake.held("data_center_waybill_events")[1].resolve([]));
    await screen.findByText("该订单还没有电子面单履约记录（尚未取号 / 打印）。");
    await act(async () =>
      fake.held("data_center_waybill_events")[0].resolve([{ id: "old", eventType: "acquired", createdAtMs: 1 }]),
    );
    expect(screen.queryByRole("list")).toBeNull();
  });
});
