import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { defaultGlobalFilters } from "./dashboardModel";
import { DashboardSession, FILTER_SAVE_DELAY_MS, LOADING_TEXT } from "./dashboardSession";
import { CATALOGUE } from "./testdata/catalogue";

// Stored records as the back end lists them.
const stored = (id: string, isDefault = false, widgets: object[] = []) => ({
  id,
  name: `看板 ${id}`,
  isDefault,
  sortOrder: 0,
  globalFiltersJson: "{}",
  themeJson: "{}",
  createdAtMs: 1,
  updatedAtMs: 1,
  widgets,
});
const storedWidget = (id: string, x: number, y: number, w: number) => ({
  id,
  dashboardId: "d1",
  type: "text",
  title: `组件 ${id}`,
  x,
  y,
  w,
  h: 3,
  configJson: "{}",
  sortOrder: 0,
});

let bridge: FakeBridge;
let messages: string[];
let confirmed: string[];

function session(answer = true) {
  return new DashboardSession({
    onMessage: (text) => messages.push(text),
    confirm: async (text) => {
      confirmed.push(text);
      return answer;
    },
    now: () => 42,
  });
}

beforeEach(() => {
  messages = [];
  confirmed = [];
  bridge = installFakeBridge();
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe("loading", () => {
  it("installs the five built-in dashboards into an empty database and selects the default", async () => {
    let lists = 0;
    bridge.handle("finance_list_dashboards", () => {
      lists += 1;
      const dashboards = lists === 1 ? [] : [stored("customer"), stored("overview", true)];
      return { dashboards, catalog: CATALOGUE };
    });
    bridge.answer("finance_initialize_templates", { ok: { created: true, dashboards: [] } });
    const page = session();
    await page.load();
    const [install] = bridge.argsOf("finance_initialize_templates") as Array<{
      dashboards: Array<{ id: string; theme: object }>;
    }>;
    expect(install.dashboards.map((payload) => payload.id)).toEqual([
      "overview",
      "customer",
      "product",
      "inventory",
      "statement",
    ]);
    expect(install.dashboards[0].theme).toEqual({ templateId: "overview", templateVersion: 2 });
    expect(page.snapshot()).toMatchObject({ selectedId: "overview", loading: false, catalogue: CATALOGUE });
    expect(messages).toEqual([LOADING_TEXT, ""]);
  });

  it("reports a failed listing with the back end's text", async () => {
    bridge.answer("finance_list_dashboards", { error: "数据库已损坏" });
    const page = session();
    await page.load();
    expect(messages.at(-1)).toBe("读取仪表盘失败：数据库已损坏");
    expect(page.snapshot().loading).toBe(false);
  });
});

describe("global filters", () => {
  async function loaded() {
    bridge.answer("finance_list_dashboards", {
      ok: { dashboards: [stored("d1", true), stored("d2")], catalog: CATALOGUE },
    });
    bridge.answer("finance_save_dashboard_filters", { ok: null });
    const page = session();
    await page.load();
    vi.useFakeTimers();
    return page;
  }

  it("are saved once, 600 ms after the last change, and at once before a switch", async () => {
    const page = await loaded();
    page.changeFilters({ ...defaultGlobalFilters("today"), customers: ["c1"] });
    vi.advanceTimersByTime(FILTER_SAVE_DELAY_MS - 1);
    page.changeFilters({ ...defaultGlobalFilters("last7"), customers: ["c1"] });
    vi.advanceTimersByTime(FILTER_SAVE_DELAY_MS - 1);
    expect(bridge.argsOf("finance_save_dashboard_filters")).toEqual([]);
    expect(page.selected()?.globalFilters.dateRange).toBe("last7");
    vi.advanceTimersByTime(1);
    expect(bridge.argsOf("finance_save_dashboard_filters")).toEqual([
      { dashboardId: "d1", globalFiltersJson: JSON.stringify({ ...defaultGlobalFilters("last7"), customers: ["c1"] }) },
    ]);

    page.changeFilters(defaultGlobalFilters("all"));
    await page.select("d2");
    expect(bridge.argsOf("finance_save_dashboard_filters")).toHaveLength(2);
    expect(page.snapshot().selectedId).toBe("d2");
    vi.advanceTimersByTime(FILTER_SAVE_DELAY_MS);
    expect(bridge.argsOf("finance_save_dashboard_filters")).toHaveLength(2);
  });

  it("waiting are dropped when the tab closes or before a deletion", async () => {
    const page = await loaded();
    bridge.answer("finance_delete_dashboard", { ok: null });
    page.changeFilters(defaultGlobalFilters("today"));
    page.close();
    vi.advanceTimersByTime(FILTER_SAVE_DELAY_MS);
    page.changeFilters(defaultGlobalFilters("yesterday"));
    await page.remove("d1");
    vi.advanceTimersByTime(FILTER_SAVE_DELAY_MS);
    expect(bridge.argsOf("finance_save_dashboard_filters")).toEqual([]);
    expect(confirmed).toEqual(["确定删除「看板 d1」吗？删除后不可恢复，其组件也会一并删除。"]);
    expect(messages.at(-1)).toBe("仪表盘已删除。");
  });
});

describe("operations", () => {
  beforeEach(() => {
    bridge.answer("finance_list_dashboards", {
      ok: {
        dashboards: [
          stored("d1", true, [storedWidget("a", 0, 0, 6), storedWidget("b", 6, 0, 6)]),
          { ...stored("d2"), themeJson: '{"templateId":"customer","templateVersion":1}' },
        ],
        catalog: CATALOGUE,
      },
    });
  });

  it("renames with the trimmed name and sends nothing for an empty or unchanged one", async () => {
    bridge.answer("finance_save_dashboard", { ok: null });
    const page = session();
    await page.load();
    await page.rename("d1", "  ");
    await page.rename("d1", "看板 d1");
    await page.rename("d1", " 月度看板 ");
    expect(bridge.argsOf("finance_save_dashboard")).toEqual([
      {
        input: {
          id: "d1",
          name: "月度看板",
          isDefault: true,
          sortOrder: 0,
          globalFiltersJson: JSON.stringify(defaultGlobalFilters()),
          themeJson: "{}",
        },
      },
    ]);
    expect(page.selected()?.name).toBe("月度看板");
    expect(messages.at(-1)).toBe("仪表盘已重命名。");
  });

  it("creates a blank dashboard, one from a template and a copy, selecting each", async () => {
    let made = 0;
    bridge.handle("finance_create_dashboard", () => ({ id: `n${++made}`, dashboards: [stored("d1", true), stored(`n${made}`)] }));
    bridge.answer("finance_duplicate_dashboard", { ok: { id: "c1", dashboards: [stored("d1", true), stored("c1")] } });
    const page = session();
    await page.load();
    await page.createBlank();
    expect(page.snapshot().selectedId).toBe("n1");
    await page.createFromTemplate("statement");
    await page.duplicate("n2");
    expect(page.snapshot().selectedId).toBe("c1");
    const [blank, fromTemplate] = bridge.argsOf("finance_create_dashboard") as Array<{
      input: Record<string, unknown>;
      template: { name: string; widgets: unknown[] } | null;
    }>;
    expect(blank).toEqual({
      input: { id: "", name: "新建仪表盘", isDefault: false, sortOrder: 0, globalFiltersJson: "", themeJson: "" },
      template: null,
    });
    expect(fromTemplate.input).toEqual({
      id: "",
      name: "对账总览",
      isDefault: false,
      sortOrder: 0,
      globalFiltersJson: JSON.stringify(defaultGlobalFilters("thisMonth")),
      themeJson: '{"templateId":"statement","templateVersion":2}',
    });
    expect(fromTemplate.template?.widgets).toHaveLength(10);
    expect(bridge.argsOf("finance_duplicate_dashboard")).toEqual([{ dashboardId: "n2", name: "看板 n2 副本" }]);
    expect(messages.slice(-3)).toEqual(["已新建仪表盘。", "已新建仪表盘。", "已复制仪表盘。"]);
  });

  it("makes one dashboard the only default", async () => {
    bridge.answer("finance_save_dashboard", { ok: null });
    const page = session();
    await page.load();
    await page.setDefault("d2");
    expect(page.snapshot().dashboards.map((dashboard) => dashboard.isDefault)).toEqual([false, true]);
    expect(messages.at(-1)).toBe("已设为默认仪表盘。");
  });

  it("resets a dashboard from its own template after asking", async () => {
    bridge.answer("finance_reset_dashboard", { ok: null });
    const page = session();
    await page.load();
    await page.select("d2");
    await page.resetToTemplate();
    const [reset] = bridge.argsOf("finance_reset_dashboard") as Array<{
      dashboardId: string;
      template: { name: string; theme: object };
    }>;
    expect(reset.dashboardId).toBe("d2");
    expect(reset.template.theme).toEqual({ templateId: "customer", templateVersion: 2 });
    expect(confirmed).toEqual(["确定用「客户分析」模板恢复「看板 d2」吗？当前组件会被替换，请确认已不需要当前布局。"]);
    expect(messages.at(-1)).toBe("已恢复「客户分析」默认模板。");
    expect(page.snapshot().selectedId).toBe("d2");
  });

  it("sends nothing for a tidy that changes no place, and saves the new layout otherwise", async () => {
    bridge.answer("finance_save_layout", { ok: null });
    const page = session();
    await page.load();
    const widgets = page.selected()!.widgets;
    await page.tidy(widgets.map((widget) => ({ ...widget })));
    expect(messages.at(-1)).toBe("当前布局已经占满 12 列，无需整理。");
    expect(confirmed).toEqual([]);
    await page.tidy([
      { ...widgets[0], w: 12 },
      { ...widgets[1], x: 0, y: 3, w: 12 },
    ]);
    expect(bridge.argsOf("finance_save_layout")).toEqual([
      {
        dashboardId: "d1",
        items: [
          { id: "a", x: 0, y: 0, w: 12, h: 3 },
          { id: "b", x: 0, y: 3, w: 12, h: 3 },
        ],
      },
    ]);
    expect(messages.at(-1)).toBe("已整理布局：组件按 12 列重新排满宽度，组件内容与查询配置未改动。");
  });

  it("shows a new widget at once and reports a failed save with the back end's text", async () => {
    bridge.answer("finance_save_widget", { error: "无法写入驾驶舱组件" });
    const page = session();
    await page.load();
    await page.addWidget(
      "text",
      "文本",
      { x: 0, y: 3, w: 4, h: 3 },
      { ...page.selected()!.widgets[0].config, text: "说明" },
    );
    const added = page.selected()!.widgets[2];
    expect(added).toMatchObject({
      type: "text",
      title: "文本",
      y: 3,
      sortOrder: 2,
      createdAtMs: 42,
      dashboardId: "d1",
    });
    expect(page.snapshot()).toMatchObject({ editing: true, editorWidgetId: added.id });
    const [saved] = bridge.argsOf("finance_save_widget") as Array<{ widget: { configJson: string } }>;
    expect(JSON.parse(saved.widget.configJson).text).toBe("说明");
    expect(messages.at(-1)).toBe("组件保存失败：无法写入驾驶舱组件");
  });

  it("copies a widget with a new id and title, and reads the list again when the copy fails", async () => {
    bridge.answer("finance_save_widget", { error: "无法写入驾驶舱组件" });
    const page = session();
    await page.load();
    const lists = bridge.argsOf("finance_list_dashboards").length;
    await page.copyWidget("a", 6);
    const [copy] = bridge.argsOf("finance_save_widget") as Array<{
      widget: { id: string; title: string; x: number; y: number; sortOrder: number };
    }>;
    expect(copy.widget).toMatchObject({ title: "组件 a 副本", x: 0, y: 6, sortOrder: 2 });
    expect(copy.widget.id).not.toBe("a");
    expect(messages.at(-1)).toBe("组件复制保存失败：无法写入驾驶舱组件");
    expect(bridge.argsOf("finance_list_dashboards")).toHaveLength(lists + 1);
    expect(page.selected()!.widgets).toHaveLength(2);
  });

  it("deletes a widget only after asking", async () => {
    bridge.answer("finance_delete_widget", { ok: null });
    const refusing = session(false);
    await refusing.load();
    await refusing.deleteWidget("a");
    expect(bridge.argsOf("finance_delete_widget")).toEqual([]);
    const page = session();
    await page.load();
    await page.deleteWidget("a");
    expect(bridge.argsOf("finance_delete_widget")).toEqual([{ widgetId: "a" }]);
    expect(page.selected()!.widgets.map((widget) => widget.id)).toEqual(["b"]);
  });
});
