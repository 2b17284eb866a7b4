import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import type { ImportSource } from "./importFields";
import { ImportPreview } from "./ImportPreview";
import type { WarehouseSku } from "./skuRecord";

const source = (rows: string[][], titles = ["SKU", "货品", "规格", "售价", "备注"]): ImportSource => ({
  name: "货品.xlsx",
  sheet: "Sheet1",
  columns: titles.map((title) => ({
    title,
    target:
      title === "备注"
        ? "custom"
        : title === "SKU"
          ? "skuCode"
          : title === "货品"
            ? "productShortName"
            : title === "规格"
              ? "specName"
              : "retail",
  })),
  rows: rows.map((values, index) => ({ row: index + 2, values })),
  warnings: [],
});

let bridge: FakeBridge;
afterEach(() => bridge.uninstall());

function open(rows: string[][], existing: Partial<WarehouseSku>[] = [], titles?: string[]) {
  let imported = -1;
  let cancelled = false;
  bridge = installFakeBridge({
    handlers: { warehouse_list_skus: () => existing as WarehouseSku[], warehouse_import_skus: () => null },
  });
  bridge.handleShell("dialog.message", () => "Ok");
  render(
    <ImportPreview
      source={source(rows, titles)}
      existingSkus={existing as WarehouseSku[]}
      shrink={async () => "data:image/jpeg;base64,AA"}
      onCancelled={() => (cancelled = true)}
      onImported={(count) => {
        imported = count;
      }}
    />,
  );
  return { imported: () => imported, cancelled: () => cancelled };
}

const confirmButton = () => screen.getByRole("button", { name: /^确认导入/ }) as HTMLButtonElement;
const counts = () => document.querySelector(".import-counts")!.textContent;

describe("ImportPreview", () => {
  it("holds the mapping back on a repeated title until one column is ignored", () => {
    open([["A-1", "苹果", "5斤", "1", "x"]], [], ["SKU", "货品", "规格", "售价", "售价"]);
    expect(screen.getByRole("alert").textContent).toBe("字段重复：售价，请选择不同字段或不导入");
    expect((screen.getByRole("button", { name: "下一步：检查和修正数据" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("第 5 列对应"), { target: { value: "ignore" } });
    fireEvent.click(screen.getByRole("button", { name: "下一步：检查和修正数据" }));
    expect(screen.getByText("导入预览与修正")).toBeTruthy();
  });

  it("converts common formats, shows the original and imports every chosen row in one call", async () => {
    const view = open([
      ["A-1", "苹果", "5斤装", "¥1,234.50", "山东"],
      ["A-2", "梨", "大果", "12.345", ""],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "下一步：检查和修正数据" }));
    expect(counts()).toContain("勾选 2 条 · 待修正 2 条 · 未选 0 条");
    expect(confirmButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "转换常见格式" }));
    expect((screen.getByLabelText("第 2 行零售价") as HTMLInputElement).value).toBe("1234.5");
    expect(screen.getByText("原值：¥1,234.50")).toBeTruthy();
    expect(screen.getByText("金额最多保留两位小数")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("第 3 行"));
    expect(counts()).toContain("勾选 1 条 · 待修正 0 条 · 未选 1 条");
    fireEvent.click(confirmButton());
    await waitFor(() => expect(view.imported()).toBe(1));
    const [sku] = bridge.argsOf("warehouse_import_skus")[0].skus as Array<Record<string, unknown>>;
    expect(sku).toMatchObject({ skuCode: "A-1", retailPriceCents: 123450, customFields: { 备注: "山东" } });
    expect(confirmButton().disabled).toBe(true);
  });

  it("validates against the list read at confirmation and sends nothing when a code was stored meanwhile", async () => {
    open([["A-1", "苹果", "5斤装", "", ""]]);
    fireEvent.click(screen.getByRole("button", { name: "下一步：检查和修正数据" }));
    bridge.handle("warehouse_list_skus", () => [{ id: "x", skuCode: "A-1" } as WarehouseSku]);
    fireEvent.click(confirmButton());
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "尚有未解决的问题，请修正红色提示或取消对应行后再确认；未写入任何货品。",
      ),
    );
    expect(bridge.names).not.toContain("warehouse_import_skus");
    expect(screen.getByText("仓库已有此 SKU，请改码或取消本行，不会覆盖旧货品")).toBeTruthy();
  });

  it("reports a store refusal and keeps the rows for correction", async () => {
    open([["A-1", "苹果", "5斤装", "", ""]]);
    bridge.fail("warehouse_import_skus", "第 1 个货品：SKU 编码重复");
    fireEvent.click(screen.getByRole("button", { name: "下一步：检查和修正数据" }));
    fireEvent.click(confirmButton());
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "导入未完成，未写入任何货品；可修正后重试。 第 1 个货品：SKU 编码重复",
      ),
    );
    expect(confirmButton().disabled).toBe(false);
  });

  it("pages thirty rows at a time and generates codes for blank ones", () => {
    open(Array.from({ length: 31 }, (_, i) => ["", "苹果", `${i}号`, "", ""]));
    fireEvent.click(screen.getByRole("button", { name: "下一步：检查和修正数据" }));
    expect(screen.getByText("1 / 2 页")).toBeTruthy();
    expect(document.querySelectorAll(".import-table tbody tr")).toHaveLength(30);
    fireEvent.click(screen.getByRole("button", { name: "为空 SKU 生成编码" }));
    expect((screen.getByLabelText("第 2 行SKU 编码") as HTMLInputElement).value).toBe("SKU-0001");
    expect(counts()).toContain("待修正 0 条");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    expect((screen.getByLabelText("第 32 行SKU 编码") as HTMLInputElement).value).toBe("SKU-0031");
  });
});
