// The searchable division drop-down of the record drawer, the results table, the overlay and other
// pages. It only reports the choice; the region edits decide what a choice does to a record.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { KeyboardEvent, MouseEvent } from "react";
import { createPortal } from "react-dom";
import type { Division } from "./division_dataset";
import {
  PICKER_TEXTS,
  filter_picker_options,
  picker_list_placement,
  picker_options,
  type ListPlacement,
  type PickerLevel,
} from "./division_picker_model";
import type { CountyChoice } from "./region_edits";
import "./division_picker.css";

export interface DivisionPickerProps {
  level: PickerLevel;
  parentCode?: string;
  /** County level only: used when parentCode is empty (the province, for counties under it). */
  fallbackParentCode?: string;
  currentCode: string;
  currentName: string;
  compact?: boolean;
  offerOtherDistrict?: boolean;
  /** A division, "other" for the other-district entry, or null when cleared. */
  onChoose: (choice: CountyChoice) => void;
  ariaLabel?: string;
}

export function DivisionPicker(props: DivisionPickerProps) {
  const { level, parentCode, fallbackParentCode, currentCode, currentName, compact = false } = props;
  const { offerOtherDistrict = false, onChoose, ariaLabel } = props;
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState(currentName);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);

  const options = useMemo(
    () => picker_options(level, parentCode, fallbackParentCode),
    [level, parentCode, fallbackParentCode],
  );
  const disabled = options === null;
  const shown = useMemo(
    () => (options ? filter_picker_options(options, query, currentName) : []),
    [options, query, currentName],
  );
  const hasValue = currentCode !== "" || currentName !== "";
  const withOtherDistrict = level === "county" && offerOtherDistrict;

  useEffect(() => {
    if (!open) setQuery(currentName);
  }, [currentName, open]);

  const close = useCallback(() => {
    setOpen(false);
    setQuery(currentName);
  }, [currentName]);

  const place = useCallback(() => {
    const field = inputRef.current;
    if (!field) return;
    setPlacement(picker_list_placement(field.getBoundingClientRect(), window.innerHeight, compact, window.innerWidth));
  }, [compact]);

  useLayoutEffect(() => {
    if (!open) return undefined;
    place();
    const closeOnOutsidePress = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (inputRef.current?.contains(target) || listRef.current?.contains(target)) return;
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

  const choose = (choice: CountyChoice) => {
    setOpen(false);
    setQuery(choice === null ? "" : choice === "other" ? PICKER_TEXTS.otherDistrict : choice.name);
    onChoose(choice);
  };

  const onFocus = () => {
    if (disabled) return;
    inputRef.current?.select();
    setOpen(true);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Escape" || !open) return;
    event.preventDefault();
    close();
    inputRef.current?.focus();
  };

  // Presses inside the list must not move focus away from the field.
  const keepFocus = (event: MouseEvent) => event.preventDefault();

  const optionRow = (division: Division) => {
    const current = division.code === currentCode;
    return (
      <div
        key={division.code}
        role="option"
        aria-selected={current}
        className={current ? "division-option current" : "division-option"}
        onMouseDown={keepFocus}
        onClick={() => choose(division)}
      >
        <span className="division-option-name">{division.name}</span>
        {division.aliases.length > 0 && (
          <span className="division-option-aliases">{division.aliases.join(" / ")}</span>
        )}
        {current && <span className="division-option-mark" aria-hidden="true">✓</span>}
      </div>
    );
  };

  const list =
    open && placement
      ? createPortal(
          <div
            ref={listRef}
            role="listbox"
            className="division-picker-list"
            style={{
              position: "fixed",
              top: placement.top,
              bottom: placement.bottom,
              left: placement.left,
              width: placement.width,
              maxHeight: placement.maxHeight,
              overflowY: "auto",
              zIndex: 1000,
            }}
          >
            {hasValue && (
              <div role="option" aria-selected={false} className="division-option clear" onMouseDown={keepFocus} onClick={() => choose(null)}>
                {PICKER_TEXTS.clear}
              </div>
            )}
            {shown.map(optionRow)}
            {shown.length === 0 && <div className="division-picker-empty">{PICKER_TEXTS.noMatch}</div>}
            {withOtherDistrict && (
              <div
                role="option"
                aria-selected={currentName === PICKER_TEXTS.otherDistrict && currentCode === ""}
                className="division-option other-district"
                onMouseDown={keepFocus}
                onClick={() => choose("other")}
              >
                <span className="division-option-name">{PICKER_TEXTS.otherDistrict}</span>
                <span className="division-option-note">{PICKER_TEXTS.otherDistrictNote}</span>
              </div>
            )}
          </div>,
          document.body,
        )
      : null;

  return (
    <>
      <input
        ref={inputRef}
        type="text"
        className={compact ? "division-picker compact" : "division-picker"}
        role="combobox"
        aria-expanded={open}
        aria-label={ariaLabel}
        disabled={disabled}
        placeholder={disabled ? PICKER_TEXTS.noParent : PICKER_TEXTS.placeholder}
        value={disabled ? "" : query}
        onFocus={onFocus}
        onClick={() => !disabled && !open && setOpen(true)}
        onChange={(event) => {
          setQuery(event.target.value);
          setOpen(true);
        }}
        onKeyDown={onKeyDown}
        autoComplete="off"
        spellCheck={false}
      />
      {list}
    </>
  );
}
