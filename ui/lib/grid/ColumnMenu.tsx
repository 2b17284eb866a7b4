import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { usePopoverDismissal } from "../overlays";
import { contextMenuPosition, menuWithinWindow, submenuOpensLeft } from "./placement";
import type { ColumnMenuItem, SortDirection } from "./types";

type Side = "left" | "right";

export interface ColumnMenuProps {
  x: number;
  y: number;
  columnLabel: string;
  sortable: boolean;
  canHide: boolean;
  hasCustomWidths: boolean;
  hiddenColumns: ReadonlyArray<{ id: string; label: string }>;
  items: readonly ColumnMenuItem[];
  onSort: (direction: SortDirection) => void;
  onFilter: () => void;
  onHide: () => void;
  onResetWidth: () => void;
  onResetAllWidths: () => void;
  onReveal: (columnId: string, side: Side) => void;
  onShowAll: () => void;
  onClose: () => void;
}

/** The right-click menu of a header or data cell; every choice closes it. */
export function ColumnMenu(props: ColumnMenuProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [submenu, setSubmenu] = useState<Side | null>(null);
  usePopoverDismissal({ open: true, panelRef: panel, closeOnWindowBlur: true, onClose: props.onClose });

  const choose = (action: () => void) => () => {
    action();
    props.onClose();
  };
  const first = contextMenuPosition(props.x, props.y, window.innerWidth, window.innerHeight);
  // A long menu near the bottom would hide its last entries: once drawn, it moves up to fit.
  const [fitted, setFitted] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const box = panel.current?.getBoundingClientRect();
    if (box) setFitted(menuWithinWindow(first, box, window.innerWidth, window.innerHeight));
    // Measured once: the menu is drawn anew for every right click.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const { left, top } = fitted ?? first;
  const flip = submenuOpensLeft(props.x, window.innerWidth);

  const revealGroup = (side: Side, label: string) => (
    <div
      className="grid-context-menu-group"
      onPointerEnter={() => setSubmenu(side)}
      onPointerLeave={() => setSubmenu((open) => (open === side ? null : open))}
    >
      <button
        type="button"
        role="menuitem"
        className="grid-context-menu-trigger"
        aria-haspopup="menu"
        aria-expanded={submenu === side}
        onClick={() => setSubmenu((open) => (open === side ? null : side))}
      >
        {label} ›
      </button>
      {submenu === side ? (
        <div className={flip ? "grid-context-menu-sub flip" : "grid-context-menu-sub"} role="menu">
          {props.hiddenColumns.map((column) => (
            <button key={column.id} type="button" role="menuitem" onClick={choose(() => props.onReveal(column.id, side))}>
              {column.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );

  return createPortal(
    <div
      ref={panel}
      className="grid-context-menu"
      role="menu"
      style={{ position: "fixed", left, top }}
      onPointerLeave={props.onClose}
      onContextMenu={(event) => event.preventDefault()}
    >
      {props.sortable ? (
        <>
          <button type="button" role="menuitem" onClick={choose(() => props.onSort("asc"))}>
            升序
          </button>
          <button type="button" role="menuitem" onClick={choose(() => props.onSort("desc"))}>
            降序
          </button>
        </>
      ) : null}
      <button type="button" role="menuitem" onClick={choose(props.onFilter)}>
        筛选 · {props.columnLabel}
      </button>
      <button type="button" role="menuitem" disabled={!props.canHide} onClick={choose(props.onHide)}>
        隐藏字段
      </button>
      <button type="button" role="menuitem" onClick={choose(props.onResetWidth)}>
        恢复默认列宽
      </button>
      <button type="button" role="menuitem" disabled={!props.hasCustomWidths} onClick={choose(props.onResetAllWidths)}>
        恢复所有字段默认宽度
      </button>
      {props.hiddenColumns.length > 0 ? (
        <>
          {revealGroup("left", "在左侧显示字段")}
          {revealGroup("right", "在右侧显示字段")}
          <button type="button" role="menuitem" onClick={choose(props.onShowAll)}>
            显示全部隐藏字段（{props.hiddenColumns.length}）
          </button>
        </>
      ) : null}
      {props.items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          className={item.danger ? "danger-text" : undefined}
          disabled={item.disabled}
          onClick={choose(item.onClick)}
        >
          {item.label}
        </button>
      ))}
    </div>,
    document.body,
  );
}
