import { fireEvent, render, screen } from "@testing-library/react";
import { AppShell, type AppShellProps } from "./AppShell";

const branding = { name: "砚舟·寄单匣", slogan: "本地优先桌面工具", logo: "" };
const signedOut = { registered: false, controlCenterReachable: false };

function shell(overrides: Partial<AppShellProps> = {}) {
  const props: AppShellProps = {
    page: "parser",
    onPageChange: vi.fn(),
    account: signedOut,
    branding,
    onOpenAccount: vi.fn(),
    ownKeyBalance: null,
    aiUsage: {},
    onOpenAiUsage: vi.fn(),
    children: <p>page body</p>,
    ...overrides,
  };
  return { props, view: render(<AppShell {...props} />) };
}

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("AppShell navigation", () => {
  it("lists the seven pages in order and marks the current one", () => {
    const { props } = shell({ page: "warehouse" });
    const entries = [...document.querySelectorAll(".sidebar-nav button")];
    expect(entries.map((b) => b.textContent)).toEqual([
      "地址处理", "订单中心", "客户管理", "仓库管理", "财务中心", "电子面单", "设置",
    ]);
    expect(entries.filter((b) => b.classList.contains("active")).map((b) => b.textContent)).toEqual(["仓库管理"]);
    fireEvent.click(screen.getByRole("button", { name: "财务中心" }));
    expect(props.onPageChange).toHaveBeenCalledWith("finance");
  });

  it.each([
    ["parser", "page-content parser-page-content"],
    ["data-center", "page-content data-center-page-content"],
    ["settings", "page-content"],
  ])("gives the %s page the content box %s", (page, cls) => {
    shell({ page });
    expect(screen.getByText("page body").parentElement!.className).toBe(cls);
  });

  it("names the pages in tooltips only while the sidebar hides their labels", () => {
    const titles = () => [...document.querySelectorAll(".sidebar-nav button")].map((b) => b.getAttribute("title"));
    shell();
    expect(titles().every((title) => title === null)).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "折叠侧栏" }));
    expect(titles()).toEqual(["地址处理", "订单中心", "客户管理", "仓库管理", "财务中心", "电子面单", "设置"]);
  });

  it("shows the version line", () => {
    shell();
    expect(screen.getByLabelText("当前版本 0.30.1").textContent).toBe("v0.30.1");
  });
});

describe("AppShell collapse flag", () => {
  it.each([
    ["true", true],
    ['"true"', false],
    ["1", false],
    ["false", false],
    ["{bad", false],
    [null, false],
  ])("stored %s starts collapsed = %s", (stored, collapsed) => {
    if (stored !== null) localStorage.setItem("velto_sidebar_collapsed_v1", stored);
    shell();
    expect(document.querySelector(".app-shell")!.classList.contains("sidebar-collapsed")).toBe(collapsed);
  });

  it("flips and stores the flag; toggling twice returns to expanded and stores false", () => {
    shell();
    const toggle = screen.getByRole("button", { name: "折叠侧栏" });
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(toggle);
    expect(localStorage.getItem("velto_sidebar_collapsed_v1")).toBe("true");
    const expand = screen.getByRole("button", { name: "展开侧栏" });
    expect(expand.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(expand);
    expect(localStorage.getItem("velto_sidebar_collapsed_v1")).toBe("false");
    expect(document.querySelector(".app-shell")!.className).toBe("app-shell");
  });

  it("still flips when the flag cannot be stored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    shell();
    fireEvent.click(screen.getByRole("button", { name: "折叠侧栏" }));
    expect(document.querySelector(".app-shell")!.classList.contains("sidebar-collapsed")).toBe(true);
  });
});

describe("AppShell account card", () => {
  it.each([
    ["signed out", signedOut, "登录 / 注册", "登录 / 注册", "用"],
    ["signed in without a name", { registered: true, name: "", controlCenterReachable: true }, "账号设置", "已登录", "用"],
    ["signed in with a name", { registered: true, name: "𠀋王五", controlCenterReachable: false }, "𠀋王五", "𠀋王五", "𠀋"],
  ])("%s", (_name, account, tooltip, line, avatar) => {
    const { props } = shell({ account });
    const card = screen.getByRole("button", { name: "账号设置" });
    expect(card.getAttribute("title")).toBe(tooltip);
    expect(card.querySelector(".account-name")!.textContent).toBe(line);
    expect(card.querySelector(".avatar")!.textContent).toBe(avatar);
    expect(card.querySelector(".sync-dot")!.classList.contains("online")).toBe(account.controlCenterReachable);
    fireEvent.click(card);
    expect(props.onOpenAccount).toHaveBeenCalled();
  });

  it("shows the avatar image when there is one", () => {
    shell({ account: { registered: true, name: "王五", avatar: "data:image/png;base64,AA", controlCenterReachable: true } });
    expect(screen.getByAltText("账号头像").getAttribute("src")).toBe("data:image/png;base64,AA");
  });
});

describe("AppShell AI usage card", () => {
  it.each([
    ["no balance read", null, {}, "余额未读取", "0 tokens"],
    ["no CNY entry", { balanceInfos: [{ currency: "USD", totalBalance: "3" }] }, { totalTokens: 1234567 }, "余额未读取", "1,234,567 tokens"],
    ["a zero CNY amount", { balanceInfos: [{ currency: "CNY", totalBalance: "0" }] }, { totalTokens: 5 }, "¥0", "5 tokens"],
    ["an empty amount", { balanceInfos: [{ currency: "CNY", totalBalance: "" }] }, {}, "余额未读取", "0 tokens"],
  ])("expanded, %s", (_name, ownKeyBalance, aiUsage, balance, tokens) => {
    const { props } = shell({ ownKeyBalance, aiUsage });
    const card = screen.getByTitle("查看 DeepSeek API 余额与 Token 用量");
    expect(card.querySelector(".ai-usage-balance")!.textContent).toBe(balance);
    expect(card.querySelector(".ai-usage-tokens")!.textContent).toBe(tokens);
    fireEvent.click(card);
    expect(props.onOpenAiUsage).toHaveBeenCalled();
  });

  it("collapsed, becomes an icon button whose tooltip carries balance and tokens", () => {
    localStorage.setItem("velto_sidebar_collapsed_v1", "true");
    shell({ aiUsage: { totalTokens: 1234567 } });
    const button = screen.getByRole("button", { name: "查看 DeepSeek 余额与 Token 用量" });
    expect(button.className).toBe("ai-usage-mini compact");
    expect(button.getAttribute("title")).toBe("DeepSeek · 余额 未读取 · 1,234,567 tokens（Token 用量）");
  });
});

describe("AppShell brand block", () => {
  it("shows the logo when there is one, else the parcel glyph", () => {
    const { view } = shell();
    expect(screen.queryByAltText("品牌 Logo")).toBeNull();
    expect(document.querySelector(".brand")!.getAttribute("title")).toBe("砚舟·寄单匣");
    view.unmount();
    shell({ branding: { ...branding, logo: "data:image/png;base64,BB" } });
    expect(screen.getByAltText("品牌 Logo")).toBeTruthy();
  });
});
