// The dashboard page's state and the operations its menus and canvas run: each one command (or a
// few) and one line for the page's feedback. Widget changes show before their command answers;
// global filters are saved 600 ms after the last change, and that save runs first before a reset,
// a tidy and a switch of dashboards.
import { errorText } from "../lib/errors";
import { newId } from "../lib/ids";
import type { Dashboard, GlobalFilters, Widget } from "./dashboardModel";
import { DASHBOARD_TEMPLATES, findTemplate, templatePayload, type DashboardTemplate } from "./dashboardTemplates";
import * as commands from "./financeCommands";
import type { FinanceCatalogue } from "./financeTypes";

export const FILTER_SAVE_DELAY_MS = 600;
export const LOADING_TEXT = "正在读取经营驾驶舱…";

export interface DashboardState {
  dashboards: Dashboard[];
  catalogue: FinanceCatalogue | null;
  selectedId: string;
  loading: boolean;
  editing: boolean;
  // The widget whose editor is open.
  editorWidgetId: string | null;
}

export interface SessionOptions {
  onMessage: (text: string) => void;
  confirm: (text: string) => Promise<boolean>;
  now?: () => number;
}

type Place = Pick<Widget, "x" | "y" | "w" | "h">;

function blankInput(name: string, globalFiltersJson = "", themeJson = "") {
  return { id: "", name, isDefault: false, sortOrder: 0, globalFiltersJson, themeJson };
}

export class DashboardSession {
  private state: DashboardState = {
    dashboards: [],
    catalogue: null,
    selectedId: "",
    loading: false,
    editing: false,
    editorWidgetId: null,
  };
  private listeners = new Set<() => void>();
  private pendingFilters: { dashboardId: string; filters: GlobalFilters; timer: ReturnType<typeof setTimeout> } | null =
    null;
  private readonly now: () => number;

  constructor(private readonly options: SessionOptions) {
    this.now = options.now ?? Date.now;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): DashboardState => this.state;

  selected(): Dashboard | undefined {
    return this.state.dashboards.find((dashboard) => dashboard.id === this.state.selectedId);
  }

  private set(change: Partial<DashboardState>) {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  private message(text: string) {
    this.options.onMessage(text);
  }

  private replaceDashboard(id: string, change: (dashboard: Dashboard) => Dashboard) {
    this.set({
      dashboards: this.state.dashboards.map((dashboard) => (dashboard.id === id ? change(dashboard) : dashboard)),
    });
  }

  private replaceWidgets(dashboardId: string, change: (widgets: Widget[]) => Widget[]) {
    this.replaceDashboard(dashboardId, (dashboard) => ({ ...dashboard, widgets: change(dashboard.widgets) }));
  }

  // Reads the list (installing the built-in dashboards into an empty database) and selects
  // `keep` when it is still there, else the default, else the first.
  async load(keep?: string): Promise<void> {
    this.set({ loading: true });
    this.message(LOADING_TEXT);
    try {
      let list = await commands.listDashboards();
      if (list.dashboards.length === 0) {
        await commands.initializeTemplates(DASHBOARD_TEMPLATES.map((template) => templatePayload(template, true)));
        list = await commands.listDashboards();
      }
      const { dashboards, catalogue } = list;
      const chosen =
        dashboards.find((dashboard) => dashboard.id === keep) ??
        dashboards.find((dashboard) => dashboard.isDefault) ??
        dashboards[0];
      this.set({ dashboards, catalogue, selectedId: chosen?.id ?? "", loading: false });
      this.message("");
    } catch (error) {
      this.set({ loading: false });
      this.message(`读取仪表盘失败：${errorText(error)}`);
    }
  }

  private async create(input: ReturnType<typeof blankInput>, template: DashboardTemplate | null) {
    try {
      const created = await commands.createDashboard(input, template ? templatePayload(template) : null);
      this.set({ dashboards: created.dashboards, selectedId: created.id, editing: false, editorWidgetId: null });
      this.message("已新建仪表盘。");
    } catch (error) {
      this.message(`新建仪表盘失败：${errorText(error)}`);
    }
  }

  createBlank(): Promise<void> {
    return this.create(blankInput("新建仪表盘"), null);
  }

  createFromTemplate(templateId: string): Promise<void> {
    const template = findTemplate(templateId);
    if (!template) return Promise.resolve();
    const theme = { templateId: template.id, templateVersion: template.templateVersion };
    return this.create(
      blankInput(template.name, JSON.stringify(template.globalFilters), JSON.stringify(theme)),
      template,
    );
  }

  async rename(dashboardId: string, name: string): Promise<void> {
    const dashboard = this.state.dashboards.find((candidate) => candidate.id === dashboardId);
    const trimmed = name.trim();
    if (!dashboard || trimmed === "" || trimmed === dashboard.name) return;
    try {
      await commands.saveDashboard({ ...commands.dashboardInput(dashboard), name: trimmed });
      this.replaceDashboard(dashboardId, (current) => ({ ...current, name: trimmed }));
      this.message("仪表盘已重命名。");
    } catch (error) {
      this.message(`重命名失败：${errorText(error)}`);
    }
  }

  async duplicate(dashboardId: string): Promise<void> {
    const dashboard = this.state.dashboards.find((candidate) => candidate.id === dashboardId);
    if (!dashboard) return;
    try {
      const copy = await commands.duplicateDashboard(dashboardId, `${dashboard.name} 副本`);
      this.set({ dashboards: copy.dashboards, selectedId: copy.id });
      this.message("已复制仪表盘。");
    } catch (error) {
      this.message(`复制失败：${errorText(error)}`);
    }
  }

  async setDefault(dashboardId: string): Promise<void> {
    const dashboard = this.state.dashboards.find((candidate) => candidate.id === dashboardId);
    if (!dashboard) return;
    try {
      await commands.saveDashboard({ ...commands.dashboardInput(dashboard), isDefault: true });
      this.set({
        dashboards: this.state.dashboards.map((current) => ({ ...current, isDefault: current.id === dashboardId })),
      });
      this.message("已设为默认仪表盘。");
    } catch (error) {
      this.message(`设置默认失败：${errorText(error)}`);
    }
  }

  // The selected dashboard's widgets re-laid by the canvas's tidy rule.
  async tidy(relaid: readonly Widget[]): Promise<void> {
    const dashboard = this.selected();
    if (!dashboard) return;
    const before = new Map(dashboard.widgets.map((widget) => [widget.id, widget]));
    const changed = relaid.some((widget) => {
      const old = before.get(widget.id);
      return !old || old.x !== widget.x || old.y !== widget.y || old.w !== widget.w;
    });
    if (!changed) {
      this.message("当前布局已经占满 12 列，无需整理。");
      return;
    }
    const question =
      "将把当前组件按 12 列重新排满宽度。只调整位置与宽度，不会删除组件，也不会改动指标 / 维度 / 筛选 / 查询配置。是否继续？";
    if (!(await this.options.confirm(question))) return;
    await this.flushFilterSave();
    this.replaceWidgets(dashboard.id, () => [...relaid]);
    try {
      await commands.saveLayout(dashboard.id, relaid);
      this.message("已整理布局：组件按 12 列重新排满宽度，组件内容与查询配置未改动。");
    } catch (error) {
      this.message(`布局整理失败：${errorText(error)}`);
      await this.reload();
    }
  }

  templateOf(dashboard: Dashboard): DashboardTemplate {
    return findTemplate(dashboard.theme.templateId) ?? DASHBOARD_TEMPLATES[0];
  }

  async resetToTemplate(): Promise<void> {
    const dashboard = this.selected();
    if (!dashboard) return;
    const template = this.templateOf(dashboard);
    const question = `确定用「${template.name}」模板恢复「${dashboard.name}」吗？当前组件会被替换，请确认已不需要当前布局。`;
    if (!(await this.options.confirm(question))) return;
    await this.flushFilterSave();
    try {
      await commands.resetDashboard(dashboard.id, templatePayload(template));
      this.message(`已恢复「${template.name}」默认模板。`);
    } catch (error) {
      this.message(`恢复模板失败：${errorText(error)}`);
    }
    await this.reload(dashboard.id);
  }

  async remove(dashboardId: string): Promise<void> {
    const dashboard = this.state.dashboards.find((candidate) => candidate.id === dashboardId);
    if (!dashboard) return;
    if (!(await this.options.confirm(`确定删除「${dashboard.name}」吗？删除后不可恢复，其组件也会一并删除。`))) return;
    this.dropFilterSave();
    try {
      await commands.deleteDashboard(dashboardId);
      this.message("仪表盘已删除。");
    } catch (error) {
      this.message(`删除失败：${errorText(error)}`);
    }
    await this.reload("");
  }

  // The list read again without the loading line; `keep` names the dashboard to stay on ("" for
  // the first).
  private async reload(keep = this.state.selectedId): Promise<void> {
    try {
      const { dashboards, catalogue } = await commands.listDashboards();
      const chosen = dashboards.find((dashboard) => dashboard.id === keep) ?? dashboards[0];
      this.set({ dashboards, catalogue, selectedId: chosen?.id ?? "" });
    } catch (error) {
      this.message(`读取仪表盘失败：${errorText(error)}`);
    }
  }

  changeFilters(filters: GlobalFilters): void {
    const dashboard = this.selected();
    if (!dashboard) return;
    this.replaceDashboard(dashboard.id, (current) => ({ ...current, globalFilters: filters }));
    if (this.pendingFilters) clearTimeout(this.pendingFilters.timer);
    const timer = setTimeout(() => void this.flushFilterSave(), FILTER_SAVE_DELAY_MS);
    this.pendingFilters = { dashboardId: dashboard.id, filters, timer };
  }

  async flushFilterSave(): Promise<void> {
    const pending = this.pendingFilters;
    if (!pending) return;
    clearTimeout(pending.timer);
    this.pendingFilters = null;
    try {
      await commands.saveDashboardFilters(pending.dashboardId, pending.filters);
    } catch (error) {
      this.message(`筛选保存失败：${errorText(error)}`);
    }
  }

  private dropFilterSave(): void {
    if (this.pendingFilters) clearTimeout(this.pendingFilters.timer);
    this.pendingFilters = null;
  }

  async select(dashboardId: string): Promise<void> {
    await this.flushFilterSave();
    this.set({ selectedId: dashboardId, editing: false, editorWidgetId: null });
  }

  setEditing(editing: boolean): void {
    this.set({ editing, editorWidgetId: editing ? this.state.editorWidgetId : null });
  }

  openEditor(widgetId: string | null): void {
    this.set({ editorWidgetId: widgetId });
  }

  private async persistWidget(widget: Widget, failure: string, reloadOnFailure = false): Promise<void> {
    try {
      await commands.saveWidget(widget);
    } catch (error) {
      this.message(`${failure}${errorText(error)}`);
      if (reloadOnFailure) await this.reload();
    }
  }

  // A new widget of a type at the place and with the configuration the canvas chose.
  addWidget(type: string, title: string, place: Place, config: Widget["config"]): Promise<void> {
    const dashboard = this.selected();
    if (!dashboard) return Promise.resolve();
    const now = this.now();
    const widget: Widget = {
      id: newId(),
      dashboardId: dashboard.id,
      type,
      title,
      ...place,
      config: structuredClone(config),
      sortOrder: dashboard.widgets.length,
      createdAtMs: now,
      updatedAtMs: now,
    };
    this.replaceWidgets(dashboard.id, (widgets) => [...widgets, widget]);
    this.set({ editing: true, editorWidgetId: widget.id });
    return this.persistWidget(widget, "组件保存失败：");
  }

  saveWidgetEdit(widgetId: string, title: string, config: Widget["config"]): Promise<void> {
    const dashboard = this.selected();
    const widget = dashboard?.widgets.find((candidate) => candidate.id === widgetId);
    if (!dashboard || !widget) return Promise.resolve();
    const edited = { ...widget, title, config: structuredClone(config), updatedAtMs: this.now() };
    this.replaceWidgets(dashboard.id, (widgets) =>
      widgets.map((current) => (current.id === widgetId ? edited : current)),
    );
    return this.persistWidget(edited, "组件保存失败：");
  }

  // A copy at x 0 and the row `y` that the canvas's placement rule gives for its size.
  copyWidget(widgetId: string, y: number): Promise<void> {
    const dashboard = this.selected();
    const widget = dashboard?.widgets.find((candidate) => candidate.id === widgetId);
    if (!dashboard || !widget) return Promise.resolve();
    const now = this.now();
    const copy: Widget = {
      ...widget,
      id: newId(),
      title: `${widget.title} 副本`,
      x: 0,
      y,
      config: structuredClone(widget.config),
      sortOrder: dashboard.widgets.length,
      createdAtMs: now,
      updatedAtMs: now,
    };
    this.replaceWidgets(dashboard.id, (widgets) => [...widgets, copy]);
    return this.persistWidget(copy, "组件复制保存失败：", true);
  }

  async deleteWidget(widgetId: string): Promise<void> {
    const dashboard = this.selected();
    const widget = dashboard?.widgets.find((candidate) => candidate.id === widgetId);
    if (!dashboard || !widget) return;
    if (!(await this.options.confirm(`确定删除组件「${widget.title}」吗？`))) return;
    this.replaceWidgets(dashboard.id, (widgets) => widgets.filter((current) => current.id !== widgetId));
    try {
      await commands.deleteWidget(widgetId);
    } catch (error) {
      this.message(`组件删除失败：${errorText(error)}`);
      await this.reload();
    }
  }

  // A drag or resize that ended with a valid layout.
  async moveWidgets(layout: ReadonlyArray<Pick<Widget, "id" | "x" | "y" | "w" | "h">>): Promise<void> {
    const dashboard = this.selected();
    if (!dashboard) return;
    const places = new Map(layout.map((item) => [item.id, item]));
    const widgets = dashboard.widgets.map((widget) => {
      const place = places.get(widget.id);
      return place ? { ...widget, x: place.x, y: place.y, w: place.w, h: place.h } : widget;
    });
    this.replaceWidgets(dashboard.id, () => widgets);
    try {
      await commands.saveLayout(dashboard.id, widgets);
    } catch (error) {
      this.message(`布局保存失败：${errorText(error)}`);
    }
  }

  // The tab closes: a filter save still waiting is not sent.
  close(): void {
    this.dropFilterSave();
  }
}
