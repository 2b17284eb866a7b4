import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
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
});
