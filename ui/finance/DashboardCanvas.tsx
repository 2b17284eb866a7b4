// The dashboard page of the finance centre: the toolbar with its dashboard menu, the global filter
// bar with its value pickers, and the 12-column grid of widget cards. Every change of the
// dashboard, its global filters or its widgets queries all widgets again in one batch.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { MoreHorizontal, Plus } from "lucide-react";
import type { SenderSummary } from "../lib/generalSettings";
import {
  coversWidgets,
  GRID_COLUMNS,
  GRID_MARGIN,
  GRID_ROW_HEIGHT,
  isValidLayout,
  layoutOf,
  placement,
  tidyLayout,
  type LayoutItem,
} from "./canvasRules";
import {
  customDayShown,
  DATE_RANGES,
  defaultGlobalFilters,
  FILTER_SELECTIONS,
  withCustomDay,
  type DateRangeId,
  type GlobalFilters,
  type Widget,
  type WidgetConfig,
} from "./dashboardModel";
import type { DashboardSession } from "./dashboardSession";
import { DASHBOARD_TEMPLATES, hasNewTemplateVersion, NEW_VERSION_HINT } from "./dashboardTemplates";
import { queryWidget, queryWidgets } from "./financeCommands";
import { ValuePicker, type PickerOption } from "./ValuePicker";
import { WidgetCard, type SeeMoreTarget } from "./WidgetCard";
import { WidgetQueries, type QueryStates } from "./widgetQueries";
import { AddWidgetPanel } from "./AddWidgetPanel";
import { defaultConfig } from "./widgetTypes";
import { WidgetEditor } from "./WidgetEditor";
import "./canvas.css";

const GridLayout = lazy(() => import("./gridLayout"));

export interface DashboardCanvasProps {
  session: DashboardSession;
  customers: readonly SenderSummary[];
  onMessage: (text: string) => void;
  onSeeMore: (target: SeeMoreTarget) => void;
}

// Closes a panel on a mouse press outside `ref`.
function usePressOutside(ref: React.RefObject<HTMLElement | null>, open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [ref, open, close]);
}

function dayText(date: Date | undefined): string {
  if (!date) return "";
  const two = (value: number) => String(value).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

function parseDay(text: string): { year: number; month: number; day: number } | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return match ? { year: Number(match[1]), month: Number(match[2]), day: Number(match[3]) } : undefined;
}

// The options of a value picker: the field's values over the whole business history, most
// frequent first.
async function loadOptions(field: string): Promise<PickerOption[]> {
  const result = await queryWidget({
    source: "business",
    dimensions: [field],
    metrics: ["row_count"],
    timeGrain: "none",
    filters: [],
    sort: { field: "row_count", direction: "desc" },
    limit: 500,
  });
  return result.rows.flatMap((row) => {
    const id = String(row.keys?.[0] ?? "");
    if (id === "") return [];
    const label = String(row.labels?.[0] ?? "");
    return [{ id, label: label === "" ? "未指定" : label }];
  });
}

function FilterBar({ filters, onChange }: { filters: GlobalFilters; onChange?: (filters: GlobalFilters) => void }) {
  const change = (next: GlobalFilters) => onChange?.(next);
  return (
    <div className="finance-filter-bar">
      <label className="finance-field">
        <span>日期范围</span>
        <select
          aria-label="日期范围"
          value={filters.dateRange}
          disabled={!onChange}
          onChange={(event) => change({ ...filters, dateRange: event.target.value as DateRangeId })}
        >
          {DATE_RANGES.map((range) => (
            <option key={range.id} value={range.id}>
              {range.label}
            </option>
          ))}
        </select>
      </label>
      {filters.dateRange === "custom" && (
        <span className="finance-custom-days">
          <input
            type="date"
            aria-label="自定义开始日期"
            value={dayText(customDayShown(filters, "from"))}
            onChange={(event) => change(withCustomDay(filters, "from", parseDay(event.target.value)))}
          />
          <span>至</span>
          <input
            type="date"
            aria-label="自定义结束日期"
            value={dayText(customDayShown(filters, "to"))}
            onChange={(event) => change(withCustomDay(filters, "to", parseDay(event.target.value)))}
          />
        </span>
      )}
      {FILTER_SELECTIONS.map((selection) => (
        <ValuePicker
          key={selection.key}
          label={selection.label}
          chosen={filters[selection.key]}
          load={() => loadOptions(selection.dimension)}
          onChange={(values) => change({ ...filters, [selection.key]: values })}
        />
      ))}
    </div>
  );
}

function DashboardMenu({
  session,
  dashboardId,
  onRename,
  onTidy,
}: {
  session: DashboardSession;
  dashboardId: string;
  onRename: () => void;
  onTidy: () => void;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  usePressOutside(box, open, close);
  const entry = (label: string, run: () => void, danger = false, needsDashboard = true) => (
    <button
      type="button"
      role="menuitem"
      className={danger ? "danger" : undefined}
      disabled={needsDashboard && !dashboardId}
      onClick={() => {
        setOpen(false);
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <div className="finance-menu" ref={box}>
      <button
        type="button"
        title="仪表盘管理"
        aria-label="仪表盘管理"
        aria-expanded={open}
        onClick={() => setOpen((current) => !current)}
      >
        <MoreHorizontal size={16} aria-hidden="true" />
      </button>
      {open && (
        <div className="finance-menu-list" role="menu">
          {entry("新建空白仪表盘", () => void session.createBlank(), false, false)}
          {DASHBOARD_TEMPLATES.map((template) => (
            <span key={template.id} className="finance-menu-item">
              {entry(`新建「${template.name}」`, () => void session.createFromTemplate(template.id), false, false)}
            </span>
          ))}
          <hr />
          {entry("重命名", onRename)}
          {entry("复制", () => void session.duplicate(dashboardId))}
          {entry("设为默认", () => void session.setDefault(dashboardId))}
          {entry("整理布局 / 填满宽度", onTidy)}
          {entry("恢复默认模板", () => void session.resetToTemplate())}
          {entry("删除", () => void session.remove(dashboardId), true)}
        </div>
      )}
    </div>
  );
}

function useMeasuredWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setWidth(Math.round(element.getBoundingClientRect().width));
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : undefined;
    observer?.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [ref]);
  return width;
}

export function DashboardCanvas({ session, customers, onSeeMore }: DashboardCanvasProps) {
  const state = useSyncExternalStore(session.subscribe, session.snapshot);
  const dashboard = state.dashboards.find((candidate) => candidate.id === state.selectedId);
  // The editor's copy, shown in place of the widget until it is saved or the editor closes.
  const [preview, setPreview] = useState<{ id: string; title: string; config: WidgetConfig } | null>(null);
  const widgets = useMemo(
    () =>
      (dashboard?.widgets ?? []).map((widget) =>
        preview && widget.id === preview.id ? { ...widget, title: preview.title, config: preview.config } : widget,
      ),
    [dashboard, preview],
  );
  const editing = dashboard?.widgets.find((widget) => widget.id === state.editorWidgetId);
  const closeEditor = useCallback(() => {
    setPreview(null);
    session.openEditor(null);
  }, [session]);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [states, setStates] = useState<QueryStates>(new Map());
  const queries = useMemo(() => new WidgetQueries(queryWidgets, setStates), []);
  useEffect(() => () => queries.stop(), [queries]);

  // What the queries depend on: the filters and each widget's id, type and configuration, not
  // its place on the grid.
  const queryKey = JSON.stringify([
    dashboard?.globalFilters,
    widgets.map((widget) => [widget.id, widget.type, widget.config]),
  ]);
  const latest = useRef({ widgets, dashboard });
  latest.current = { widgets, dashboard };
  useEffect(() => {
    const current = latest.current.dashboard;
    if (!current || !state.catalogue) return;
    void queries.run(latest.current.widgets, current.globalFilters, state.catalogue);
  }, [queryKey, dashboard?.id, state.catalogue, queries]);

  const gridBox = useRef<HTMLDivElement>(null);
  const width = useMeasuredWidth(gridBox);
  const [working, setWorking] = useState<LayoutItem[]>([]);
  const built = useMemo(() => layoutOf(widgets), [widgets]);
  useEffect(() => setWorking(built), [built]);
  const layout = coversWidgets(working, widgets) ? working : built;

  const onLayoutChange = useCallback(
    (reported: LayoutItem[]) => {
      if (isValidLayout(reported, widgets)) setWorking(reported);
    },
    [widgets],
  );
  const onLayoutDone = useCallback(
    (reported: LayoutItem[]) => {
      if (!isValidLayout(reported, widgets)) return;
      void session.moveWidgets(reported.map(({ i, x, y, w, h }) => ({ id: i, x, y, w, h })));
    },
    [session, widgets],
  );

  const tidy = useCallback(() => void session.tidy(tidyLayout(widgets)), [session, widgets]);
  const copy = useCallback(
    (widget: Widget) => void session.copyWidget(widget.id, placement(widgets, widget.w, widget.h).y),
    [session, widgets],
  );

  const name = dashboard?.name ?? "经营驾驶舱";
  return (
    <div className="finance-canvas">
      <div className="finance-toolbar">
        <div className="finance-toolbar-title">
          {renaming !== null && dashboard ? (
            <input
              aria-label="仪表盘名称"
              autoFocus
              value={renaming}
              onChange={(event) => setRenaming(event.target.value)}
              onBlur={() => {
                void session.rename(dashboard.id, renaming);
                setRenaming(null);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter") event.currentTarget.blur();
                if (event.key === "Escape") setRenaming(null);
              }}
            />
          ) : (
            <h3>{name}</h3>
          )}
          {dashboard?.isDefault && <span className="finance-tag">默认</span>}
          {dashboard && hasNewTemplateVersion(dashboard.theme) && (
            <span className="finance-hint">{NEW_VERSION_HINT}</span>
          )}
        </div>
        <div className="finance-toolbar-actions">
          <select
            aria-label="切换仪表盘"
            title="切换仪表盘"
            value={state.selectedId}
            onChange={(event) => void session.select(event.target.value)}
          >
            {state.dashboards.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.isDefault ? `${candidate.name}（默认）` : candidate.name}
              </option>
            ))}
          </select>
          <button type="button" disabled={!dashboard} onClick={() => setAdding(true)}>
            <Plus size={14} aria-hidden="true" /> 添加组件
          </button>
          <button type="button" disabled={!dashboard} onClick={() => session.setEditing(!state.editing)}>
            {state.editing ? "完成" : "编辑"}
          </button>
          <DashboardMenu
            session={session}
            dashboardId={dashboard?.id ?? ""}
            onRename={() => dashboard && setRenaming(dashboard.name)}
            onTidy={tidy}
          />
        </div>
      </div>
      <FilterBar
        key={dashboard?.id ?? ""}
        filters={dashboard?.globalFilters ?? defaultGlobalFilters()}
        onChange={dashboard ? (filters) => session.changeFilters(filters) : undefined}
      />
      <div className="finance-grid-area" ref={gridBox}>
        {dashboard && widgets.length === 0 && (
          <div className="finance-empty">
            <p>这个仪表盘还没有组件</p>
            <p>点击右上角「添加组件」，从分类面板里挑选图表、指标或表格。</p>
          </div>
        )}
        {dashboard && width > 0 && widgets.length > 0 && (
          <Suspense fallback={<p className="finance-widget-message">加载中…</p>}>
            <GridLayout
              key={dashboard.id}
              width={width}
              layout={layout}
              cols={GRID_COLUMNS}
              rowHeight={GRID_ROW_HEIGHT}
              margin={[GRID_MARGIN, GRID_MARGIN]}
              containerPadding={[0, 0]}
              isDraggable={state.editing}
              isResizable={state.editing}
              draggableHandle=".finance-drag-handle"
              resizeHandles={["se"]}
              onLayoutChange={onLayoutChange}
              onDragStop={onLayoutDone}
              onResizeStop={onLayoutDone}
            >
              {widgets.map((widget) => {
                const query = states.get(widget.id);
                return (
                  <div key={widget.id} className="finance-grid-cell">
                    <WidgetCard
                      widget={widget}
                      editing={state.editing}
                      catalogue={state.catalogue}
                      result={query?.result ?? null}
                      error={query?.error ?? null}
                      loading={query?.loading ?? false}
                      onConfigure={() => session.openEditor(widget.id)}
                      onDuplicate={() => copy(widget)}
                      onDelete={() => void session.deleteWidget(widget.id)}
                      onSeeMore={onSeeMore}
                    />
                  </div>
                );
              })}
            </GridLayout>
          </Suspense>
        )}
      </div>
      {editing && (
        <WidgetEditor
          key={editing.id}
          widget={editing}
          catalogue={state.catalogue}
          customers={customers}
          onPreview={(title, config) => setPreview({ id: editing.id, title, config })}
          onClose={closeEditor}
          onSave={(title, config) => {
            void session.saveWidgetEdit(editing.id, title, config);
            closeEditor();
          }}
        />
      )}
      {adding && (
        <AddWidgetPanel
          onClose={() => setAdding(false)}
          onChoose={(type) => {
            setAdding(false);
            const place = placement(widgets, type.w, type.h);
            void session.addWidget(type.type, type.label, place, defaultConfig(type.type));
          }}
        />
      )}
    </div>
  );
}
