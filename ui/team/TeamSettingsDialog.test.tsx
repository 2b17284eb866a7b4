import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs, TeamConfigReview, TeamIdentityState, TeamOperator } from "../lib/commands";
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

const LOCAL = {
  senders: [{ id: "s1", name: "张三" }],
  rules: [{ id: "r1", name: "苹果" }],
  exportProfile: { presetId: "standard", templateName: "标准快递", fields: [] },
};

function renderDialog() {
  const props = {
    onOrigin: vi.fn(),
    onBusy: vi.fn(),
    preferences: vi.fn(() => structuredClone(LOCAL)),
    applyPreferences: vi.fn(async (_preferences: object) => undefined),
  };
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

// A colleague's package of another team: one customer and one SKU differ, an operator and a
// customer are new, a rule is the same.
function reviewOf(overrides: Partial<TeamConfigReview> = {}): TeamConfigReview {
  return {
    token: "tok-1",
    fileName: "杭州团队.velto-config",
    added: 2,
    unchanged: 1,
    conflicts: 2,
    teamChanged: true,
    currentTeamName: "我的团队",
    incomingTeamName: "杭州团队",
    changes: [
      { key: "operator:o9", label: "员工：赵六（E9）", kind: "new", fields: [] },
      {
        key: "sender:s1",
        label: "客户：张三",
        kind: "conflict",
        fields: [
          { name: "detailAddress", current: "文三路1号", incoming: "文三路2号" },
          { name: "phone", current: "138", incoming: "139" },
          { name: "township", current: "西溪街道", incoming: "转塘街道" },
        ],
      },
      { key: "rule:r1", label: "匹配规则：苹果", kind: "same", fields: [] },
      {
        key: "sku:sku-1",
        label: "商品：苹果 / 5斤（A01）",
        kind: "conflict",
        fields: [
          { name: "costPriceCents", current: 1200, incoming: 1250 },
          { name: "enabled", current: true, incoming: false },
        ],
      },
      { key: "sender:s2", label: "客户：李四", kind: "new", fields: [] },
    ],
    ...overrides,
  };
}

const confirmation = {
  preferences: { senders: [{ id: "s2" }], rules: [], exportProfile: { presetId: "standard" } },
  added: 2,
  updated: 1,
  unchanged: 1,
  kept: 1,
  teamChanged: true,
};

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const checkbox = (name: RegExp) => screen.getByRole("checkbox", { name }) as HTMLInputElement;

// Opens the review from the onboarding, or with "导入配置" once the team has operators.
async function openReview(review = reviewOf(), via = "已有团队：接收配置") {
  bridge.handle("team_config_preview", () => structuredClone(review));
  bridge.handle("team_preview_discard", () => null);
  const rendered = renderDialog();
  fireEvent.click(await screen.findByRole("button", { name: via }));
  await screen.findByRole("heading", { name: "确认接收团队配置" });
  return rendered;
}

describe("TeamSettingsDialog receiving a configuration", () => {
  it("reviews another team's package: consent first, each ticked difference counted, then applies and reloads", async () => {
    teamBackend();
    const order: string[] = [];
    const { preferences, applyPreferences, onOrigin } = await openReview();
    expect(bridge.argsOf("team_config_preview")).toEqual([{ local: LOCAL }]);
    expect(screen.getByText("杭州团队.velto-config")).toBeTruthy();
    expect(screen.getByText("新增 2 项 · 相同 1 项自动跳过 · 2 项有差异")).toBeTruthy();
    expect(
      screen.getByText("文件来自“杭州团队”，本机当前是“我的团队”。加入后保留旧业务、电脑身份和当前员工。"),
    ).toBeTruthy();

    // The conflicts in the package's order, each with its table; the same rule is not listed.
    const blocks = [...document.querySelectorAll(".team-review-conflict")].map((block) =>
      [...block.querySelectorAll("label, tr")].map((row) =>
        [...row.childNodes].map((cell) => cell.textContent).join("|"),
      ),
    );
    expect(blocks).toEqual([
      ["|客户：张三 · 保留本机内容", "差异|本机|文件", "电话|138|139", "详细地址|西溪街道文三路1号|转塘街道文三路2号"],
      ["|商品：苹果 / 5斤（A01） · 保留本机内容", "差异|本机|文件", "成本价|¥12.00|¥12.50", "启用状态|启用|停用"],
    ]);
    expect(screen.queryByText(/匹配规则：苹果/)).toBeNull();
    fireEvent.click(screen.getByText("查看将新增的 2 项"));
    expect([...document.querySelectorAll(".team-review-added li")].map((item) => item.textContent)).toEqual([
      "员工：赵六（E9）",
      "客户：李四",
    ]);

    // Nothing selected: the button counts 0 and stays disabled until the consent is ticked.
    expect(button("确认接收（更新 0 项）").disabled).toBe(true);
    fireEvent.click(checkbox(/客户：张三/));
    expect(button("确认接收（更新 1 项）").disabled).toBe(true);
    expect(checkbox(/客户：张三/).labels?.[0].textContent).toBe("客户：张三 · 采用文件内容");
    fireEvent.click(checkbox(/商品：苹果/));
    expect(button("确认接收（更新 2 项）").disabled).toBe(true);
    fireEvent.click(checkbox(/商品：苹果/));
    fireEvent.click(checkbox(/我确认加入“杭州团队”/));
    const confirm = button("确认接收（更新 1 项）");
    expect(confirm.disabled).toBe(false);

    bridge.handle("team_config_confirm", () => {
      order.push("confirm");
      return structuredClone(confirmation);
    });
    applyPreferences.mockImplementation(async () => void order.push("apply"));
    onOrigin.mockImplementation(() => void order.push("reload"));
    preferences.mockClear();
    fireEvent.click(confirm);
    await screen.findByText("配置已接收：新增 2 项，更新 1 项，相同 1 项跳过，保留本机 1 项。");
    expect(bridge.argsOf("team_config_confirm")).toEqual([
      { token: "tok-1", local: LOCAL, selected: ["sender:s1"], allowTeamChange: true },
    ]);
    expect(preferences).toHaveBeenCalledTimes(1);
    expect(applyPreferences).toHaveBeenCalledWith(confirmation.preferences);
    expect(order).toEqual(["confirm", "apply", "reload"]);
    expect(screen.queryByRole("heading", { name: "确认接收团队配置" })).toBeNull();
    // The token went to the confirmation: nothing is discarded.
    expect(bridge.names).not.toContain("team_preview_discard");
  });

  it("keeps the confirm button enabled without consent for a package of the same team", async () => {
    teamBackend();
    await openReview(reviewOf({ teamChanged: false, added: 0, changes: reviewOf().changes.slice(1, 4) }));
    expect(screen.queryByText(/文件来自/)).toBeNull();
    expect(screen.queryByRole("checkbox", { name: /我确认加入/ })).toBeNull();
    expect(screen.queryByText(/查看将新增的/)).toBeNull();
    expect(button("确认接收（更新 0 项）").disabled).toBe(false);
  });

  it("cancels a review by discarding its token without waiting, and leaves the names hidden", async () => {
    teamBackend();
    await openReview();
    bridge.hold("team_preview_discard");
    fireEvent.click(button("取消"));
    expect(message().textContent).toBe("已取消，配置未改动。");
    expect(bridge.held("team_preview_discard").map((call) => call.args)).toEqual([{ token: "tok-1" }]);
    expect(screen.queryByRole("heading", { name: "确认接收团队配置" })).toBeNull();
    expect(screen.getByRole("heading", { name: "先告诉软件，谁在这台电脑上打单" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "团队与本机名称" })).toBeNull();
  });

  it("keeps the panel as it was when the open dialog is cancelled", async () => {
    teamBackend();
    bridge.handle("team_config_preview", () => null);
    renderDialog();
    fireEvent.click(await screen.findByRole("button", { name: "已有团队：接收配置" }));
    await waitFor(() => expect(button("已有团队：接收配置").disabled).toBe(false));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("heading", { name: "确认接收团队配置" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "团队与本机名称" })).toBeNull();
  });

  it("discards the token when the dialog closes on a review, or when a preview answers after it closed", async () => {
    teamBackend();
    const { view } = await openReview();
    view.unmount();
    expect(bridge.argsOf("team_preview_discard")).toEqual([{ token: "tok-1" }]);

    bridge.hold("team_config_preview");
    const late = renderDialog();
    fireEvent.click(await screen.findByRole("button", { name: "已有团队：接收配置" }));
    late.view.unmount();
    await act(async () => bridge.held("team_config_preview")[0].resolve(reviewOf({ token: "tok-late" })));
    expect(bridge.argsOf("team_preview_discard")).toEqual([{ token: "tok-1" }, { token: "tok-late" }]);
    expect(late.onBusy.mock.calls).toEqual([[true], [false]]);
  });

  it("still stores the merged preferences when the dialog closes during the confirmation", async () => {
    teamBackend(operators);
    const { applyPreferences, onBusy, view } = await openReview(reviewOf({ teamChanged: false }), "导入配置");
    bridge.hold("team_config_confirm");
    fireEvent.click(button("确认接收（更新 0 项）"));
    view.unmount();
    await act(async () => bridge.held("team_config_confirm")[0].resolve(structuredClone(confirmation)));
    expect(applyPreferences).toHaveBeenCalledWith(confirmation.preferences);
    expect(onBusy.mock.calls).toEqual([[true], [false], [true], [false]]);
    expect(bridge.names).not.toContain("team_preview_discard");
  });

  it("shows a failed confirmation's text with no review left, and applies nothing", async () => {
    teamBackend(operators);
    const { applyPreferences, view } = await openReview(reviewOf({ teamChanged: false }), "导入配置");
    bridge.fail("team_config_confirm", new Error("预览已过期，请重新选择文件"));
    fireEvent.click(button("确认接收（更新 0 项）"));
    await waitFor(() => expect(message().textContent).toBe("预览已过期，请重新选择文件"));
    expect(screen.queryByRole("heading", { name: "确认接收团队配置" })).toBeNull();
    expect(screen.getByRole("heading", { name: "团队与本机名称" })).toBeTruthy();
    expect(applyPreferences).not.toHaveBeenCalled();
    view.unmount();
    expect(bridge.names).not.toContain("team_preview_discard");
  });

  it("shows why merged preferences were refused after the confirmation", async () => {
    teamBackend(operators);
    bridge.handle("team_config_confirm", () => structuredClone(confirmation));
    const { applyPreferences } = await openReview(reviewOf({ teamChanged: false }), "导入配置");
    applyPreferences.mockRejectedValueOnce(new Error("每条规则需要 1～6 个条件组"));
    fireEvent.click(button("确认接收（更新 0 项）"));
    await waitFor(() => expect(message().textContent).toBe("每条规则需要 1～6 个条件组"));
  });

  it("exports the current preferences and names the written file, or tells of a cancelled dialog", async () => {
    teamBackend(operators);
    const answers = ["/Users/李娜/Desktop/杭州团队.velto-config", "C:\\团队\\配置.velto-config", null];
    bridge.handle("team_config_export", () => answers.shift() ?? null);
    renderDialog();
    const shown: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      fireEvent.click(await screen.findByRole("button", { name: "导出配置" }));
      await waitFor(() => expect(button("导出配置").disabled).toBe(false));
      shown.push(message().textContent ?? "");
    }
    expect(shown).toEqual(["配置已导出：杭州团队.velto-config", "配置已导出：配置.velto-config", "已取消导出配置。"]);
    expect(bridge.argsOf("team_config_export")[0]).toEqual({ preferences: LOCAL });
  });
});
