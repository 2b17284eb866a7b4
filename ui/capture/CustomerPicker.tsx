// The searchable customer field: a text box over the enabled customers, with its list placed under
// it. It only reports the choice; the caller decides what choosing a customer does.

import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { KeyboardEvent, MouseEvent } from "react";
import { createPortal } from "react-dom";
import { filterPickerEntries, pickerLabel, type PickerEntry } from "./customers";
import type { ListPlacement } from "./division_picker_model";
import "./customer_picker.css";

export const CUSTOMER_PICKER_TEXTS = {
  noMatch: "没有匹配的寄件人",
  hint: "点击列表项选择客户；输入关键词可搜索。",
  placeholder: "搜索客户编号 / 昵称 / 姓名 / 手机号",
  label: "选择客户",
  opener: "展开寄件人列表",
} as const;

const LIST_GAP = 5;
const MIN_WIDTH = { compact: 250, normal: 320 } as const;

/** The list's fixed position: 5 px under the field, at least as wide as it, fitted to the space below. */
export function customer_list_placement(
  field: { bottom: number; left: number; width: number },
  viewportHeight: number,
  compact: boolean,
): ListPlacement {
  const top = field.bottom + LIST_GAP;
  const spaceBelow = viewportHeight - field.bottom;
  return {
    top,
    left: field.left,
    width: Math.max(field.width, compact ? MIN_WIDTH.compact : MIN_WIDTH.normal),
    maxHeight: Math.min(260, Math.max(120, spaceBelow - 10)),
  };
}

export interface CustomerPickerProps<Entry extends PickerEntry> {
  customers: readonly Entry[];
  valueId: string;
  onChoose: (entry: Entry) => void;
  onCancel?: () => void;
  compact?: boolean;
  ariaLabel?: string;
}

export function CustomerPicker<Entry extends PickerEntry>(props: CustomerPickerProps<Entry>) {
  const { customers, valueId, onChoose, onCancel, compact = false } = props;
  const chosen = customers.find((entry) => entry.id === valueId && entry.enabled);
  const chosenLabel = chosen ? pickerLabel(chosen) : "";
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  // null until the first keystroke since opening: all entries are listed until then.
  const [query, setQuery] = useState<string | null>(null);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const shown = filterPickerEntries(customers, query ?? "");

  const close = useCallback(() => {
    setOpen(false);
    setQuery(null);
  }, []);

  const place = useCallback(() => {
    const field = inputRef.current;
    if (field) setPlacement(customer_list_placement(field.getBoundingClientRect(), window.innerHeight, compact));
  }, [compact]);

  useLayoutEffect(() => {
    if (!open) return undefined;
    place();
    const closeOnOutsidePress = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (inputRef.current?.parentElement?.contains(target) || listRef.current?.contains(target)) return;
      close();
    };
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    document.addEventListener("pointerdown", closeOnOutsidePress, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("pointerdown", closeOnOutsidePress, true);
    };
  }, [open, place, close]);

  const choose = (entry: Entry) => {
    close();
    onChoose(entry);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      close();
      onCancel?.();
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing && open && shown.length === 1) {
      event.preventDefault();
      choose(shown[0]);
    }
  };

  // Presses inside the list must not move focus away from the field.
  const keepFocus = (event: MouseEvent) => event.preventDefault();

  const list =
    open && placement
      ? createPortal(
          <div
            ref={listRef}
            role="listbox"
            className="customer-picker-list"
            style={{
              position: "fixed",
              top: placement.top,
              left: placement.left,
              width: placement.width,
              maxHeight: placement.maxHeight,
              overflowY: "auto",
              zIndex: 1000,
            }}
          >
            <div className="customer-picker-hint">{CUSTOMER_PICKER_TEXTS.hint}</div>
            {shown.map((entry) => (
              <div
                key={entry.id}
                role="option"
                aria-selected={entry.id === valueId}
                className={entry.id === valueId ? "customer-option current" : "customer-option"}
                onMouseDown={keepFocus}
                onClick={() => choose(entry)}
              >
                {pickerLabel(entry)}
              </div>
            ))}
            {shown.length === 0 && <div className="customer-picker-empty">{CUSTOMER_PICKER_TEXTS.noMatch}</div>}
          </div>,
          document.body,
        )
      : null;

  return (
    <span className={compact ? "customer-picker compact" : "customer-picker"}>
      <input
        ref={inputRef}
        type="text"
        role="combobox"
        aria-expanded={open}
        aria-label={props.ariaLabel ?? CUSTOMER_PICKER_TEXTS.label}
        placeholder={CUSTOMER_PICKER_TEXTS.placeholder}
        value={query ?? chosenLabel}
        onFocus={(event) => {
          event.currentTarget.select();
          setOpen(true);
        }}
        onClick={() => setOpen(true)}
        onChange={(event) => {
          setQuery(event.target.value);
          setOpen(true);
        }}
        onBlur={close}
        onKeyDown={onKeyDown}
        autoComplete="off"
        spellCheck={false}
      />
      <button
        type="button"
        aria-label={CUSTOMER_PICKER_TEXTS.opener}
        title={CUSTOMER_PICKER_TEXTS.opener}
        onMouseDown={keepFocus}
        onClick={() => {
          if (open) close();
          else inputRef.current?.focus();
          setOpen(!open);
        }}
      >
        ▾
      </button>
      {list}
    </span>
  );
}
