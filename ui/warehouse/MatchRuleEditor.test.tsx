import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { MatchRuleEditor } from "./MatchRuleEditor";
import { MATCH_RULES_KEY, load_match_rules, save_match_rules } from "./matchRules";
import type { WarehouseSku } from "./skuRecord";

const sku = (id: string, specName: string) =>
  ({
    id,
    specName,
    productShortName: "苹果",
    skuCode: `C-${id}`,
    enabled: true,
    imageData: null,
    weightGrams: 0,
    weightUnit: "克",
    defaultCourier: "",
    customFields: {},
    costPriceCents: null,
    defaultAgentPriceCents: null,
    retailPriceCents: null,
    stockQuantity: 0,
    lowStockThreshold: 0,
    createdAtMs: 1,
    updatedAtMs: 1,
  }) as WarehouseSku;

const SKUS = [sku("small", "5斤小果"), sku("large", "5斤大果")];
const cell = (rowId: string, columnId: string) =>
  document.querySelector<HTMLElement>(`td[data-grid-row="${rowId}"][data-grid-column="${columnId}"]`)!;
const select = (element: Element) => {
  fireEvent.pointerDown(element, { button: 0, pointerId: 1 });
  fireEvent.pointerUp(window, { pointerId: 1 });
};
const paste = (text: string) =>
  fireEvent.paste(document.querySelector(".spreadsheet-grid")!, { clipboardData: { getData: () => text } });
const statusOf = (rowId: string) => cell(rowId, "ruleStatus").textContent;

beforeEach(() => localStorage.clear());

describe("MatchRuleEditor", () => {
  it("pastes conditions into the draft, previews with them and saves them", () => {
    render(<MatchRuleEditor skus={SKUS} />);
    select(cell("large", "group1"));
    paste("5斤\t大果");
    expect(document.querySelector(".rule-editor-message")!.textContent).toBe(
      "粘贴已更新 2 个条件单元格；尚未保存，点击「保存匹配规则」后生效。",
    );
    expect(localStorage.getItem(MATCH_RULES_KEY)).toBeNull();

    fireEvent.change(screen.getByPlaceholderText("例如 20斤特级大果"), { target: { value: "五斤大果王" } });
    expect(screen.queryByText(/唯一匹配/)).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("例如 20斤特级大果"), { target: { value: "5斤大果王" } });
    expect(screen.getByText(/✅ 唯一匹配/).textContent).toBe("✅ 唯一匹配：5斤大果");

    fireEvent.click(screen.getByRole("button", { name: "保存匹配规则" }));
    expect(document.querySelector(".rule-editor-message")!.textContent).toBe(
      "匹配规则已保存：1 条自定义规则。条件槽位已按表格位置原样保存，重开后不会错位。",
    );
    expect(load_match_rules()).toEqual([
      expect.objectContaining({ name: "苹果 5斤大果", skuId: "large", groups: ["5斤", "大果", "", "", "", ""] }),
    ]);
  });

  it("refuses a paste that reaches a read-only column", () => {
    render(<MatchRuleEditor skus={SKUS} />);
    select(cell("small", "specName"));
    paste("x\ty");
    expect(document.querySelector(".rule-editor-message")!.textContent).toBe(
      "粘贴已取消，未修改任何条件：「规格」为只读字段，不支持粘贴",
    );
    expect(cell("small", "group1").textContent).toBe("");
  });

  it("reports tied rules, marks their rows, and calls the report stale after an edit", async () => {
    save_match_rules([
      { id: "r1", name: "小果", skuId: "small", enabled: true, groups: ["5斤"] },
      { id: "r2", name: "大果", skuId: "large", enabled: true, groups: ["5斤"] },
    ]);
    render(<MatchRuleEditor skus={SKUS} />);
    fireEvent.click(screen.getByRole("button", { name: "检测匹配规则" }));
    expect(screen.getByRole("button", { name: "检测中…" })).toHaveProperty("disabled", true);
    await screen.findByText("⚠️ 发现 1 组匹配冲突");
    expect(screen.getByText("5斤小果 ↔ 5斤大果")).toBeTruthy();
    expect(statusOf("small")).toBe("已配置 · 规则冲突");

    select(cell("small", "group2"));
    act(() => {
      paste("小果");
    });
    await waitFor(() => expect(screen.getByText("检测结果已过期")).toBeTruthy());
    expect(statusOf("small")).toBe("已配置");
  });

  it("invites the seller to add SKUs first", () => {
    render(<MatchRuleEditor skus={[]} />);
    expect(screen.getByText("仓库还没有货品")).toBeTruthy();
  });
});

describe("MatchRuleEditor header menu", () => {
  const header = (columnId: string) => document.querySelector<HTMLElement>(`th[data-grid-column="${columnId}"]`)!;
  const menuItem = (columnId: string, name: string) => {
    fireEvent.contextMenu(header(columnId), { clientX: 5, clientY: 5 });
    return screen.getByRole("menuitem", { name });
  };
  const message = () => document.querySelector(".rule-editor-message")?.textContent;

  it("renames a condition to a trimmed name and refuses a blank one", () => {
    render(<MatchRuleEditor skus={SKUS} />);
    fireEvent.click(menuItem("group2", "重命名条件…（果径条件）"));
    const field = screen.getByRole("textbox", { name: "条件名称" });
    expect(field.getAttribute("maxlength")).toBe("20");
    fireEvent.change(field, { target: { value: " \u3000" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByRole("alert").textContent).toBe("条件名称不能为空。");
    fireEvent.change(field, { target: { value: "  大小 " } });
    fireEvent.click(screen.getByRole("button", { name: "保存名称" }));
    expect(message()).toBe("条件已重命名为「大小」；只改变显示名称，关键词与匹配结果不变。");
    expect(header("group2").textContent).toContain("大小");
  });
});
