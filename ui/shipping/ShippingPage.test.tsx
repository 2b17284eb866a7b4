import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { ShippingPage } from "./ShippingPage";
import {
  BALANCE_THRESHOLD_KEY,
  DEFAULT_CP_KEY,
  DEFAULT_PRINTER_KEY,
  DEFAULT_TEMPLATE_KEY,
  OFFICIAL_PAGE_KEY,
} from "./waybillSettings";

const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime();
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

const sender = {
  name: "杭州仓",
  mobile: "13900000000",
  address: { province: "浙江省", city: "杭州市", district: "西湖区", detail: "文三路 1 号" },
};
const yto = { cpCode: "YTO", cpName: "圆通速递", branchName: "西湖网点", usageCount: "120", status: "1", sender };
const zto = { cpCode: "ZTO", cpName: "中通快递", branchName: "文三网点", usageCount: "8", status: "1", sender };
const template = (cpCode: string, url: string) => ({
  cpCode,
  standardWaybillType: "1",
  templateUrl: url,
  templateName: `${cpCode} 标准一联`,
});

interface CacheSeed {
  subscriptions?: object[];
  templates?: object[];
  subscriptionFetchedAtMs?: number | null;
}

let bridge: FakeBridge;
let messages: string[];
let views: string[];

function setup(cache: CacheSeed = {}) {
  bridge = installFakeBridge({
    handlers: {
      cainiao_account_status: () => ({ tokenConfigured: true, printClientDetected: false }),
      shipping_cache_load: () => ({
        subscriptions: cache.subscriptions ?? [],
        templates: cache.templates ?? [],
        subscriptionFetchedAtMs: cache.subscriptionFetchedAtMs ?? null,
        templateFetchedAtMs: null,
      }),
      data_center_fulfillment_counts: () => ({ pending_waybill: 3, exceptions: 1 }),
      shipping_local_today_metrics: ({ dayStartMs }) => ({
        dayStartMs,
        acquired: 4,
        discarded: 0,
        printSucceeded: 3,
        printFailed: 1,
        acquireFailed: 0,
      }),
      shipping_cache_save_subscriptions: () => null,
      shipping_cache_save_templates: () => null,
      cainiao_set_token: () => null,
      cainiao_clear_token: () => null,
      shipping_print_tasks: () => ({ tasks: [], total: 0, firstTaskAtMs: null }),
    },
  });
  messages = [];
  views = [];
  render(
    <ShippingPage
      phone="13800000000"
      onStatus={(text) => messages.push(text)}
      onOpenOrderCenterView={(view) => views.push(view)}
      now={() => NOW}
    />,
  );
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const cachePanel = () => screen.getByRole("region", { name: "本地缓存" });
const loaded = () => waitFor(() => expect(bridge.names).toContain("shipping_cache_load"));

beforeEach(() => window.localStorage.clear());
afterEach(() => bridge.uninstall());

describe("the shipping page's token", () => {
  it("keeps a token of spaces from being saved", async () => {
    setup();
    await loaded();
    fireEvent.change(screen.getByLabelText("商家授权 Token"), { target: { value: "   " } });
    expect(button("配置授权 Token").disabled).toBe(true);
    fireEvent.submit(button("配置授权 Token").closest("form")!);
    expect(messages).toEqual(["请输入商家授权 Token。"]);
    expect(bridge.names).not.toContain("cainiao_set_token");
  });

  it.each([
    ["saving", "cainiao_set_token", "商家授权 Token 已保存在本机系统密钥环；旧订购关系缓存已失效，请重新查询一次。"],
    ["clearing", "cainiao_clear_token", "商家授权 Token 已清除，订购关系缓存已失效。"],
  ])("shows an empty cache after %s the token", async (_case, command, message) => {
    setup({
      subscriptions: [yto, zto],
      templates: [template("YTO", "https://t/yto")],
      subscriptionFetchedAtMs: NOW - HOUR,
    });
    await screen.findByText("已缓存物流公司：2");
    expect(screen.getByRole("region", { name: "已订购物流公司" })).toBeTruthy();
    if (command === "cainiao_set_token") {
      fireEvent.change(screen.getByLabelText("商家授权 Token"), { target: { value: "  merchant-1  " } });
      fireEvent.click(button("配置授权 Token"));
    } else fireEvent.click(button("清除"));
    await waitFor(() => expect(messages).toContain(message));
    if (command === "cainiao_set_token") expect(bridge.argsOf(command)).toEqual([{ token: "merchant-1" }]);
    const panel = within(cachePanel());
    expect(panel.getByText("已缓存物流公司：0")).toBeTruthy();
    expect(panel.getByText("已缓存标准模板：0")).toBeTruthy();
    expect(panel.getByText(/尚未同步/)).toBeTruthy();
    expect(screen.queryByRole("region", { name: "已订购物流公司" })).toBeNull();
    expect((screen.getByLabelText("商家授权 Token") as HTMLInputElement).value).toBe("");
  });
});

describe("the shipping page's subscription queries", () => {
  it("selects, stores and refreshes the templates of the one subscription found", async () => {
    setup();
    bridge.handle("cainiao_query_subscriptions", () => ({
      subscriptions: [yto],
      upstream_candidate_count: 1,
      cp_codes: ["YTO"],
      request_id: "req-1",
    }));
    bridge.handle("cainiao_standard_templates", () => ({
      templates: [template("YTO", "https://t/yto")],
      request_id: "req-2",
    }));
    await loaded();
    fireEvent.click(button("测试连接 · 查询订购关系"));
    await screen.findByText("查询成功（查询全部）（上游候选 1 条），发现 1 个电子面单账户：圆通速递");
    await screen.findByText("标准模板已刷新：圆通速递 · 共 1 个模板");
    expect(window.localStorage.getItem(DEFAULT_CP_KEY)).toBe("YTO");
    expect(bridge.argsOf("cainiao_standard_templates")).toEqual([
      { phone: "13800000000", cpCode: "YTO", standardWaybillType: "" },
    ]);
    expect(bridge.argsOf("shipping_cache_save_subscriptions")).toHaveLength(1);
    expect(JSON.parse(window.localStorage.getItem(DEFAULT_TEMPLATE_KEY)!)).toEqual({
      cpCode: "YTO",
      standardWaybillType: "1",
      templateUrl: "https://t/yto",
    });
    const card = screen.getByRole("article", { name: "圆通速递" });
    expect(within(card).getByText("默认")).toBeTruthy();
    expect(within(cachePanel()).getByText("已缓存物流公司：1")).toBeTruthy();
    expect(within(cachePanel()).getByText(`上次同步订购关系：2026-06-15 12:00`)).toBeTruthy();
  });

  it("leaves the list and the cache as they were after a query for one courier", async () => {
    setup({ subscriptions: [yto, zto], subscriptionFetchedAtMs: NOW - DAY });
    bridge.handle("cainiao_query_subscriptions", () => ({ subscriptions: [zto], cp_codes: ["ZTO"] }));
    await screen.findByText("已缓存物流公司：2");
    fireEvent.click(screen.getByLabelText("详细诊断"));
    fireEvent.change(screen.getByLabelText("CP Code"), { target: { value: "zto" } });
    expect((screen.getByLabelText("CP Code") as HTMLInputElement).value).toBe("ZTO");
    fireEvent.click(button("查询指定 CP"));
    await screen.findByText("查询成功（指定 CP：ZTO），发现 1 个电子面单账户：中通快递");
    expect(bridge.argsOf("cainiao_query_subscriptions")).toEqual([{ phone: "13800000000", cpCode: "ZTO" }]);
    expect(screen.getAllByRole("article").map((card) => card.getAttribute("aria-label"))).toEqual([
      "圆通速递",
      "中通快递",
    ]);
    expect(within(cachePanel()).getByText("已缓存物流公司：2")).toBeTruthy();
    expect(bridge.names).not.toContain("shipping_cache_save_subscriptions");
    expect(bridge.names).not.toContain("cainiao_standard_templates");
    expect(window.localStorage.getItem(DEFAULT_CP_KEY)).toBeNull();
  });

  it("reports an empty answer with its scope and hint, and a failure as such", async () => {
    setup();
    bridge.handle("cainiao_query_subscriptions", () => ({
      subscriptions: [],
      authorization_hint: true,
      hint_message: "请重新授权",
      empty_reason: "",
    }));
    await loaded();
    fireEvent.click(button("测试连接 · 查询订购关系"));
    const alert = await screen.findByText(/^未查询到可用电子面单订购关系。（查询全部）/);
    expect(alert.textContent).toBe("未查询到可用电子面单订购关系。（查询全部）\n请重新授权");
    expect(screen.getByRole("region", { name: "三方授权可能需要重新做一次" }).textContent).toContain("请重新授权");
    bridge.fail("cainiao_query_subscriptions", "unauthorized");
    fireEvent.click(button("测试连接 · 查询订购关系"));
    await screen.findByText("查询失败：unauthorized");
  });
});

describe("the shipping page's templates", () => {
  it.each([
    ["no longer returned", "https://t/yto-new", true],
    ["still returned", "https://t/yto-old", false],
  ])("keeps or removes the default template when it is %s", async (_case, url, removed) => {
    window.localStorage.setItem(DEFAULT_CP_KEY, "YTO");
    window.localStorage.setItem(
      DEFAULT_TEMPLATE_KEY,
      JSON.stringify({ cpCode: "YTO", standardWaybillType: "1", templateUrl: "https://t/yto-old" }),
    );
    setup({ subscriptions: [yto, zto] });
    bridge.handle("cainiao_standard_templates", () => ({ templates: [template("YTO", url)] }));
    await screen.findByText("已缓存物流公司：2");
    fireEvent.click(button("刷新标准模板"));
    await screen.findByText("标准模板已刷新：圆通速递 · 共 1 个模板");
    const notice = "原默认模板已失效（菜鸟已不再返回该模板），请重新选择默认模板。";
    expect(messages.includes(notice)).toBe(removed);
    expect(window.localStorage.getItem(DEFAULT_TEMPLATE_KEY) === null).toBe(removed);
    expect(screen.getByText(/^默认模板：/).textContent).toBe(
      removed ? "默认模板：尚未设置" : "默认模板：圆通速递标准模板（快递标准面单（两联））",
    );
  });

  it("asks for a courier before refreshing and names an empty answer", async () => {
    setup({ subscriptions: [yto, zto] });
    bridge.handle("cainiao_standard_templates", () => ({ templates: [] }));
    await screen.findByText("已缓存物流公司：2");
    expect(button("刷新标准模板").disabled).toBe(true);
    fireEvent.click(
      within(screen.getByRole("article", { name: "中通快递" })).getByRole("button", { name: "设为默认" }),
    );
    expect(window.localStorage.getItem(DEFAULT_CP_KEY)).toBe("ZTO");
    fireEvent.click(button("刷新标准模板"));
    await screen.findByText(
      "未获取到 中通快递 的可用标准模板。请确认该物流公司已开通电子面单，并已解析到正确的 cpCode。",
    );
  });
});

describe("the shipping page's figures", () => {
  it.each([
    [6 * DAY + 23 * HOUR, null],
    [7 * DAY, "缓存已超过 7 天，可能已经过期。是否刷新由你决定，系统不会自动刷新。"],
  ])("shows the staleness note for a cache fetched %d ms ago only from 7 days", async (age, note) => {
    setup({ subscriptions: [yto], subscriptionFetchedAtMs: NOW - age });
    await screen.findByText("已缓存物流公司：1");
    if (note) expect(within(cachePanel()).getByText(note)).toBeTruthy();
    else expect(within(cachePanel()).queryByText(/缓存已超过/)).toBeNull();
  });

  it.each([
    ["20", true],
    ["21", false],
  ])("warns of a balance of %s at a threshold of 20: %s", async (usageCount, warned) => {
    window.localStorage.setItem(BALANCE_THRESHOLD_KEY, "20");
    setup({ subscriptions: [{ ...yto, usageCount }] });
    await screen.findByText(`${usageCount} 张`, { selector: "strong" });
    const warning = screen.queryByText(`圆通速递 电子面单余额仅剩 ${usageCount} 张，请及时充值。`);
    expect(warning !== null).toBe(warned);
  });

  it("shows the order counts and opens the order center on their views", async () => {
    setup();
    fireEvent.click(await screen.findByRole("button", { name: "待处理订单：3 · 去订单中心" }));
    fireEvent.click(button("异常订单：1 · 去订单中心"));
    expect(views).toEqual(["pending_waybill", "exceptions"]);
    expect(screen.getByText("打印失败 1").className).toBe("shipping-warning-text");
    expect(screen.getByText("取号失败 0").className).toBe("");
  });

  it("reloads the counts when an order changed", async () => {
    setup();
    await screen.findByRole("button", { name: "待处理订单：3 · 去订单中心" });
    bridge.handle("data_center_fulfillment_counts", () => ({ pending_waybill: 2, exceptions: 0 }));
    act(() => {
      window.dispatchEvent(
        new CustomEvent("shipping-order-updated", { detail: { recordId: "r1", type: "printed", timestamp: 1 } }),
      );
    });
    await screen.findByRole("button", { name: "待处理订单：2 · 去订单中心" });
  });
});

describe("the shipping page's component check", () => {
  const detected = (printers: object[], defaultPrinter = "") => {
    bridge.handle("cainiao_print_detect", () => ({ connected: true }));
    bridge.handle("cainiao_print_get_printers", () => ({ printers, defaultPrinter }));
    bridge.handle("cainiao_print_get_status", () => ({ agentVersion: "6.2.1" }));
  };

  it("keeps the printer choice when the component lists no printers", async () => {
    window.localStorage.setItem(DEFAULT_PRINTER_KEY, "旧打印机");
    setup();
    detected([]);
    await loaded();
    fireEvent.click(button("检测打印组件 / 打印机"));
    await screen.findByText("云打印组件已连接，但未读取到打印机。请确认打印机已开机并已安装驱动。");
    expect((screen.getByLabelText("打印机") as HTMLSelectElement).value).toBe("旧打印机");
    expect(window.localStorage.getItem(DEFAULT_PRINTER_KEY)).toBe("旧打印机");
  });

  it.each([
    ["the stored printer when listed", "乙", "乙"],
    ["the component's default otherwise", "丙", "甲"],
  ])("chooses %s", async (_case, stored, chosen) => {
    window.localStorage.setItem(DEFAULT_PRINTER_KEY, stored);
    setup();
    detected([{ name: "乙" }, { name: "甲" }], "甲");
    await loaded();
    fireEvent.click(button("检测打印组件 / 打印机"));
    await screen.findByText("已连接菜鸟云打印组件，读取到 2 台打印机：乙、甲");
    expect((screen.getByLabelText("打印机") as HTMLSelectElement).value).toBe(chosen);
    expect(window.localStorage.getItem(DEFAULT_PRINTER_KEY)).toBe(chosen);
  });

  it("names a component that does not answer", async () => {
    setup();
    bridge.handle("cainiao_print_detect", () => ({ connected: false }));
    await loaded();
    fireEvent.click(button("检测打印组件 / 打印机"));
    await screen.findByText(
      "未检测到菜鸟云打印组件。请先按下方入口安装并启动菜鸟云打印组件（打印首张面单前必须启动）。",
    );
    expect(bridge.names).not.toContain("cainiao_print_get_printers");
  });
});

describe("the shipping page's official page", () => {
  it("opens the default address outside the application", async () => {
    setup();
    const opened: unknown[] = [];
    bridge.handleShell("opener.open_url", (args) => opened.push(args.url));
    await loaded();
    fireEvent.click(button("打开菜鸟官方下载页"));
    await waitFor(() => expect(opened).toEqual(["https://page.cainiao.com/waybill/cloud_printing/home.html"]));
  });

  it("shows no button to an address that is not https", async () => {
    window.localStorage.setItem(OFFICIAL_PAGE_KEY, "javascript:alert(1)");
    setup();
    await loaded();
    expect(screen.queryByRole("button", { name: "打开菜鸟官方下载页" })).toBeNull();
    expect(screen.getByText("未设置菜鸟官方页面地址，请在菜鸟物流云平台官网查找云打印组件。")).toBeTruthy();
  });
});

describe("the shipping page's template preview", () => {
  const printed = {
    id: "r1",
    trackingNumber: "YT1",
    waybillStatus: "printed",
    waybillCpCode: "YTO",
    waybillTemplateUrl: "https://t/yto",
    printedAtMs: NOW - HOUR,
    waybillPrintData: JSON.stringify({
      templateURL: "https://t/yto",
      data: { waybillCode: "YT1", recipient: {}, sender: {} },
    }),
  };

  async function openDesign() {
    window.localStorage.setItem(DEFAULT_PRINTER_KEY, "甲");
    setup({ subscriptions: [yto], templates: [template("YTO", "https://t/yto")] });
    bridge.handle("print_templates_list", () => ({ templates: [] }));
    await screen.findByText("已缓存标准模板：1");
    fireEvent.click(screen.getByRole("tab", { name: "面单设计" }));
    return within(screen.getByRole("listitem", { name: "YTO 标准一联" }));
  }

  it("says so when no order was printed with the template", async () => {
    const row = await openDesign();
    bridge.handle("data_center_recent_for_template", () => null);
    fireEvent.click(row.getByRole("button", { name: "PDF 预览" }));
    await waitFor(() => expect(messages).toEqual(["该模板下暂无已取号订单可用于 PDF 预览。"]));
    expect(bridge.argsOf("data_center_recent_for_template")).toEqual([{ templateUrl: "https://t/yto" }]);
  });

  it("previews the newest order of the template and prints it again with its number", async () => {
    const row = await openDesign();
    bridge.handle("data_center_recent_for_template", () => printed);
    bridge.hold("cainiao_print_preview_documents");
    bridge.handle("data_center_append_waybill_event", () => null);
    bridge.handle("data_center_set_waybill_state", () => null);
    bridge.handle("data_center_selected", () => [printed]);
    bridge.handle("cainiao_print_documents", () => ({ taskID: "task-2", status: "success" }));
    bridge.handle("cainiao_print_get_task_status", () => ({
      printStatus: [{ taskID: "task-2", detailStatus: [{ documentID: "YT1", status: "success" }] }],
    }));
    fireEvent.click(row.getByRole("button", { name: "PDF 预览" }));
    const dialog = within(await screen.findByRole("dialog", { name: "圆通速递 · YT1" }));
    expect(dialog.getByText("YTO 标准一联")).toBeTruthy();
    expect(dialog.getByText("甲")).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: "打印" }));
    await waitFor(() => expect(messages).toEqual(["打印完成：成功 1 · 失败 0 · 未确认 0"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.argsOf("data_center_selected")).toEqual([{ ids: ["r1"] }]);
    expect(bridge.argsOf("cainiao_print_documents")).toEqual([
      expect.objectContaining({ printer: "甲", documents: [expect.objectContaining({ documentID: "YT1" })] }),
    ]);
  });
});
