// The dialog "客户编号规则": segments of text, increasing numbers or increasing letters, joined by
// separators, with a preview of the first codes.

import { useState } from "react";
import { type CodeRule, type CodeSegment, MAX_CODE_SEGMENTS, codePreview, defaultCodeRule } from "./customer_codes";
import { Modal } from "../lib/Modal";

const SEPARATORS: ReadonlyArray<[string, string]> = [
  ["", "无"],
  ["-", "-"],
  ["_", "_"],
  [" ", "空格"],
  ["/", "/"],
  [".", "."],
];

function retyped(segment: CodeSegment, kind: CodeSegment["kind"]): CodeSegment {
  const separator = segment.separator;
  if (kind === "text") return { kind, value: segment.kind === "text" ? segment.value : "A", separator };
  if (kind === "letter") return { kind, start: "A", separator };
  return { kind, start: 1, digits: 2, step: 1, separator };
}

function whole(value: string, min: number, max = Number.MAX_SAFE_INTEGER): number {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : min;
}

export interface CodeRuleEditorProps {
  open: boolean;
  rule: CodeRule;
  onSave: (rule: CodeRule) => void;
  onClose: () => void;
}

export function CodeRuleEditor({ open, rule, onSave, onClose }: CodeRuleEditorProps) {
  return (
    <Modal open={open} title="客户编号规则" wide onClose={onClose}>
      {open && (
        <RuleForm initial={rule.segments.length > 0 ? rule : defaultCodeRule()} onSave={onSave} onClose={onClose} />
      )}
    </Modal>
  );
}

function RuleForm({
  initial,
  onSave,
  onClose,
}: {
  initial: CodeRule;
  onSave: (rule: CodeRule) => void;
  onClose: () => void;
}) {
  const [segments, setSegments] = useState<CodeSegment[]>(initial.segments);
  const update = (index: number, segment: CodeSegment) =>
    setSegments((list) => list.map((item, k) => (k === index ? segment : item)));
  const preview = codePreview({ segments });
  return (
    <div className="code-rule-editor">
      {segments.map((segment, index) => (
        <fieldset key={index} className="code-rule-segment">
          <legend>组合 {index + 1}</legend>
          <select
            aria-label="类型"
            value={segment.kind}
            onChange={(event) => update(index, retyped(segment, event.target.value as CodeSegment["kind"]))}
          >
            <option value="text">固定文本</option>
            <option value="number">数字递增</option>
            <option value="letter">字母递增</option>
          </select>
          {segment.kind === "text" && (
            <label>
              固定文本
              <input
                value={segment.value}
                onChange={(event) => update(index, { ...segment, value: event.target.value })}
              />
            </label>
          )}
          {segment.kind === "number" && (
            <>
              <label>
                起始值
                <input
                  type="number"
                  min={0}
                  value={segment.start}
                  onChange={(e) => update(index, { ...segment, start: whole(e.target.value, 0) })}
                />
              </label>
              <label>
                最小位数
                <input
                  type="number"
                  min={1}
                  max={12}
                  value={segment.digits}
                  onChange={(e) => update(index, { ...segment, digits: whole(e.target.value, 1, 12) })}
                />
              </label>
              <label>
                步长
                <input
                  type="number"
                  min={1}
                  value={segment.step}
                  onChange={(e) => update(index, { ...segment, step: whole(e.target.value, 1) })}
                />
              </label>
            </>
          )}
          {segment.kind === "letter" && (
            <label>
              起始字母
              <input
                value={segment.start}
                onChange={(e) => update(index, { ...segment, start: e.target.value.toUpperCase() })}
              />
            </label>
          )}
          {index < segments.length - 1 && (
            <span className="code-rule-separator">
              连接符
              {SEPARATORS.map(([value, label]) => (
                <button
                  key={label}
                  type="button"
                  aria-pressed={segment.separator === value}
                  onClick={() => update(index, { ...segment, separator: value })}
                >
                  {label}
                </button>
              ))}
              <input
                aria-label="自定义连接符"
                placeholder="自定义"
                value={SEPARATORS.some(([value]) => value === segment.separator) ? "" : segment.separator}
                onChange={(e) => update(index, { ...segment, separator: e.target.value })}
              />
            </span>
          )}
          <button
            type="button"
            disabled={segments.length <= 1}
            onClick={() => setSegments((list) => list.filter((_, k) => k !== index))}
          >
            删除
          </button>
        </fieldset>
      ))}
      <button
        type="button"
        disabled={segments.length >= MAX_CODE_SEGMENTS}
        onClick={() =>
          setSegments((list) => [...list, { kind: "number", start: 1, digits: 2, step: 1, separator: "" }])
        }
      >
        新增组合段（{segments.length}/{MAX_CODE_SEGMENTS}）
      </button>
      <p className="code-rule-preview">
        编号预览：<span aria-label="编号预览">{preview.join("、")}</span>
      </p>
      <div className="code-rule-actions">
        <button type="button" className="primary-button" onClick={() => onSave({ segments })}>
          保存规则
        </button>
        <button type="button" onClick={() => setSegments(defaultCodeRule().segments)}>
          恢复默认
        </button>
        <button type="button" onClick={onClose}>
          取消
        </button>
      </div>
    </div>
  );
}
