import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs, TeamIdentityState, TeamOperator } from "../lib/commands";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { TeamSettingsDialog } from "./TeamSettingsDialog";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

const TEAM_ID = "2b1f0c9e-5d7a-4c3b-9e8f-0a1b2c3d4e5f";
const SAME_NAME = "已有同名员工，请优先选择现有员工；确为另一人时，请展开员工号填写不同编号。";

// The back end's identity as the two commands keep it: a save replaces the names and the staff
// list and selects the given operator.
function teamBackend(operators: TeamOperator[] = [], selected = "") {
  const state: TeamIdentityState = {
    team: { teamId: TEAM_ID, teamName: "我的团队", operators },
    origin: {
      teamId: TEAM_ID,
      teamName: "我的团队",
      workstationId: "1a2b3c4d-0000-4000-8000-000000000000",
      workstationName: "电脑-1a2b3c4d",
      operatorId: "",
      operatorName: "未指定员工",
      employeeNo: "",
    },
  };
  const save = (args: CommandArgs<"team_identity_save">) => {
    const chosen = args.operators.find((operator) => operator.operatorId === args.operatorId);
    state.team = { ...state.team, teamName: args.teamName, operators: args.operators };
    state.origin = {
      ...state.origin,
      teamName: args.teamName,
      workstationName: args.workstationName,
      operatorId: chosen?.operatorId ?? "",
      operatorName: chosen?.operatorName ?? "未指定员工",
      employeeNo: chosen?.employeeNo ?? "",
    };
  };
  if (selected) save({ ...state.team, workstationName: "电脑-1a2b3c4d", operatorId: selected, operators });
  bridge.handle("team_identity_state", () => structuredClone(state));
  bridge.handle("team_identity_save", (args) => {
    save(args);
    return { ...structuredClone(state), items: [], logs: [] };
  });
  return state;
}

const operators = [
  { operatorId: `["${TEAM_ID}","A001"]`, operatorName: "李娜", employeeNo: "A001" },
  { operatorId: `["${TEAM_ID}","A002"]`, operatorName: "王强", employeeNo: "A002" },
];

function renderDialog() {
  const props = { onOrigin: vi.fn(), onBusy: vi.fn() };
  const view = render(<TeamSettingsDialog {...props} />);
  return { ...props, view };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const message = () => screen.getByRole("status");

describe("TeamSettingsDialog", () => {
  it("shows the onboarding only while the team has no operators, and adds the first one as the current operator", async () => {
    const state = teamBackend();
    const { onOrigin } = renderDialog();
    expect(screen.getByText("正在读取团队设置…")).toBeTruthy();
    await screen.findByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" });
    expect(screen.queryByRole("heading", { name: "团队与本机名称" })).toBeNull();
    expect(onOrigin).toHaveBeenLastCalledWith(expect.objectContaining({ operatorId: "", operatorName: "未指定员工" }));

    fireEvent.click(screen.getByRole("button", { name: "新团队：首次设置" }));
    expect(field("团队名称").value).toBe("我的团队");
    expect(field("本机名称").value).toBe("电脑-1a2b3c4d");
    const add = screen.getByRole("button", { name: "新增并设为当前员工" }) as HTMLButtonElement;
    type("新增员工姓名", "   ");
    expect(add.disabled).toBe(true);
    type("团队名称", "杭州果园");
    type("新增员工姓名", " 王小明 ");
    fireEvent.click(add);

    await screen.findByText("已新增并切换为 王小明，可以回到地址处理开始打单。");
    const [saved] = bridge.argsOf("team_identity_save");
    const employeeNo = state.team.operators[0].employeeNo;
    expect(employeeNo).toMatch(/^E-[0-9a-f]{8}$/);
    expect(saved).toEqual({
      teamName: "杭州果园",
      workstationName: "电脑-1a2b3c4d",
      operatorId: `["${TEAM_ID}","${employeeNo}"]`,
      operators: [{ operatorId: `["${TEAM_ID}","${employeeNo}"]`, operatorName: "王小明", employeeNo }],
    });
    // The reload hands the new origin to the root at once and leaves the onboarding behind.
    expect(onOrigin).toHaveBeenLastCalledWith(
      expect.objectContaining({ operatorName: "王小明", teamName: "杭州果园" }),
    );
    expect(screen.queryByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" })).toBeNull();
    expect(screen.getByText(`已有员工：王小明（${employeeNo}）。回到打单页可直接切换。`)).toBeTruthy();
    expect(field("新增员工姓名").value).toBe("");

    // The same employee number a second time is refused and saves nothing.
    type("新增员工姓名", "赵六");
    type("指定员工号", ` ${employeeNo}`);
    fireEvent.click(add);
    await waitFor(() => expect(message().textContent).toBe("员工号已存在，请选择现有员工。"));
    expect(bridge.argsOf("team_identity_save")).toHaveLength(1);
    expect(field("新增员工姓名").value).toBe("赵六");
  });

  it("refuses a name already on the staff list until a different employee number is typed", async () => {
    teamBackend(operators, operators[0].operatorId);
    renderDialog();
    await screen.findByText("已有员工：李娜（A001）、王强（A002）。回到打单页可直接切换。");
    expect(screen.queryByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" })).toBeNull();
    type("新增员工姓名", "王强");
    fireEvent.click(screen.getByRole("button", { name: "新增并设为当前员工" }));
    await waitFor(() => expect(message().textContent).toBe(SAME_NAME));
    expect(bridge.argsOf("team_identity_save")).toEqual([]);

    type("指定员工号", " A003 ");
    fireEvent.click(screen.getByRole("button", { name: "新增并设为当前员工" }));
    await screen.findByText("已新增并切换为 王强，可以回到地址处理开始打单。");
    expect(bridge.argsOf("team_identity_save")[0]).toMatchObject({
      operatorId: `["${TEAM_ID}","A003"]`,
      operators: [...operators, { operatorId: `["${TEAM_ID}","A003"]`, operatorName: "王强", employeeNo: "A003" }],
    });
  });

  it("disables every control while an operation runs and starts no second one", async () => {
    teamBackend(operators, operators[1].operatorId);
    const { onBusy } = renderDialog();
    await screen.findByRole("heading", { name: "团队与本机名称" });
    bridge.hold("team_identity_save");
    type("本机名称", "仓库电脑");
    const saveNames = screen.getByRole("button", { name: "保存名称" });
    fireEvent.click(saveNames);
    fireEvent.click(saveNames);
    const panel = screen.getByRole("heading", { name: "团队与本机名称" }).closest(".team-settings") as HTMLElement;
    const controls = [...panel.querySelectorAll("button, input")] as Array<HTMLButtonElement | HTMLInputElement>;
    expect(controls.length).toBeGreaterThan(6);
    expect(
      controls.filter((control) => !control.disabled).map((control) => control.textContent || control.name),
    ).toEqual([]);
    expect(bridge.held("team_identity_save")).toHaveLength(1);
    expect(onBusy.mock.calls).toEqual([[true]]);

    // Saving names keeps the staff list and this workstation's operator.
    expect(bridge.held("team_identity_save")[0].args).toEqual({
      teamName: "我的团队",
      workstationName: "仓库电脑",
      operatorId: operators[1].operatorId,
      operators,
    });
    await act(async () => bridge.held("team_identity_save")[0].resolve({}));
    await screen.findByText("名称已保存。");
    expect(onBusy.mock.calls).toEqual([[true], [false]]);
    expect((within(panel).getByRole("button", { name: "保存名称" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("keeps the configuration exchange disabled with a note and calls none of its commands", async () => {
    teamBackend();
    renderDialog();
    await screen.findByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" });
    for (const name of ["已有团队：接收配置", "导出配置", "导入配置"]) {
      const button = screen.getByRole("button", { name }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      fireEvent.click(button);
    }
    expect(screen.getAllByText("接收与导出团队配置暂未开放，当前版本请在本机新增员工。").length).toBeGreaterThan(0);
    expect(screen.queryByRole("heading", { name: "团队与本机名称" })).toBeNull();
    expect(bridge.names).toEqual(["team_identity_state"]);
  });

  it("shows a refused save's text unchanged, keeps what was typed and keeps the names saved before", async () => {
    const state = teamBackend(operators);
    renderDialog();
    await screen.findByRole("heading", { name: "团队与本机名称" });
    type("团队名称", "   ");
    bridge.fail("team_identity_save", new Error("请填写团队与电脑名称（不超过 200 字节）"));
    fireEvent.click(screen.getByRole("button", { name: "保存名称" }));
    await waitFor(() => expect(message().textContent).toBe("请填写团队与电脑名称（不超过 200 字节）"));
    expect(field("团队名称").value).toBe("   ");
    expect(state.team.teamName).toBe("我的团队");
  });

  it("shows the load error in place of the panel", async () => {
    bridge.fail("team_identity_state", new Error("团队配置损坏"));
    teamBackend();
    renderDialog();
    expect((await screen.findByRole("alert")).textContent).toBe("团队配置损坏");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("lowers the busy flag when closed during an operation and shows nothing of the late result", async () => {
    teamBackend(operators);
    const { onBusy, view } = renderDialog();
    await screen.findByRole("heading", { name: "团队与本机名称" });
    bridge.hold("team_identity_save");
    fireEvent.click(screen.getByRole("button", { name: "保存名称" }));
    view.unmount();
    await act(async () => bridge.held("team_identity_save")[0].resolve({}));
    expect(onBusy.mock.calls).toEqual([[true], [false]]);
    expect(screen.queryByText("名称已保存。")).toBeNull();
  });
});
