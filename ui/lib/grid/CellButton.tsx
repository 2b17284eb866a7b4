// A button inside a grid cell, drawn as a span with a button's role, focus and keys: a thousand
// rows of native buttons cost a page most of its style and layout time.
import type { KeyboardEvent, ReactNode } from "react";

export interface CellButtonProps {
  className?: string;
  title?: string;
  onPress: () => void;
  children: ReactNode;
}

export function CellButton({ className, title, onPress, children }: CellButtonProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onPress();
  };
  return (
    <span role="button" tabIndex={0} className={className} title={title} onClick={onPress} onKeyDown={onKeyDown}>
      {children}
    </span>
  );
}
