import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MatchBadge } from "./MatchBadge";
import { explain_match, type MatchRule } from "./matching";
import { DEFAULT_CONDITION_LABELS } from "./matchRules";
import { DEFAULT_SKU_DISPLAY_FIELDS } from "./skuDisplay";

const skus = [
  { id: "A", specName: "5斤大果", productShortName: "苹果", skuCode: "A-1", enabled: true },
  { id: "B", specName: "5斤小果", productShortName: "苹果", skuCode: "B-1", enabled: true },
];
const rules: MatchRule[] = [
  { id: "r1", name: "小果规则", skuId: "B", enabled: true, groups: ["果"] },
  { id: "r2", name: "大果规则", skuId: "A", enabled: true, groups: ["5斤", "大果,果"] },
];

function renderBadge(bound: string | undefined, onBind?: (id: string) => void) {
  const record = { id: "rec", spec_name: "5斤大果王", warehouse_sku_id: bound };
  return render(
    <MatchBadge
      record={record}
      explanation={explain_match(record.spec_name, skus, rules)}
      labels={DEFAULT_CONDITION_LABELS}
      displayFields={DEFAULT_SKU_DISPLAY_FIELDS}
      onBind={onBind}
    />,
  );
}

describe("MatchBadge", () => {
  it("opens the details of a multi match, highest score first, and binds another SKU", () => {
    const onBind = vi.fn();
    renderBadge("A", onBind);
    fireEvent.click(screen.getByRole("button", { name: "多规格命中" }));
    const dialog = screen.getByRole("dialog", { name: "规格匹配详情" });
    expect(dialog.textContent).toContain("5斤大果王 · 2 个候选");
    const rows = [...dialog.querySelectorAll(".match-detail-row")];
    expect(rows.map((row) => row.querySelector(".match-detail-score")!.textContent)).toEqual(["60", "30"]);
    expect(rows[0].textContent).toContain("✓ 当前选择 · 优先级最高");
    expect(rows[0].textContent).toContain("重量条件：5斤（30）");
    expect(rows[0].getAttribute("title")).toBe("当前已绑定该规格");
    expect(rows[1].getAttribute("title")).toBe("点击改为绑定该规格");
    fireEvent.click(rows[1]);
    expect(onBind).toHaveBeenCalledWith("B");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("closes on a second click of the badge and is a plain label where the SKU cannot change", () => {
    const { unmount } = renderBadge(undefined, () => undefined);
    const badge = screen.getByRole("button", { name: "多规格命中" });
    fireEvent.click(badge);
    fireEvent.click(badge);
    expect(screen.queryByRole("dialog")).toBeNull();
    unmount();
    renderBadge(undefined);
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getByText("多规格命中").getAttribute("title")).toMatch(/^多个货品的匹配规则同时成立/);
  });
});
