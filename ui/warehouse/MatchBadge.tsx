// The match badge of a record's SKU cell. A "多规格命中" badge of a record whose SKU the grid may
// change opens the match details: every rule candidate with its score and the keywords that
// scored, where a click binds another SKU.
import { useRef, useState } from "react";
import { createPortal } from "react-dom";
import { usePopoverDismissal } from "../lib/overlays";
import { MatchHitList, bestHit } from "./MatchHitList";
import { match_badge, type MatchExplanation, type MatchableRecord, type MatchableSku } from "./matching";
import type { ConditionLabels } from "./matchRules";
import { skuDisplayText, type SkuDisplayField, type SkuLike } from "./skuDisplay";
import "./matchBadge.css";

const POPOVER_WIDTH = 360;

export interface MatchBadgeProps<S extends MatchableSku & SkuLike> {
  record: MatchableRecord;
  explanation: MatchExplanation<S> | undefined;
  labels: ConditionLabels;
  displayFields: readonly SkuDisplayField[];
  // Absent when the grid cannot change the record's SKU.
  onBind?: (skuId: string) => void;
}

export function MatchBadge<S extends MatchableSku & SkuLike>({
  record,
  explanation,
  labels,
  displayFields,
  onBind,
}: MatchBadgeProps<S>) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState({ top: 8, left: 8 });
  const anchor = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  usePopoverDismissal({ open, panelRef: panel, anchorRef: anchor, onClose: () => setOpen(false) });

  const badge = match_badge(record, explanation);
  if (!badge) return null;
  if (badge.kind !== "multi" || !onBind || !explanation) {
    return (
      <span className={`match-badge ${badge.kind}`} title={badge.hint}>
        {badge.label}
      </span>
    );
  }

  const toggle = () => {
    const box = anchor.current?.getBoundingClientRect();
    if (box) {
      setPosition({
        top: Math.max(8, Math.min(box.bottom + 4, window.innerHeight - 320)),
        left: Math.max(8, Math.min(box.left, window.innerWidth - 380)),
      });
    }
    setOpen((current) => !current);
  };
  const topScore = explanation.topCandidates[0]?.score;
  const byScore = [...explanation.ruleCandidates].sort((a, b) => b.score - a.score);
  return (
    <>
      <button ref={anchor} type="button" className="match-badge multi" title={badge.hint} onClick={toggle}>
        {badge.label}
      </button>
      {open
        ? createPortal(
            <div
              ref={panel}
              className="match-detail-popover"
              role="dialog"
              aria-label="规格匹配详情"
              style={{ top: position.top, left: position.left, width: POPOVER_WIDTH }}
            >
              <strong>规格匹配详情</strong>
              <div className="match-detail-spec">
                {record.spec_name || "（空规格）"} · {byScore.length} 个候选
              </div>
              <p>分数 = 各条件最靠左命中关键词的优先级之和；系统只自动选择唯一最高分。</p>
              {byScore.map((candidate) => {
                const top = candidate.score === topScore;
                const current = candidate.sku.id === record.warehouse_sku_id;
                const hit = bestHit(candidate.hits);
                return (
                  <button
                    key={candidate.sku.id}
                    type="button"
                    className={["match-detail-row", top ? "top" : "", current ? "current" : ""].join(" ").trim()}
                    title={current ? "当前已绑定该规格" : "点击改为绑定该规格"}
                    onClick={() => {
                      if (current) return;
                      setOpen(false);
                      onBind(candidate.sku.id);
                    }}
                  >
                    <span className="match-detail-name">
                      {skuDisplayText(candidate.sku, displayFields) || candidate.sku.specName}
                    </span>
                    <span className="match-detail-score">{candidate.score}</span>
                    {current ? (
                      <span className="match-detail-current">{top ? "✓ 当前选择 · 优先级最高" : "✓ 当前选择"}</span>
                    ) : null}
                    <MatchHitList hit={hit} labels={labels} />
                    <span className="match-detail-rule">规则：{hit?.ruleName}</span>
                  </button>
                );
              })}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
