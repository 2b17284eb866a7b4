// How a candidate SKU scored: per condition its label, the best keyword and its priority. Shared
// by the rule editor's preview and its conflict report.
import type { RuleCandidate, RuleHit } from "./matching";
import { CONDITION_COLUMNS, type ConditionLabels } from "./matchRules";

// The first hit with the highest score.
export function bestHit(hits: readonly RuleHit[]): RuleHit | undefined {
  return hits.reduce<RuleHit | undefined>(
    (best, hit) => (best === undefined || hit.score > best.score ? hit : best),
    undefined,
  );
}

export function MatchHitList({ hit, labels }: { hit: RuleHit | undefined; labels: ConditionLabels }) {
  if (!hit) return null;
  return (
    <ul className="match-hit-list">
      {hit.groups.map((group) => (
        <li
          key={group.groupIndex}
          title={
            group.matchedTerms.length > 1
              ? `同时命中：${group.matchedTerms.join(" / ")}（只取最靠左的「${group.bestTerm}」计分）`
              : undefined
          }
        >
          {labels[CONDITION_COLUMNS[group.groupIndex]]}：{group.bestTerm}（{group.priority}）
        </li>
      ))}
    </ul>
  );
}

interface NamedSku {
  specName: string;
  skuCode?: string;
}

export function SkuName({ sku }: { sku: NamedSku }) {
  return (
    <span className="match-sku-name" title={`SKU：${sku.skuCode ?? ""}`}>
      {sku.specName || sku.skuCode}
    </span>
  );
}

export function CandidateLine<S extends NamedSku & { id: string; enabled: boolean }>({
  candidate,
  labels,
  winner = false,
}: {
  candidate: RuleCandidate<S>;
  labels: ConditionLabels;
  winner?: boolean;
}) {
  return (
    <div className={winner ? "match-candidate winner" : "match-candidate"}>
      <SkuName sku={candidate.sku} /> · {candidate.score}
      <MatchHitList hit={bestHit(candidate.hits)} labels={labels} />
    </div>
  );
}
