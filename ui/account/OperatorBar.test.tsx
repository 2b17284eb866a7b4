import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TeamIdentityState, TeamOrigin } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { OperatorBar } from "./OperatorBar";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

const origin = (operatorId = ""): TeamOrigin => ({
  teamId: "t1",
  teamName: "果园团队",
  workstationId: "w1",
  workstationName: "前台电脑",
  operatorId,
  operatorName: operatorId ? "王强" : "未指定员工",
  employeeNo: "",
});
const operators = [
  { operatorId: "op-1", operatorName: "李娜", employeeNo: "A001" },
  { operatorId: "op-2", operatorName: "王强", employeeNo: "A002" },
];
const state = (list = operators, selected = ""): TeamIdentityState => ({
  origin: origin(selected),
  team: { teamId: "t1", teamName: "果园团队", operators: list },
});

function renderBar(initial: TeamOrigin | null) {
  const props = { onOrigin: vi.fn(), setTeamBusy: vi.fn(), onOpenTeamSettings: vi.fn() };
  const view = render(<OperatorBar origin={initial} disabled={false} {...props} />);
  return { ...props, view };
}

describe("OperatorBar", () => {
  it("reads 读取中 before the origin arrives and offers the first-use button to a team without operators", async () => {
    bridge.handle("team_identity_state", () => state([]));
    renderBar(null);
    expect(screen.getByText("本机：读取中")).toBeTruthy();
    expect((screen.getByRole("combobox", { name: "当前打单员工" }) as HTMLSelectElement).disabled).toBe(true);
    await screen.findByRole("button", { name: "首次使用 / 接收团队配置" });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["请选择员工"]);
  });

  it("ignores a second choice while a switch runs and hands the new origin to the root", async () => {
    bridge.handle("team_identity_state", () => state());
    bridge.hold("team_operator_select");
    const { onOrigin, setTeamBusy } = renderBar(origin());
    const select = (await screen.findByRole("option", { name: "王强（A002）" })).parentElement as HTMLSelectElement;
    await waitFor(() => expect(select.disabled).toBe(false));
    expect(screen.getByRole("button", { name: "团队设置" })).toBeTruthy();
    fireEvent.change(select, { target: { value: "op-2" } });
    fireEvent.change(select, { target: { value: "op-1" } });
    await screen.findByText("正在切换…");
    expect(bridge.held("team_operator_select").map((call) => call.args)).toEqual([{ operatorId: "op-2" }]);
    await act(async () => bridge.held("team_operator_select")[0].resolve(state(operators, "op-2")));
    expect(onOrigin).toHaveBeenCalledWith(origin("op-2"));
    expect(setTeamBusy.mock.calls).toEqual([[true], [false]]);
    await screen.findByText("选择即保存，只影响之后的打单");
  });

  it("shows a failed switch as an alert that leads to the team settings", async () => {
    bridge.handle("team_identity_state", () => state());
    bridge.fail("team_operator_select", new Error("该员工已不在团队配置中，请刷新员工列表"));
    const { onOpenTeamSettings } = renderBar(origin());
    const select = (await screen.findByRole("option", { name: "李娜（A001）" })).parentElement as HTMLSelectElement;
    await waitFor(() => expect(select.disabled).toBe(false));
    fireEvent.change(select, { target: { value: "op-1" } });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("该员工已不在团队配置中，请刷新员工列表");
    fireEvent.click(screen.getByRole("button", { name: "查看团队设置" }));
    expect(onOpenTeamSettings).toHaveBeenCalled();
  });
});
