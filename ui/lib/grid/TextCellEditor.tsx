import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import type { Direction } from "./selectionMath";

export interface TextCellEditorProps {
  initialValue: string;
  ariaLabel: string;
  onCommit: (text: string, direction?: Direction) => void;
  onCancel: () => void;
}

const KEY_DIRECTIONS: Record<string, [Direction, Direction]> = {
  Enter: ["down", "up"],
  Tab: ["right", "left"],
};

/**
 * The one-line in-place editor of grid cells. Only the first commit or cancel counts: removing
 * the editor after Enter blurs it, and that blur must not commit a second time.
 */
export function TextCellEditor({ initialValue, ariaLabel, onCommit, onCancel }: TextCellEditorProps) {
  const [text, setText] = useState(initialValue);
  const finished = useRef(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
  }, []);

  const finish = (action: () => void) => {
    if (finished.current) return;
    finished.current = true;
    action();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter and Escape also confirm or drop a pinyin composition; those belong to the input method.
    if (event.nativeEvent.isComposing) return;
    const directions = KEY_DIRECTIONS[event.key];
    if (!directions && event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    if (directions) finish(() => onCommit(text, directions[event.shiftKey ? 1 : 0]));
    else finish(onCancel);
  };

  return (
    <input
      ref={input}
      type="text"
      className="grid-text-editor"
      aria-label={ariaLabel}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => finish(() => onCommit(text))}
    />
  );
}
