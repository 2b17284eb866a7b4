import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import type { GridColumn } from "../lib/grid";
import type { DuplicateFinding } from "./duplicateCompare";
import { listedPage } from "./listedPage.fixture";
import type { OrderRow } from "./orderColumns";
import { OrderCenterPage } from "./OrderCenterPage";
import type { RecordColumnInputs } from "./orderCenterSlots";

// Three copies of 甲's order and two of 乙's among the orders under the filter, one of 丙.
const orders = [
  ["a1", "甲", 1],
  ["a2", "甲", 3],
  ["b1", "乙", 2],
  ["a3", "甲", 5],
  ["b2", "乙", 4],
  ["c1", "丙", 6],
].map(([id, recipient, savedAtMs]) => ({ id, recipient, savedAtMs, trackingNumber: id === "b2" ? "SF900" : "" }));

// Loads wait 120 ms and the machine may be busy.
const LOADED = { timeout: 10_000 };

let fake: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  fake = installFakeBridge({
    handlers: {
      data_center_list_records: () => listedPage(orders.slice(0, 2), orders.length, { hasMore: true }),
      data_center_fulfillment_counts: () => ({ all: orders.length }),
      data_center_all_records: () => orders,
      warehouse_list_skus: () => [],
      clipboard_write_local: () => null,
    },
  });
});
afterEach(() => fake.uninstall());

const recordColumns = ({ showDuplicates }: RecordColumnInputs): GridColumn<OrderRow>[] => [
  {
    id: "recipient_name",
    label: "收件人",
    width: 100,
    value: (row) => String(row.recipient),
    render: (row) => (
      <button type="button" disabled={!showDuplicates} onClick={showDuplicates}>
        {`重复 ${String(row.recipient)}`}
      </button>
    ),
  },
];

// Orders of one recipient repeat each other; each is one order.
function groupDuplicates(rows: readonly OrderRow[]): DuplicateFinding<OrderRow> {
  const byRecipient = new Map<unknown, OrderRow[]>();
  for (const row of rows) byRecipient.set(row.recipient, [...(byRecipient.get(row.recipient) ?? []), row]);
  const groups = [...byRecipient.values()].filter((group) => group.length > 1);
  return {
    groups,
    surplus: (ordered) =>
      groups.flatMap((group) => {
        const ids = new Set(group.map((row) => row.id));
        return ordered.filter((id) => ids.has(id)).slice(1);
      }),
  };
}

describe("duplicate comparison on the order center page", () => {
  it("shows every duplicated order under the filter by group and selects the surplus copies", async () => {
    const onMessage = vi.fn();
    render(
      <OrderCenterPage
        recordColumns={recordColumns}
        groupDuplicates={groupDuplicates}
        onMessage={onMessage}
      />,
    );
    fireEvent.click((await screen.findAllByRole("button", { name: "重复 甲" }, LOADED))[0]);
    const banner = await screen.findByRole("region", { name: "重复数据对比" }, LOADED);
    await within(banner).findByText("5 条 · 基于当前筛选范围的全部正式订单 · 按 Esc 退出", {}, LOADED);
    expect(screen.getByText("重复对比共 5 条 · 全部显示")).toBeTruthy();
    // All rows show at once: the pager has no controls meanwhile.
    for (const name of ["上一页", "下一页"]) expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.queryByRole("combobox", { name: "每页条数" })).toBeNull();
    // Newest group first, newest copy first inside it.
    expect(screen.getAllByRole("button", { name: /^重复/ }).map((button) => button.textContent)).toEqual([
      "重复 甲",
      "重复 甲",
      "重复 甲",
      "重复 乙",
      "重复 乙",
    ]);
    expect(fake.argsOf("data_center_all_records")).toHaveLength(1);

    // Checking all takes the rows shown, not the list page behind the comparison.
    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    expect(await screen.findByRole("button", { name: "删除所选（5项）" }, LOADED)).toBeTruthy();
    // Their tracking numbers are those of the shown rows, also of rows off the list page.
    fireEvent.click(screen.getByRole("button", { name: "复制已选单号" }));
    await screen.findByText("已复制 1 个快递单号（可粘贴到 Excel）。", {}, LOADED);
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "SF900" }]);
    fireEvent.click(screen.getByRole("button", { name: "取消选择" }));

    fireEvent.click(screen.getByRole("button", { name: "一键选择重复" }));
    expect(await screen.findByRole("button", { name: "删除所选（3项）" }, LOADED)).toBeTruthy();
    expect(onMessage).toHaveBeenLastCalledWith("已保留每组第一笔订单，自动选择 3 条重复订单。");

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("region", { name: "重复数据对比" })).toBeNull();
    await screen.findByText("共 6 条 · 第 1 / 1 页", {}, LOADED);
    expect(screen.getByRole("button", { name: "下一页" })).toBeTruthy();
    // Of the selection only what the list page shows stays selected; deleting is the menu's there.
    expect(await screen.findByRole("button", { name: "批量导出 / 重新导出（2）" }, LOADED)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^删除所选/ })).toBeNull();
  });
});
