// One status panel of the shipping page: a spinner, a tick or "!" with the text of the last call,
// its summary on demand and, in debug mode, the safe shape of the reply. Idle panels show nothing.

import { useState } from "react";
import type { StatusPanelState } from "./shippingPanels";

export interface StatusPanelProps {
  title: string;
  state: StatusPanelState;
  debug: boolean;
}

const MARKS = { loading: "", success: "✓", error: "!" } as const;

export function StatusPanel({ title, state, debug }: StatusPanelProps) {
  const [summaryOpen, setSummaryOpen] = useState(false);
  const [shapeOpen, setShapeOpen] = useState(false);
  if (state.phase === "idle") return null;
  return (
    <section className={`shipping-status shipping-status-${state.phase}`} aria-label={title}>
      <div className="shipping-status-head">
        {state.phase === "loading" ? (
          <span className="shipping-spinner" aria-hidden="true" />
        ) : (
          <span className="shipping-status-mark" aria-hidden="true">
            {MARKS[state.phase]}
          </span>
        )}
        <p className="shipping-status-text" role={state.phase === "error" ? "alert" : "status"}>
          {state.text}
        </p>
      </div>
      {state.summary.length > 0 ? (
        <>
          <button type="button" className="shipping-link" onClick={() => setSummaryOpen((open) => !open)}>
            {summaryOpen ? "详细信息（收起）" : "详细信息"}
          </button>
          {summaryOpen ? <pre className="shipping-status-lines">{state.summary.join("\n")}</pre> : null}
        </>
      ) : null}
      {debug && state.shape.length > 0 ? (
        <>
          <button type="button" className="shipping-link" onClick={() => setShapeOpen((open) => !open)}>
            调试：安全结构摘要（不含隐私正文）
          </button>
          {shapeOpen ? <pre className="shipping-status-lines">{state.shape.join("\n")}</pre> : null}
        </>
      ) : null}
    </section>
  );
}
