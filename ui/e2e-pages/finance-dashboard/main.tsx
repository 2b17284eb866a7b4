// A page for the browser tests of the finance widgets until the finance page hosts them: the
// dashboards read (and, in an empty database, installed) through the dashboard model, the selected
// one's widgets queried in one batch and drawn by their cards on a plain 12-column grid.
// `window.financeTemplateSpecs()` gives the query of every widget of the built-in templates.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { buildSpec, type Dashboard } from "../../finance/dashboardModel";
import { DASHBOARD_TEMPLATES, hasNewTemplateVersion, NEW_VERSION_HINT } from "../../finance/dashboardTemplates";
import { DashboardSession } from "../../finance/dashboardSession";
import { queryWidgets } from "../../finance/financeCommands";
import type { FinanceCatalogue, QueryEntry } from "../../finance/financeTypes";
import { WidgetCard } from "../../finance/WidgetCard";
import "../../lib/controls.css";
import "./page.css";

declare global {
  interface Window {
    financeTemplateSpecs?: () => unknown[];
  }
}

const ROW_HEIGHT = 30;

function DashboardGrid({ dashboard, catalogue }: { dashboard: Dashboard; catalogue: FinanceCatalogue | null }) {
  const [entries, setEntries] = useState<Map<string, QueryEntry> | null>(null);
  const [failure, setFailure] = useState("");
  useEffect(() => {
    let current = true;
    const queried = dashboard.widgets.flatMap((widget) => {
      const spec = buildSpec(widget, dashboard.globalFilters, catalogue);
      return spec ? [{ id: widget.id, spec }] : [];
    });
    setEntries(null);
    queryWidgets(queried.map((item) => item.spec)).then(
      (answers) => current && setEntries(new Map(queried.map((item, index) => [item.id, answers[index]]))),
      (error: unknown) => current && setFailure(String(error)),
    );
    return () => {
      current = false;
    };
  }, [dashboard, catalogue]);
  const rows = Math.max(0, ...dashboard.widgets.map((widget) => widget.y + widget.h));
  return (
    <div className="dashboard-grid" style={{ gridTemplateRows: `repeat(${rows}, ${ROW_HEIGHT}px)` }}>
      {dashboard.widgets.map((widget) => {
        const entry = entries?.get(widget.id);
        return (
          <div
            key={widget.id}
            className="dashboard-cell"
            style={{ gridColumn: `${widget.x + 1} / span ${widget.w}`, gridRow: `${widget.y + 1} / span ${widget.h}` }}
          >
            <WidgetCard
              widget={widget}
              editing={false}
              catalogue={catalogue}
              result={entry?.ok ? entry.result : null}
              error={failure || (entry && !entry.ok ? entry.error : null)}
              loading={entries === null && !failure}
            />
          </div>
        );
      })}
    </div>
  );
}

function Page() {
  const [message, setMessage] = useState("");
  const session = useMemo(() => new DashboardSession({ onMessage: setMessage, confirm: async () => true }), []);
  const state = useSyncExternalStore(session.subscribe, session.snapshot);
  useEffect(() => {
    void session.load();
    return () => session.close();
  }, [session]);
  useEffect(() => {
    window.financeTemplateSpecs = () =>
      DASHBOARD_TEMPLATES.flatMap((template) =>
        template.widgets.flatMap((widget) => buildSpec(widget, template.globalFilters, state.catalogue) ?? []),
      );
  }, [state.catalogue]);
  const selected = state.dashboards.find((dashboard) => dashboard.id === state.selectedId);
  return (
    <main className="finance-dashboard-page">
      <nav>
        {state.dashboards.map((dashboard) => (
          <button
            key={dashboard.id}
            type="button"
            aria-pressed={dashboard.id === state.selectedId}
            onClick={() => void session.select(dashboard.id)}
          >
            {dashboard.name}
          </button>
        ))}
      </nav>
      <p className="page-message" role="status">
        {message || (selected && hasNewTemplateVersion(selected.theme) ? NEW_VERSION_HINT : "")}
      </p>
      {selected && <DashboardGrid dashboard={selected} catalogue={state.catalogue} />}
    </main>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
