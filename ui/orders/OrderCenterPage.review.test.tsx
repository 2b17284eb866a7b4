import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { fromFormalOrder } from "../records/formalOrder";
import { listedPage } from "./listedPage.fixture";
import type { GridColumn } from "../lib/grid";
import type { OrderRow } from "./orderColumns";
import { OrderCenterPage } from "./OrderCenterPage";
import type { RecordColumnInputs } from "./orderCenterSlots";
import type { OrderAssessment, OrderChecks } from "./orderReview";
import type { OrderEditing } from "./useOrderGridEditing";

// As the back end stores them. 甲 and 乙 share a phone, so the check calls them duplicated; 丙 has
// no phone at all.
const listed: OrderRow[] = [
  { id: "a", name: "甲", phone: "138", sourceText: "甲的原文", ignored: [], mark: false },
  { id: "b", name: "乙", phone: "138", sourceText: "", originalAddress: "乙的地址", ignored: [], mark: false },
  { id: "c", name: "丙", phone: "", sourceText: "丙的原文", ignored: [], mark: false },
];

const LOADED = { timeout: 10_000 };

// Judges the rows together: a phone shared by two rows is a duplicate unless ignored.
const checks: OrderChecks<OrderRow> = {
  assess: (orders) => {
    const assessments = new Map<string, OrderAssessment>();
    for (const order of orders) {
      const issues = [];
      if (!order.phone) issues.push({ code: "phone_missing", label: "手机号为空", reason: "", blocking: true });
      const twins = orders.filter((other) => other.phone && other.phone === order.phone).length;
      if (twins > 1 && !(order.ignored as string[]).includes("duplicate"))
        issues.push({ code: "duplicate", label: "高度疑似重复", reason: "", blocking: false });
      assessments.set(order.id, { recordId: order.id, issues, blocking: issues.some((i) => i.blocking) });
    }
    return assessments;
  },
  ignorableCodes: (assessment) => (assessment?.issues ?? []).filter((i) => !i.blocking).map((i) => i.code),
  ignore: (order, codes) => ({ ...order, ignored: [...(order.ignored as string[]), ...codes] }),
  reviewed: (order) => order.mark === true,
  markReviewed: (order, reviewed) => ({ ...order, mark: reviewed }),
};

let fake: FakeBridge;
let stored: OrderRow[][];
let editing: OrderEditing<OrderRow>;
beforeEach(() => {
  localStorage.clear();
  stored = [];
  editing = {
    store: vi.fn(async (orders: readonly OrderRow[]) => {
      stored.push([...orders]);
    }),
    sameRecord: (a, b) => JSON.stringify(a) === JSON.stringify(b),
    writeCells: (order) => order,
  };
  fake = installFakeBridge({
    handlers: {
      data_center_list_records: () => listedPage(listed, listed.length),
      data_center_fulfillment_counts: () => ({ all: listed.length }),
      warehouse_list_skus: () => [],
      clipboard_write_local: () => null,
    },
  });
});
afterEach(() => fake.uninstall());

// The issue column shows the live check the page hands in.
const recordColumns = ({ assessments }: RecordColumnInputs): GridColumn<OrderRow>[] => [
  { id: "recipient_name", label: "收件人", width: 100, value: (row) => String(row.name) },
  {
    id: "issue",
    label: "问题",
    width: 100,
    value: (row) => (assessments?.get(row.id)?.issues ?? []).map((i) => i.label).join("、") || "正常",
  },
];

function renderPage(onMessage = vi.fn(), columns = recordColumns, orderChecks = checks) {
  render(
    <OrderCenterPage
      recordColumns={columns}
      editing={editing}
      checks={orderChecks}
      onMessage={onMessage}
      reviewPanel={(panel) => (
        <aside aria-label="原文核对">
          <p>
            {panel.order
              ? `${String(panel.order.name)}：${(panel.assessment?.issues ?? []).map((i) => i.label).join("、")}`
              : "无"}
          </p>
          <button type="button" onClick={panel.onPrevious}>
            上一条
          </button>
          <button type="button" onClick={panel.onNext}>
            下一条
          </button>
          <button type="button" onClick={panel.onIgnore}>
            忽略
          </button>
          <button type="button" onClick={panel.onCopySource}>
            复制原文
          </button>
          <button type="button" onClick={panel.onToggleReview}>
            {panel.order?.mark ? "已人工核对 · 撤销" : "人工核对无误"}
          </button>
        </aside>
      )}
    />,
  );
  return onMessage;
}

const cell = (row: string, column: string) =>
  document.querySelector(`td[data-grid-row="${row}"][data-grid-column="${column}"]`) as HTMLElement;
const press = (element: HTMLElement) => {
  fireEvent.pointerDown(element, { button: 0, pointerId: 1 });
  fireEvent.pointerUp(window, { pointerId: 1 });
};

describe("the review panel beside the order grid", () => {
  it("inspects the clicked order, walks to its neighbours, and stores the review mark and ignored reminders", async () => {
    const onMessage = renderPage();
    await screen.findByText("共 3 条 · 第 1 / 1 页", {}, LOADED);
    const panel = screen.getByRole("complementary", { name: "原文核对" });
    expect(within(panel).getByText("无")).toBeTruthy();
    expect(cell("a", "issue").textContent).toBe("高度疑似重复");

    press(cell("a", "recipient_name"));
    expect(within(panel).getByText("甲：高度疑似重复")).toBeTruthy();
    expect(cell("a", "recipient_name").closest("tr")?.className).toContain("inspected");
    fireEvent.click(within(panel).getByRole("button", { name: "下一条" }));
    expect(within(panel).getByText("乙：高度疑似重复")).toBeTruthy();

    fireEvent.click(within(panel).getByRole("button", { name: "复制原文" }));
    await waitFor(() => expect(onMessage).toHaveBeenLastCalledWith("原文已复制。"));
    expect(fake.argsOf("clipboard_write_local")).toEqual([{ text: "乙的地址" }]);

    fireEvent.click(within(panel).getByRole("button", { name: "人工核对无误" }));
    expect(onMessage).toHaveBeenLastCalledWith("已标记人工核对无误；修改内容后核对状态会自动失效。");
    expect(within(panel).getByRole("button", { name: "已人工核对 · 撤销" })).toBeTruthy();
    await waitFor(() => expect(stored).toHaveLength(1));
    expect(stored[0]).toEqual([{ ...fromFormalOrder(listed[1]), mark: true }]);

    // The live check follows the shown rows: once 乙 ignores it, 甲 is still a duplicate of 乙.
    fireEvent.click(within(panel).getByRole("button", { name: "忽略" }));
    expect(onMessage).toHaveBeenLastCalledWith("已忽略当前记录的非阻断提醒；阻断问题仍需修正。");
    expect(within(panel).getByText("乙：")).toBeTruthy();
    expect(cell("a", "issue").textContent).toBe("高度疑似重复");
    await waitFor(() => expect(stored).toHaveLength(2));
    expect(stored[1]).toEqual([{ ...fromFormalOrder(listed[1]), mark: true, ignored: ["duplicate"] }]);

    fireEvent.click(within(panel).getByRole("button", { name: "下一条" }));
    fireEvent.click(within(panel).getByRole("button", { name: "下一条" }));
    expect(within(panel).getByText("丙：手机号为空")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "忽略" }));
    expect(onMessage).toHaveBeenLastCalledWith("当前记录没有可忽略的非阻断提醒。");
    expect(stored).toHaveLength(2);
  });

  it("ignores the duplicate reminders of the selected rows from the context menu", async () => {
    renderPage();
    await screen.findByText("共 3 条 · 第 1 / 1 页", {}, LOADED);
    // The menu lists the reminders known when it opens: wait until the check has judged the rows.
    await waitFor(() => expect(cell("b", "issue").textContent).toBe("高度疑似重复"), LOADED);
    press(cell("a", "recipient_name"));
    fireEvent.pointerDown(cell("c", "recipient_name"), { button: 0, pointerId: 1, shiftKey: true });
    fireEvent.pointerUp(window, { pointerId: 1 });
    fireEvent.contextMenu(cell("b", "recipient_name"), { clientX: 10, clientY: 10 });
    fireEvent.click(await screen.findByRole("menuitem", { name: "忽略选中行重复提醒（2）" }, LOADED));
    expect(cell("a", "issue").textContent).toBe("正常");
    expect(cell("b", "issue").textContent).toBe("正常");
    await waitFor(() => expect(stored).toHaveLength(1));
    expect(stored[0].map((order) => [order.id, order.ignored])).toEqual([
      ["a", ["duplicate"]],
      ["b", ["duplicate"]],
    ]);

    fireEvent.contextMenu(cell("c", "recipient_name"), { clientX: 10, clientY: 10 });
    expect(screen.queryByRole("menuitem", { name: /重复提醒/ })).toBeNull();
  });
});

describe("drawing the order grid", () => {
  it("draws again only the rows an inspection or an edit touches", async () => {
    // Like the workbench's check, an order that is judged the same keeps its assessment object.
    const kept = new WeakMap<OrderRow, OrderAssessment>();
    const keptChecks: OrderChecks<OrderRow> = {
      ...checks,
      assess: (orders) => {
        const fresh = new Map(checks.assess(orders));
        for (const order of orders) {
          const before = kept.get(order);
          const now = fresh.get(order.id)!;
          if (before && JSON.stringify(before) === JSON.stringify(now)) fresh.set(order.id, before);
          else kept.set(order, now);
        }
        return fresh;
      },
    };
    const drawn: string[] = [];
    const countingColumns = (inputs: RecordColumnInputs): GridColumn<OrderRow>[] => [
      ...recordColumns(inputs),
      {
        id: "mark",
        label: "核对",
        width: 80,
        value: (row) => String(row.mark),
        render: (row) => {
          drawn.push(row.id);
          return row.mark ? "已核对" : "未核对";
        },
      },
    ];
    renderPage(vi.fn(), countingColumns, keptChecks);
    await screen.findByText("共 3 条 · 第 1 / 1 页", {}, LOADED);
    const panel = screen.getByRole("complementary", { name: "原文核对" });

    drawn.length = 0;
    press(cell("c", "recipient_name"));
    expect(drawn).toEqual(["c"]);

    drawn.length = 0;
    fireEvent.click(within(panel).getByRole("button", { name: "人工核对无误" }));
    expect(drawn).toEqual(["c"]);
    expect(cell("c", "mark").textContent).toBe("已核对");
    expect(cell("a", "issue").textContent).toBe("高度疑似重复");
    await waitFor(() => expect(stored).toHaveLength(1));
  });
});
