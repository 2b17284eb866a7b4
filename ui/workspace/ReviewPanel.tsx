// "原文核对": the inspected record's source text and issues beside the input panel, with the
// review switch and the way to its neighbours in the table.

import { useLayoutEffect, useRef } from "react";
import { is_ignorable, type QualityIssue } from "../capture/quality_audit";
import { is_reviewed, recognition_origin_badge, type AddressRecord } from "../records/address_record";
import { find_phones, normalize_phone, split_chat_messages } from "../capture/chat_text";
import "./parserPage.css";

export interface ReviewPanelProps {
  record: AddressRecord | undefined;
  assessment: { issues: readonly QualityIssue[] } | undefined;
  onPrevious: () => void;
  onNext: () => void;
  onIgnore: () => void;
  onOpenDetail: () => void;
  onCopySource: () => void;
  onToggleReview: () => void;
  onCalibrate: () => void;
  calibrating: boolean;
}

export const NOTHING_TO_IGNORE = "当前记录没有可忽略的非阻断提醒。";
export const IGNORED_MESSAGE = "已忽略当前记录的非阻断提醒；阻断问题仍需修正。";

export function ignorableCodes(assessment: { issues: readonly QualityIssue[] } | undefined): string[] {
  return (assessment?.issues ?? []).filter((issue) => !issue.blocking && is_ignorable(issue.code)).map((i) => i.code);
}

/**
 * Where the record's own lines sit in its source text, when that holds more than one message (a
 * pasted chat, or blocks between blank lines): the piece with the record's phone, else with its
 * recipient's name. Null when the whole text is the record's or no piece names it.
 */
export function orderSourceSpan(
  record: Pick<AddressRecord, "source_text" | "phone" | "recipient_name">,
): { start: number; end: number } | null {
  const text = record.source_text;
  const messages = split_chat_messages(text).messages.map((message) => message.sourceText);
  const pieces = messages.length > 1 ? messages : text.split(/\n[ \t\u3000]*\n/).map((piece) => piece.trim());
  if (pieces.filter((piece) => piece !== "").length < 2) return null;
  const spans: { start: number; end: number; piece: string }[] = [];
  let from = 0;
  for (const piece of pieces) {
    if (piece === "") continue;
    const start = text.indexOf(piece, from);
    if (start < 0) return null;
    from = start + piece.length;
    spans.push({ start, end: from, piece });
  }
  const phone = normalize_phone(record.phone);
  const name = record.recipient_name.trim();
  const found =
    (phone !== "" && spans.find(({ piece }) => find_phones(piece).some((hit) => hit.phone === phone))) ||
    ([...name].length >= 2 && spans.find(({ piece }) => piece.includes(name)));
  return found ? { start: found.start, end: found.end } : null;
}

export function ReviewPanel({
  record,
  assessment,
  onPrevious,
  onNext,
  onIgnore,
  onOpenDetail,
  onCopySource,
  onToggleReview,
  onCalibrate,
  calibrating,
}: ReviewPanelProps) {
  const sourceRef = useRef<HTMLPreElement>(null);
  const ownRef = useRef<HTMLElement>(null);
  const span = record ? orderSourceSpan(record) : null;
  // The record's own lines are scrolled to the top of the box, again when the box changes size
  // and its text wraps anew, without scrolling the page.
  useLayoutEffect(() => {
    const box = sourceRef.current;
    if (!box) return undefined;
    const reveal = () => {
      box.scrollTop = ownRef.current ? Math.max(0, ownRef.current.offsetTop - 4) : 0;
    };
    reveal();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(reveal);
    observer.observe(box);
    return () => observer.disconnect();
  }, [record?.id, record?.source_text, span?.start]);
  if (!record) {
    return (
      <aside className="review-panel" aria-label="原文核对">
        <h3>原文核对</h3>
        <p className="review-empty">点击下方任意记录字段，在这里查看完整原文并人工核对。</p>
      </aside>
    );
  }
  const issues = assessment?.issues ?? [];
  const reviewed = is_reviewed(record);
  const badge = recognition_origin_badge(record);
  const confidence = Math.round(Number(record.confidence) * 100);
  const canIgnore = ignorableCodes(assessment).length > 0;
  return (
    <aside
      className={`review-panel${reviewed ? " reviewed" : issues.length ? " has-issues" : ""}`}
      aria-label="原文核对"
    >
      <h3>原文核对</h3>
      <p className="review-status">
        <span className={`origin-badge ${badge.style}`} title={badge.title}>
          {badge.label}
        </span>
        {` 置信度 ${Number.isFinite(confidence) ? confidence : 0}%`}
      </p>
      <pre className="review-source" ref={sourceRef}>
        {span ? (
          <>
            {record.source_text.slice(0, span.start)}
            <mark className="review-source-own" ref={ownRef}>
              {record.source_text.slice(span.start, span.end)}
            </mark>
            {record.source_text.slice(span.end)}
          </>
        ) : (
          record.source_text || "旧记录未保存完整原文"
        )}
      </pre>
      <p className="review-issues">
        {issues.length ? issues.map((issue) => issue.label).join("、") : "未发现规则问题，请对照原文核对"}
      </p>
      <div className="review-actions">
        <button type="button" onClick={onPrevious}>
          上一条
        </button>
        <button type="button" onClick={onNext}>
          下一条
        </button>
        <button type="button" disabled={calibrating} onClick={onCalibrate}>
          {calibrating ? "AI 校准中…" : "AI 校准"}
        </button>
        <button
          type="button"
          disabled={!canIgnore}
          title={canIgnore ? undefined : "当前问题都是必须修复的阻断问题，没有可忽略项"}
          onClick={onIgnore}
        >
          忽略
        </button>
        <button type="button" onClick={onOpenDetail}>
          编辑详情
        </button>
        <button type="button" onClick={onCopySource}>
          复制原文
        </button>
        <button type="button" className={reviewed ? "reviewed" : ""} onClick={onToggleReview}>
          {reviewed ? "已人工核对 · 撤销" : "人工核对无误"}
        </button>
      </div>
      <p className="review-legend">
        白色：未核对 · 橙色：有问题 · 绿色：已核对；修改内容后需重新核对，不豁免导出检查。
      </p>
    </aside>
  );
}
