import React from "react";
import { fireEvent, render, screen } from "@testing-library/react";
import { SettingsPage, type SettingsPageProps } from "./SettingsPage";
import type { GeneralSettings } from "../../lib/generalSettings";
import { DEFAULT_BRANDING } from "../../branding/branding";
import type { BrandingState } from "../../branding/useBrandingState";
import type { WindowState } from "../../lib/windowState";
import type { Workbench } from "../../workspace/useWorkbench";
import { WindowProviders } from "../WindowProviders";

const general: GeneralSettings = {
  defaultSenderId: "b",
  defaultExportDirectory: "",
  filenamePattern: "{date}",
  revealAfterExport: true,
  autoCompleteRegions: true,
  oneBoxPerRow: true,
  extra: "kept",
};

interface Setup extends Partial<WindowState>, Partial<SettingsPageProps> {
  onBranding?: BrandingState["save"];
}

// The settings page as the window shows it, under the window state it reads.
function page(setup: Setup = {}) {
  const { sectionRequest = null, ai, onRefreshAiGateway, onBranding, ...overrides } = setup;
  const window: WindowState = {
    message: "",
    setMessage: vi.fn(),
    general,
    onGeneral: vi.fn(),
    setGeneral: vi.fn(),
    senders: [
      { id: "a", enabled: true, customerAlias: "甲", name: "张三" },
      { id: "b", enabled: false, customerAlias: "", name: "李四" },
      { id: "c", enabled: false, customerAlias: "", name: "王五" },
    ],
    dataPath: "",
    account: { deviceId: "正在生成…" },
    openAccount: vi.fn(),
    showPage: vi.fn(),
    refreshHistory: vi.fn(),
    teamOrigin: null,
    setTeamOrigin: vi.fn(),
    applyPendingPreferences: vi.fn(async () => undefined),
    applyTeamPreferences: vi.fn(async () => undefined),
    teamPreferences: vi.fn(() => ({ senders: [], rules: [], exportProfile: {} })),
    teamBusy: false,
    exportBusy: false,
    setTeamBusy: vi.fn(),
    openTeamSettings: vi.fn(),
    historyRefresh: 0,
    orderCenterRequest: null,
    openOrderCenterView: vi.fn(),
    teamSettingsRequest: 0,
    openSettingsSection: vi.fn(),
    ...overrides,
  };
  const branding: BrandingState = { active: { ...DEFAULT_BRANDING }, save: onBranding };
  const workbench = { persistence: { autosave: { restoreWorkspaceState: vi.fn() } } } as unknown as Workbench;
  return (
    <WindowProviders window={window} branding={branding} update={null} workbench={workbench}>
      <SettingsPage sectionRequest={sectionRequest} ai={ai} onRefreshAiGateway={onRefreshAiGateway} />
    </WindowProviders>
  );
}

const current = () => document.querySelector(".settings-page-panel:not([hidden])")!.getAttribute("data-section");
const stored = () => localStorage.getItem("velto_settings_section_v1");

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("SettingsPage section choice", () => {
  it.each<[string | null, string]>([
    [null, "general"],
    ['"about"', "about"],
    ["{oops", "general"],
    ["3", "general"],
    ['"nonsense"', "general"],
  ])("stored %s opens %s", (value, want) => {
    if (value !== null) localStorage.setItem("velto_settings_section_v1", value);
    render(page());
    expect(current()).toBe(want);
    expect(document.querySelectorAll(".settings-page-panel")).toHaveLength(8);
  });

  it("stores a clicked section as JSON text and marks it current", () => {
    render(page());
    fireEvent.click(screen.getByRole("button", { name: "本地数据与备份" }));
    expect(current()).toBe("data");
    expect(stored()).toBe('"data"');
    expect(screen.getByRole("button", { name: "本地数据与备份" }).getAttribute("aria-current")).toBe("page");
  });

  it("follows requests: a new token reopens the section, an unknown id is ignored", () => {
    const view = render(page({ sectionRequest: { section: "export", token: 1 } }));
    expect(current()).toBe("export");
    expect(stored()).toBe('"export"');
    fireEvent.click(screen.getByRole("button", { name: "通用" }));
    view.rerender(page({ sectionRequest: { section: "export", token: 1 } }));
    expect(current()).toBe("general");
    view.rerender(page({ sectionRequest: { section: "export", token: 2 } }));
    expect(current()).toBe("export");
    view.rerender(page({ sectionRequest: { section: "bogus", token: 3 } }));
    expect(current()).toBe("export");
  });

  it("shows the section even when it cannot be remembered", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    render(page());
    fireEvent.click(screen.getByRole("button", { name: "关于与更新" }));
    expect(current()).toBe("about");
  });

  it("keeps edits of a hidden section while switching", () => {
    render(page());
    const panels = document.querySelectorAll(".settings-page-panel");
    const general = panels[0];
    fireEvent.click(screen.getByRole("button", { name: "账号" }));
    expect(general.hasAttribute("hidden")).toBe(true);
    expect(document.querySelectorAll(".settings-page-panel")[0]).toBe(general);
  });

  it.each<[string, string | null, string, number]>([
    ["opening on ai in built-in mode", '"ai"', "builtin", 1],
    ["opening on ai in own-key mode", '"ai"', "byok", 0],
    ["opening elsewhere", '"general"', "builtin", 0],
  ])("%s refreshes the gateway %i time(s)", (_name, value, mode, times) => {
    if (value) localStorage.setItem("velto_settings_section_v1", value);
    const onRefreshAiGateway = vi.fn();
    render(page({ ai: { mode }, onRefreshAiGateway }));
    expect(onRefreshAiGateway).toHaveBeenCalledTimes(times);
  });

  it("refreshes the gateway when the mode turns built-in while ai is current", () => {
    localStorage.setItem("velto_settings_section_v1", '"ai"');
    const onRefreshAiGateway = vi.fn();
    const view = render(page({ ai: { mode: "byok" }, onRefreshAiGateway }));
    view.rerender(page({ ai: { mode: "builtin" }, onRefreshAiGateway }));
    expect(onRefreshAiGateway).toHaveBeenCalledTimes(1);
  });
});

describe("SettingsPage message area", () => {
  it.each([
    ["", null],
    ["就绪。规则识别完全离线。", "settings-message"],
    ["本地备份失败：磁盘已满", "settings-message error"],
  ])("%j gives %s", (message, cls) => {
    const view = render(page());
    view.rerender(page({ message }));
    const box = document.querySelector(".settings-message");
    expect(box?.className ?? null).toBe(cls);
    if (cls) expect(box!.textContent).toContain(message);
    if (cls?.includes("error"))
      expect(box!.querySelector(".message-error-icon")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("leaves a notice another page showed when it opened to that page, but not an error", () => {
    const failed = render(page({ message: "本机设置保存失败：quota；本次修改仅在本次运行中有效。" }));
    expect(document.querySelector(".settings-message.error")).toBeTruthy();
    failed.unmount();
    const view = render(page({ message: "已恢复所有字段默认宽度。" }));
    expect(document.querySelector(".settings-message")).toBeNull();
    view.rerender(page({ message: "已取消选择默认导出目录。" }));
    expect(document.querySelector(".settings-message")!.textContent).toBe("已取消选择默认导出目录。");
  });
});

describe("General section", () => {
  it("lists enabled senders plus the disabled default, which stays selected", () => {
    render(page());
    const select = screen.getByLabelText("默认寄件人") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["甲 · 张三", "李四"]);
    expect(select.value).toBe("b");
  });

  it("replaces the whole record, unknown fields included, on each change", () => {
    const onGeneral = vi.fn();
    render(page({ onGeneral }));
    fireEvent.change(screen.getByLabelText("默认寄件人"), { target: { value: "a" } });
    expect(onGeneral).toHaveBeenLastCalledWith({ ...general, defaultSenderId: "a" });
    fireEvent.click(screen.getByRole("switch", { name: "自动补全缺失省市区" }));
    expect(onGeneral).toHaveBeenLastCalledWith({ ...general, autoCompleteRegions: false });
    fireEvent.click(screen.getByRole("button", { name: "客户" }));
    expect(onGeneral).toHaveBeenLastCalledWith({ ...general, filenamePattern: "{date}{customer}" });
  });

  it("appends a token once per click", () => {
    function Harness() {
      const [g, setG] = React.useState(general);
      return page({ general: g, onGeneral: setG });
    }
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "客户" }));
    fireEvent.click(screen.getByRole("button", { name: "客户" }));
    expect((screen.getByLabelText("导出文件命名") as HTMLInputElement).value).toBe("{date}{customer}{customer}");
    expect(screen.getByText("实时示例：20260909A01-张三A01-张三.xlsx")).toBeTruthy();
  });

  it("shows the directory hint and the clear button only while a directory is set", () => {
    const onGeneral = vi.fn();
    const view = render(page({ general: { ...general, defaultExportDirectory: "/home/u/导出" }, onGeneral }));
    expect(screen.getByText(/正式导出的 Excel 会直接写入该目录/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "清除" }));
    expect(onGeneral).toHaveBeenLastCalledWith({ ...general, defaultExportDirectory: "" });
    view.rerender(page({ general, onGeneral }));
    expect(screen.queryByRole("button", { name: "清除" })).toBeNull();
    expect(screen.getByText("未设置时，每次正式导出都会弹出系统保存窗口。")).toBeTruthy();
  });
});

describe("Account section", () => {
  it("shows the signed-in phone and the device id, and opens the account dialog", () => {
    const openAccount = vi.fn();
    localStorage.setItem("velto_settings_section_v1", '"account"');
    const view = render(page({ account: { registered: false, deviceId: "dev-1" }, openAccount }));
    const panel = document.querySelector('.settings-page-panel[data-section="account"]')!;
    expect(panel.textContent).toContain("未登录");
    expect(panel.textContent).toContain("dev-1");
    fireEvent.click(screen.getByRole("button", { name: "账号设置" }));
    expect(openAccount).toHaveBeenCalledTimes(1);

    view.rerender(page({ account: { registered: true, phone: "13800000001", deviceId: "dev-1" }, openAccount }));
    expect(panel.textContent).toContain("13800000001");
  });
});

describe("Branding section", () => {
  it("keeps its working copy across sections but not across a change of phone", () => {
    localStorage.setItem("velto_settings_section_v1", '"branding"');
    const onBranding = vi.fn();
    const signedIn = (phone: string) => page({ account: { registered: true, phone, deviceId: "d" }, onBranding });
    const view = render(signedIn("13800000001"));
    const name = () => screen.getByPlaceholderText<HTMLInputElement>(DEFAULT_BRANDING.name);
    fireEvent.change(name(), { target: { value: "未保存的名字" } });
    fireEvent.click(screen.getByRole("button", { name: "通用" }));
    fireEvent.click(screen.getByRole("button", { name: "名称、Logo 与主题" }));
    expect(name().value).toBe("未保存的名字");

    view.rerender(signedIn("13800000002"));
    expect(name().value).toBe(DEFAULT_BRANDING.name);
    view.rerender(page({ onBranding: undefined }));
    expect(name().disabled).toBe(true);
  });
});
