import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import ExcelJS from "exceljs";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import type { WarehouseSku } from "./skuRecord";
import { WarehousePage } from "./WarehousePage";

const sku = (id: string, stockQuantity: number, members: Partial<WarehouseSku> = {}): WarehouseSku => ({
  id,
  skuCode: `C-${id}`,
  productShortName: "苹果",
  specName: `${id}果`,
  imageData: null,
  weightGrams: 2500,
  weightUnit: "斤",
  defaultCourier: "",
  customFields: {},
  costPriceCents: 1250,
  defaultAgentPriceCents: null,
  retailPriceCents: null,
  stockQuantity,
  lowStockThreshold: 2,
  enabled: true,
  createdAtMs: 1,
  updatedAtMs: 1,
  ...members,
});

let bridge: FakeBridge;
let skus: WarehouseSku[];
afterEach(() => {
  bridge.uninstall();
  localStorage.clear();
});

function install(extra: Parameters<typeof installFakeBridge>[0] = {}) {
  skus = [sku("a", 5), sku("b", 1)];
  bridge = installFakeBridge({
    ...extra,
    handlers: {
      warehouse_list_skus: () => skus,
      warehouse_get_settings: () => ({ stockDeductionMode: "export" }),
      warehouse_adjust_stock: ({ skuId, delta }) => {
        skus = skus.map((s) => (s.id === skuId ? { ...s, stockQuantity: s.stockQuantity + delta } : s));
        return null;
      },
      warehouse_update_skus: () => null,
      warehouse_batch_adjust_stock: () => null,
      ...extra.handlers,
    },
  });
  bridge.handleShell("dialog.message", () => "Ok");
}

const cell = (rowId: string, columnId: string) =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${rowId}"][data-grid-column="${columnId}"]`)!;
const select = (element: Element) => {
  fireEvent.pointerDown(element, { button: 0, pointerId: 1 });
  fireEvent.pointerUp(window, { pointerId: 1 });
};
const paste = (text: string) =>
  fireEvent.paste(document.querySelector(".spreadsheet-grid")!, { clipboardData: { getData: () => text } });
const message = () => document.querySelector(".warehouse-message")!.textContent;
// Building or reading a workbook loads the spreadsheet library, which takes seconds on a busy machine.
const WORKBOOK_WAIT = { timeout: 20_000 };

describe("WarehousePage", () => {
  it("shows the SKUs with money, weight and low stock, and steps stock by one", async () => {
    install();
    render(<WarehousePage />);
    await waitFor(() => expect(cell("a", "specName").textContent).toBe("a果"));
    expect(cell("a", "costPriceCents").textContent).toBe("¥12.50");
    expect(cell("a", "weight").textContent).toBe("5斤");
    expect(cell("b", "stockQuantity").textContent).toContain("1 · 低库存");
    fireEvent.click(cell("a", "stockQuantity").querySelector('[title="库存 +1"]')!);
    await waitFor(() => expect(cell("a", "stockQuantity").textContent).toContain("6"));
    expect(bridge.argsOf("warehouse_adjust_stock")[0]).toMatchObject({ skuId: "a", delta: 1 });
  });

  it("saves a pasted block in one call, and changes nothing when any cell is bad", async () => {
    install();
    render(<WarehousePage />);
    await waitFor(() => expect(cell("a", "stockQuantity")).toBeTruthy());
    select(cell("a", "stockQuantity"));
    paste("7\t1\n8\tx");
    await waitFor(() => expect(message()).toBe("未修改任何数据：「低库存阈值」低库存阈值必须是非负整数"));
    expect(bridge.names).not.toContain("warehouse_update_skus");
    paste("7\t1\n8\t0");
    await waitFor(() => expect(message()).toBe("已在一个本地事务中保存 2 个货品；任意一格非法都会整批回滚。"));
    expect(bridge.argsOf("warehouse_update_skus")[0].patches).toEqual([
      { id: "a", stockQuantity: 7, lowStockThreshold: 1 },
      { id: "b", stockQuantity: 8, lowStockThreshold: 0 },
    ]);
    select(cell("a", "lowStockThreshold"));
    paste("1\t顺丰");
    await waitFor(() =>
      expect(message()).toBe("粘贴已取消，未修改任何数据：「默认快递」不支持粘贴，请双击该列单元格修改。"),
    );
  });

  it("adjusts ticked SKUs in a batch and refuses a decrease by 0", async () => {
    install();
    render(<WarehousePage />);
    await waitFor(() => expect(cell("a", "specName")).toBeTruthy());
    fireEvent.click(screen.getAllByRole("checkbox")[0]);
    expect(screen.getByText("已选 2 个 SKU")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("批量库存方式"), { target: { value: "decrease" } });
    fireEvent.click(screen.getByRole("button", { name: "批量库存" }));
    expect(message()).toBe("增加或减少的数量必须是大于 0 的整数；想把库存直接清零请改用「设置为」。");
    fireEvent.change(screen.getByLabelText("批量库存数量"), { target: { value: "3" } });
    fireEvent.click(screen.getByRole("button", { name: "批量库存" }));
    await waitFor(() => expect(message()).toBe("批量库存已在一个本地事务中保存。"));
    expect(bridge.argsOf("warehouse_batch_adjust_stock")[0]).toMatchObject({
      skuIds: ["a", "b"],
      mode: "decrease",
      amount: 3,
    });
    expect(screen.getByText("已选 0 个 SKU")).toBeTruthy();
  });

  it("shows the store's refusal to delete an SKU with history", async () => {
    install({ answers: { warehouse_delete_sku: { error: "该货品已有库存流水或订单引用，不能删除，请改为停用" } } });
    render(<WarehousePage />);
    await waitFor(() => expect(cell("a", "specName")).toBeTruthy());
    fireEvent.click(screen.getAllByTitle("删除货品")[0]);
    await waitFor(() => expect(message()).toBe("该货品已有库存流水或订单引用，不能删除，请改为停用"));
    expect(bridge.argsOf("warehouse_delete_sku")).toEqual([{ skuId: "a" }]);
  });

  it("keeps one unsaved SKU, fills it in place and saves it", async () => {
    install({ handlers: { warehouse_save_sku: () => null } });
    render(<WarehousePage />);
    await waitFor(() => expect(cell("a", "specName")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "新增货品" }));
    fireEvent.click(screen.getByRole("button", { name: "新增货品" }));
    expect(message()).toBe("请先保存或取消当前新增货品。");
    const draftId = document.querySelector(".sku-new-row td[data-grid-row]")!.getAttribute("data-grid-row")!;
    select(cell(draftId, "productShortName"));
    paste("梨\tP-1\t大果\t");
    await waitFor(() => expect(message()).toBe("已更新未保存的新增货品草稿；草稿尚未写入本机仓库。"));
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    await waitFor(() => expect(message()).toBe("货品已保存到本机仓库。"));
    expect(bridge.argsOf("warehouse_save_sku")[0].sku).toMatchObject({
      id: draftId,
      productShortName: "梨",
      skuCode: "P-1",
      specName: "大果",
      weightGrams: 0,
    });
    expect(document.querySelector(".sku-new-row")).toBeNull();
  });

  it("shows the chosen deduction mode even when the back end refuses it", async () => {
    install({ answers: { warehouse_set_settings: { error: "库存扣减时机无效" } } });
    render(<WarehousePage />);
    fireEvent.click(screen.getByRole("button", { name: "仓库设置" }));
    const mode = screen.getByLabelText("库存扣减时机") as HTMLSelectElement;
    await waitFor(() => expect(mode.value).toBe("export"));
    await act(async () => {
      fireEvent.change(mode, { target: { value: "data_center" } });
    });
    expect(mode.value).toBe("data_center");
    await waitFor(() => expect(message()).toBe("库存扣减时机无效"));
    const ticks = screen.getAllByRole("checkbox").filter((box) => box.closest(".warehouse-settings"));
    fireEvent.click(ticks[0]);
    fireEvent.click(ticks[1]);
    expect((ticks[2] as HTMLInputElement).disabled).toBe(true);
    expect(JSON.parse(localStorage.getItem("velto_warehouse_sku_display_fields_v1")!)).toEqual(["skuCode"]);
  });

  it("saves the template through the save dialog, and says when it was cancelled", async () => {
    const paths: Array<string | null> = ["/tmp/模板.xlsx", null];
    install({ handlers: { save_export_file: () => paths.shift() ?? null } });
    render(<WarehousePage />);
    fireEvent.click(screen.getByRole("button", { name: "下载批量导入模板" }));
    await waitFor(
      () => expect(message()).toBe("空白导入模板已保存。红色表头为必填，其他列可增删或移动。"),
      WORKBOOK_WAIT,
    );
    const [saved] = bridge.argsOf("save_export_file");
    expect(saved).toMatchObject({ defaultPath: "货品批量导入模板.xlsx", format: "xlsx" });
    expect((saved.bytes as number[]).slice(0, 2)).toEqual([0x50, 0x4b]);
    fireEvent.click(screen.getByRole("button", { name: "下载批量导入模板" }));
    await waitFor(() => expect(message()).toBe("已取消保存导入模板。"), WORKBOOK_WAIT);
  });

  it("reads a chosen workbook into the preview, and shows why another file cannot be read", async () => {
    install();
    render(<WarehousePage />);
    const chooser = screen.getByLabelText("选择 Excel 文件");
    fireEvent.change(chooser, { target: { files: [new File(["x"], "旧表.xls")] } });
    await waitFor(() =>
      expect(message()).toBe("读取失败：请选择不超过 20MB 的 .xlsx 文件；旧版 .xls 请先另存为 .xlsx。"),
    );
    const workbook = new ExcelJS.Workbook();
    workbook.addWorksheet("货品").addRows([
      ["SKU", "货品简称", "规格"],
      ["N-1", "梨", "大果"],
    ]);
    const bytes = new Uint8Array(await workbook.xlsx.writeBuffer());
    fireEvent.change(chooser, { target: { files: [new File([bytes], "货品.xlsx")] } });
    await waitFor(
      () => expect(message()).toBe("已读取 1 条，请在下方确认列对应关系并修正数据；尚未入库。"),
      WORKBOOK_WAIT,
    );
    expect((screen.getByRole("button", { name: "批量导入 Excel" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "取消导入" }));
    expect(message()).toBe("已取消导入，未写入任何货品。");
    expect(screen.queryByRole("region", { name: "导入预览" })).toBeNull();
  });
});
