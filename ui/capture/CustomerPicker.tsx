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
  customHint: "直接输入姓名后回车即保存为自定义寄件人；点击列表项才会绑定已有寄件人档案。",
  customPlaceholder: "直接输入寄件人姓名，或搜索客户昵称 / 姓名 / 手机号",
} as const;

export const customSenderOffer = (text: string) => `使用“${text}”作为自定义寄件人`;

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
  autoFocus?: boolean;
  /** The custom-sender form: a typed name that is no entry's label is committed as it is. */
  custom?: { label: string; onCommit: (text: string) => void };
}

export function CustomerPicker<Entry extends PickerEntry>(props: CustomerPickerProps<Entry>) {
  const { customers, valueId, onChoose, onCancel, compact = false, custom } = props;
  const chosen = customers.find((entry) => entry.id === valueId && entry.enabled);
  const chosenLabel = chosen ? pickerLabel(chosen) : (custom?.label ?? "");
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  // null until the first keystroke since opening: all entries are listed until then.
  const [query, setQuery] = useState<string | null>(null);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const shown = filterPickerEntries(customers, query ?? "");
  const typed = (query ?? "").trim();
  const offered = custom && query !== null && typed !== "" && typed !== chosenLabel ? typed : null;
  // What leaving the field does is decided once, by the first of the press outside and the blur.
  const leaving = useRef({ active: false, offered: null as string | null });
  leaving.current.offered = offered;

  const close = useCallback(() => {
    leaving.current.active = false;
    setOpen(false);
    setQuery(null);
  }, []);

  const latest = useRef({ custom, onCancel });
  latest.current = { custom, onCancel };
  const leave = useCallback(() => {
    const { active, offered: text } = leaving.current;
    const { custom: form, onCancel: cancel } = latest.current;
    close();
    if (!active || !form) return;
    if (text !== null) form.onCommit(text);
    else cancel?.();
  }, [close]);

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
      leave();
    };
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    document.addEventListener("pointerdown", closeOnOutsidePress, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("pointerdown", closeOnOutsidePress, true);
    };
  }, [open, place, leave]);

  const choose = (entry: Entry) => {
    close();
    onChoose(entry);
  };

  const openList = () => {
    leaving.current.active = true;
    setOpen(true);
  };

  const commitCustom = (text: string) => {
    close();
    custom?.onCommit(text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      close();
      onCancel?.();
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing && offered !== null) {
      event.preventDefault();
      commitCustom(offered);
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
            <div className="customer-picker-hint">
              {custom ? CUSTOMER_PICKER_TEXTS.customHint : CUSTOMER_PICKER_TEXTS.hint}
            </div>
            {offered !== null && (
              <div
                role="option"
                aria-selected={false}
                className="customer-option custom-sender"
                onMouseDown={keepFocus}
                onClick={() => commitCustom(offered)}
              >
                {customSenderOffer(offered)}
              </div>
            )}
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
            {shown.length === 0 && offered === null && (
              <div className="customer-picker-empty">{CUSTOMER_PICKER_TEXTS.noMatch}</div>
            )}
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
        autoFocus={props.autoFocus}
        placeholder={custom ? CUSTOMER_PICKER_TEXTS.customPlaceholder : CUSTOMER_PICKER_TEXTS.placeholder}
        value={query ?? chosenLabel}
        onFocus={(event) => {
          event.currentTarget.select();
          openList();
        }}
        onClick={openList}
        onChange={(event) => {
          setQuery(event.target.value);
          openList();
        }}
        onBlur={leave}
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
