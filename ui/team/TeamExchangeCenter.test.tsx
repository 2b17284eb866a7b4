import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TeamReceivePreview, TeamSummary, TeamTransferLog } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { businessItem } from "./exchangeItems.fixture";
import { TeamExchangeCenter } from "./TeamExchangeCenter";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

const ORIGIN = {
  teamId: "team",
  teamName: "杭州团队",
  workstationId: "ws-a",
  workstationName: "A 电脑",
  operatorId: "op-1",
  operatorName: "王五",
  employeeNo: "E01",
};

function summary(fields: Partial<TeamSummary> = {}): TeamSummary {
  return {
    origin: ORIGIN,
    team: { teamId: "team", teamName: "杭州团队", operators: [] },
    items: [],
    logs: [],
    ...fields,
  };
}

function preview(fields: Partial<TeamReceivePreview> = {}): TeamReceivePreview {
  return {
    token: "token-1",
    fileName: "团队数据.velto-data",
    manifest: {
      teamId: "team",
      packageId: "pkg-1",
      packageCreatedAtMs: new Date(2026, 2, 1, 9).getTime(),
      packageCreatorWorkstationId: "ws-b",
      packageCreatorWorkstationName: "B 电脑",
      itemCount: 3,
    },
    newItemCount: 2,
    duplicateItemCount: 1,
    teamMatches: true,
    ...fields,
  };
}

function renderCenter(state: TeamSummary = summary(), props: { onReceiveConfiguration?: () => void } = {}) {
  bridge.handle("team_config_pending", () => null);
  const order: string[] = [];
  bridge.handle("team_state", () => {
    order.push("team_state");
    return structuredClone(state);
  });
  bridge.handle("team_preview_discard", () => null);
  const callbacks = {
    applyPendingPreferences: vi.fn(async () => {
      order.push("apply");
    }),
    onOrigin: vi.fn(),
    onBusy: vi.fn(),
  };
  const view = render(<TeamExchangeCenter {...callbacks} {...props} />);
  return { ...callbacks, view, order };
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const loaded = () => waitFor(() => expect(button("接收数据").disabled).toBe(false));

async function openStats() {
  await loaded();
  fireEvent.click(button("选择分享数据"));
  fireEvent.click(button("全部日期"));
}

describe("TeamExchangeCenter", () => {
  it("applies pending preferences before reading the state, and opens on the transfer log", async () => {
    const log: TeamTransferLog = {
      direction: "import",
      packageId: "pkg-9",
      occurredAtMs: new Date(2026, 2, 2, 8).getTime(),
      localWorkstationId: "ws-a",
      localWorkstationName: "A 电脑",
      packageCreatorWorkstationId: "ws-b",
      packageCreatorWorkstationName: "",
      itemCount: 5,
      newItemCount: 3,
      duplicateItemCount: 2,
      fileName: "b.velto-data",
      packageCreatedAtMs: null,
    };
    const { onOrigin, onBusy, order } = renderCenter(summary({ logs: [log] }));
    expect(button("刷新").disabled).toBe(true);
    await loaded();
    expect(order).toEqual(["apply", "team_state"]);
    expect(onOrigin).toHaveBeenCalledWith(ORIGIN);
    expect(onBusy.mock.calls).toEqual([[true], [false]]);
    expect(screen.getByRole("tab", { name: "收发记录" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("接收了 其他电脑 分享的数据")).toBeTruthy();
    expect(screen.getByText("总计 5 条，新增 3 条，2 条已存在")).toBeTruthy();
    expect(screen.getByText("文件产生电脑： · 旧版未记录文件时间")).toBeTruthy();
    fireEvent.click(button("选择分享数据"));
    expect(screen.getByRole("heading", { name: "业务汇总" })).toBeTruthy();
  });

  it("does not read the state when pending preferences cannot be applied", async () => {
    const { applyPendingPreferences } = renderCenter();
    await loaded();
    applyPendingPreferences.mockRejectedValueOnce(new Error("最多保存 100 条规则"));
    fireEvent.click(button("刷新"));
    // The first refresh, on opening, succeeds; this one fails before team_state.
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("最多保存 100 条规则"));
    expect(bridge.names.filter((name) => name === "team_state")).toHaveLength(1);
  });

  it("shows an end date before the start date as an alert with no items and sharing disabled", async () => {
    renderCenter(summary({ items: [businessItem()] }));
    await openStats();
    expect(button("分享数据").disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("开始日期"), { target: { value: "2026-03-10" } });
    fireEvent.change(screen.getByLabelText("结束日期"), { target: { value: "2026-03-09" } });
    expect(screen.getByRole("alert").textContent).toBe("结束日期不能早于开始日期。");
    expect(button("分享数据").disabled).toBe(true);
    expect(screen.getByText("这个范围还没有业务")).toBeTruthy();
    expect(screen.getByText("2026-03-10 至 2026-03-09 · 全部员工、客户及商品 · 0 条业务")).toBeTruthy();
  });

  it("filters one group with 只看此组 and shares it; local-only with received items only disables the file", async () => {
    const received = [
      businessItem({ originWorkstationId: "ws-b", customerId: "", customerCode: "", customerName: "" }),
      businessItem({ originWorkstationId: "ws-b", customerId: "", customerCode: "", customerName: "" }),
    ];
    const own = businessItem({ customerId: "c-1" });
    renderCenter(summary({ items: [own, ...received] }));
    await openStats();
    fireEvent.click(button("按客户"));
    const table = screen.getByRole("table");
    const rows = within(table).getAllByRole("row").slice(1) as HTMLTableRowElement[];
    expect(rows.map((row) => row.cells[0].textContent)).toEqual(["未指定客户", "K001 · 果园"]);
    fireEvent.click(within(rows[0]).getByRole("button", { name: "只看此组" }));
    expect(screen.getByText("最早 至 最新 · 客户：未指定客户 · 2 条业务")).toBeTruthy();
    expect(button("更多筛选（1）")).toBeTruthy();

    bridge.hold("team_selection_export");
    fireEvent.click(button("分享数据"));
    const dialog = screen.getByRole("dialog", { name: "分享当前筛选的数据" });
    expect(within(dialog).getByText("将分享 2 条业务")).toBeTruthy();
    fireEvent.click(within(dialog).getByLabelText("只分享本机原始产生的数据"));
    expect(within(dialog).getByText("将分享 0 条业务")).toBeTruthy();
    expect((within(dialog).getByRole("button", { name: "生成分享文件" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByLabelText("只分享本机原始产生的数据"));

    // A cancelled save dialog leaves the share dialog open without a message.
    fireEvent.click(within(dialog).getByRole("button", { name: "生成分享文件" }));
    await waitFor(() => expect(bridge.held("team_selection_export")).toHaveLength(1));
    const [cancelled] = bridge.held("team_selection_export");
    expect(cancelled.args).toEqual({
      scope: "known-summary",
      dateFromMs: null,
      dateToMs: null,
      selectedIds: received.map((item) => item.globalItemId),
    });
    await act(async () => cancelled.resolve(null));
    expect(screen.getByRole("dialog", { name: "分享当前筛选的数据" })).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();

    fireEvent.click(within(dialog).getByRole("button", { name: "生成分享文件" }));
    await waitFor(() => expect(bridge.held("team_selection_export")).toHaveLength(2));
    await act(async () => bridge.held("team_selection_export")[1].resolve("/共享/团队数据.velto-data"));
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe("已生成 2 条业务的分享文件：/共享/团队数据.velto-data"),
    );
    expect(screen.queryByRole("dialog", { name: "分享当前筛选的数据" })).toBeNull();
    expect(bridge.names.filter((name) => name === "team_state")).toHaveLength(2);
  });

  it("pages a detail view of 101 items 50 at a time", async () => {
    const items = Array.from({ length: 101 }, (_, index) =>
      businessItem({ productShortName: `货品${index}`, originOrderIndex: index }),
    );
    renderCenter(summary({ items }));
    await openStats();
    fireEvent.click(button("查看全部明细"));
    const dialog = screen.getByRole("dialog", { name: "当前筛选业务" });
    expect(within(dialog).getByText("101 条业务 · 原始来源不会因转发而改变")).toBeTruthy();
    const rows = () => within(dialog).getAllByRole("row").length - 1;
    const next = within(dialog).getByRole("button", { name: "下一页" }) as HTMLButtonElement;
    const previous = within(dialog).getByRole("button", { name: "上一页" }) as HTMLButtonElement;
    expect([rows(), previous.disabled, within(dialog).getByText("1 / 3").textContent]).toEqual([50, true, "1 / 3"]);
    fireEvent.click(next);
    fireEvent.click(next);
    expect([rows(), next.disabled, within(dialog).getByText("3 / 3").textContent]).toEqual([1, true, "3 / 3"]);
    expect(within(dialog).getByText("原始导出：ev-1，第 101 行")).toBeTruthy();

    // Opening again starts on the first page.
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    fireEvent.click(button("查看全部明细"));
    expect(screen.getByText("1 / 3")).toBeTruthy();
  });

  it("receives a package of the same team once, forgetting the token before confirming", async () => {
    const { view } = renderCenter();
    await loaded();
    bridge.handle("team_receive_preview", () => preview());
    bridge.handle("team_receive_confirm", () => ({
      packageId: "pkg-1",
      itemCount: 3,
      newItemCount: 2,
      duplicateItemCount: 1,
    }));
    fireEvent.click(button("接收数据"));
    const dialog = await screen.findByRole("dialog", { name: "确认接收数据" });
    expect(within(dialog).getByRole("heading", { name: "来自 B 电脑" })).toBeTruthy();
    expect(within(dialog).getByText("2026-03-01 09:00:00 生成 · 团队数据.velto-data")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认接收" }));
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe("已接收 B 电脑 的数据：新增 2 条，1 条已存在。"),
    );
    expect(bridge.argsOf("team_receive_confirm")).toEqual([{ token: "token-1" }]);
    expect(bridge.names.filter((name) => name === "team_state")).toHaveLength(2);
    // Closing the screen afterwards discards nothing: the token was handed in.
    view.unmount();
    expect(bridge.argsOf("team_preview_discard")).toEqual([]);
  });

  it("keeps the success when the refresh after a receive fails", async () => {
    renderCenter();
    await loaded();
    bridge.handle("team_receive_preview", () => preview({ newItemCount: 0, duplicateItemCount: 3 }));
    bridge.handle("team_receive_confirm", () => ({
      packageId: "pkg-1",
      itemCount: 3,
      newItemCount: 0,
      duplicateItemCount: 3,
    }));
    fireEvent.click(button("接收数据"));
    const dialog = await screen.findByRole("dialog", { name: "确认接收数据" });
    expect(within(dialog).getByText("这些数据已经收过了，无需重复添加。确认后只记录这次接收操作。")).toBeTruthy();
    bridge.fail("team_state", new Error("无法读取团队汇总"));
    fireEvent.click(within(dialog).getByRole("button", { name: "确认接收" }));
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe(
        "这些数据已经收过了，无需重复添加。本次接收已记录。 汇总刷新失败，请稍后刷新：无法读取团队汇总",
      ),
    );
  });

  it("offers to receive the team configuration first for a package of another team", async () => {
    const onReceiveConfiguration = vi.fn();
    renderCenter(summary(), { onReceiveConfiguration });
    await loaded();
    bridge.handle("team_receive_preview", () => preview({ teamMatches: false, token: "foreign" }));
    fireEvent.click(button("接收数据"));
    const dialog = await screen.findByRole("dialog", { name: "确认接收数据" });
    expect(within(dialog).getByRole("alert").textContent).toBe(
      "文件属于另一个团队。请先接收同事的团队配置，再接收业务数据。",
    );
    expect(within(dialog).queryByRole("button", { name: "确认接收" })).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "先接收团队配置" }));
    expect(bridge.argsOf("team_preview_discard")).toEqual([{ token: "foreign" }]);
    expect(onReceiveConfiguration).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog", { name: "确认接收数据" })).toBeNull();
    expect(bridge.argsOf("team_receive_confirm")).toEqual([]);
  });

  it("discards an unconfirmed token when the screen goes away, and a cancelled file dialog shows nothing", async () => {
    const { view } = renderCenter();
    await loaded();
    bridge.handle("team_receive_preview", () => null);
    fireEvent.click(button("接收数据"));
    await loaded();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();

    bridge.handle("team_receive_preview", () => preview({ token: "kept" }));
    fireEvent.click(button("接收数据"));
    await screen.findByRole("dialog", { name: "确认接收数据" });
    view.unmount();
    expect(bridge.argsOf("team_preview_discard")).toEqual([{ token: "kept" }]);
  });

  it("runs one operation at a time and holds the dialogs open while it runs", async () => {
    const { onBusy } = renderCenter();
    await loaded();
    bridge.handle("team_receive_preview", () => preview());
    fireEvent.click(button("接收数据"));
    const dialog = await screen.findByRole("dialog", { name: "确认接收数据" });
    bridge.hold("team_receive_confirm");
    fireEvent.click(within(dialog).getByRole("button", { name: "确认接收" }));
    await waitFor(() => expect(bridge.held("team_receive_confirm")).toHaveLength(1));
    expect(onBusy).toHaveBeenLastCalledWith(true);
    expect(screen.getByText("正在处理，请稍候…")).toBeTruthy();
    for (const name of ["接收数据", "刷新", "团队设置"]) expect(button(name).disabled).toBe(true);
    fireEvent.click(button("刷新"));
    expect(bridge.names.filter((name) => name === "team_state")).toHaveLength(1);
    await act(async () =>
      bridge
        .held("team_receive_confirm")[0]
        .resolve({ packageId: "p", itemCount: 3, newItemCount: 2, duplicateItemCount: 1 }),
    );
    await waitFor(() => expect(onBusy).toHaveBeenLastCalledWith(false));
  });

  it("asks a workstation without an operator to start the setup", async () => {
    renderCenter(summary({ origin: { ...ORIGIN, operatorId: "", operatorName: "未指定员工", employeeNo: "" } }));
    await screen.findByText("首次使用？先选择打单员工");
    fireEvent.click(button("开始设置"));
    const dialog = screen.getByRole("dialog", { name: "团队设置" });
    expect(within(dialog).getByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" })).toBeTruthy();
  });

  it("keeps the settings dialog open while its panel saves, and reloads the state after the save", async () => {
    const { onBusy } = renderCenter(summary({ team: { teamId: "team", teamName: "杭州团队", operators: [] } }));
    await loaded();
    fireEvent.click(button("团队设置"));
    const dialog = screen.getByRole("dialog", { name: "团队设置" });
    fireEvent.click(within(dialog).getByRole("button", { name: "新团队：首次设置" }));
    bridge.hold("team_identity_save");
    fireEvent.click(within(dialog).getByRole("button", { name: "保存名称" }));
    await waitFor(() => expect(bridge.held("team_identity_save")).toHaveLength(1));
    expect(onBusy).toHaveBeenLastCalledWith(true);
    expect(button("刷新").disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    expect(screen.getByRole("dialog", { name: "团队设置" })).toBeTruthy();

    await act(async () => bridge.held("team_identity_save")[0].resolve(summary()));
    await within(dialog).findByText("名称已保存。");
    expect(onBusy).toHaveBeenLastCalledWith(false);
    expect(bridge.names.filter((name) => name === "team_state")).toHaveLength(2);
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    expect(screen.queryByRole("dialog", { name: "团队设置" })).toBeNull();
  });
});
