// One order's waybill entries in its grid row: "查看" and the menu "更多", drawn over the page so
// the grid's scrolling cell does not cut it.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { CellButton } from "../lib/grid";
import type { OrderWaybillRow } from "./orderWaybillActions";

export interface OrderWaybillMenuProps {
  order: OrderWaybillRow;
  busy: boolean;
  // The acquire would discard nothing but needs the seller's word (a discarded waybill before).
  needsConfirm: boolean;
  // The order holds a waybill in an active status.
  active: boolean;
  reprint: boolean;
  onView: () => void;
  onAcquire: () => void;
  onPrint: () => void;
  onSavePdf: () => void;
  onUpdate: () => void;
  onDiscard: () => void;
  onReissue: () => void;
}

// Where the menu opens: under its button, or over it when the window has no room below.
type Place = { top: number; right: number } | { bottom: number; right: number };
const MENU_HEIGHT = 200;

function OffButton({ children }: { children: string }) {
  return (
    <span role="button" aria-disabled="true" className="order-row-action is-disabled">
      {children}
    </span>
  );
}

export function OrderWaybillMenu(props: OrderWaybillMenuProps) {
  const { order, busy, needsConfirm, active, reprint } = props;
  const [place, setPlace] = useState<Place | null>(null);
  const anchor = useRef<HTMLSpanElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const hasNumber = (order.tracking_number ?? "").trim() !== "";
  // A discarded number is neither printed nor discarded again.
  const discarded = order.waybill_status === "cancelled";

  useEffect(() => {
    if (!place) return;
    const away = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !anchor.current?.contains(target)) setPlace(null);
    };
    const close = () => setPlace(null);
    document.addEventListener("mousedown", away);
    window.addEventListener("resize", close);
    document.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("mousedown", away);
      window.removeEventListener("resize", close);
      document.removeEventListener("scroll", close, true);
    };
  }, [place]);

  const toggle = () => {
    if (place) return setPlace(null);
    const box = anchor.current?.getBoundingClientRect();
    if (!box) return;
    const right = Math.max(4, window.innerWidth - box.right);
    const below = window.innerHeight - box.bottom >= MENU_HEIGHT || box.top < MENU_HEIGHT;
    setPlace(below ? { top: box.bottom + 2, right } : { bottom: window.innerHeight - box.top + 2, right });
  };
  const item = (label: string, run: () => void, enabled: boolean, danger = false) => (
    <button
      type="button"
      role="menuitem"
      className={danger ? "danger" : undefined}
      disabled={!enabled || busy}
      onClick={() => {
        setPlace(null);
        run();
      }}
    >
      {label}
    </button>
  );

  return (
    <>
      {hasNumber && !busy ? (
        <CellButton className="order-row-action" onPress={props.onView}>
          查看
        </CellButton>
      ) : (
        <OffButton>查看</OffButton>
      )}
      <span ref={anchor} className="order-waybill-menu">
        <CellButton className="order-row-action" title="更多面单操作" onPress={toggle}>
          更多
        </CellButton>
      </span>
      {place &&
        createPortal(
          <div
            ref={menu}
            className="order-waybill-menu-list"
            role="menu"
            aria-label="更多面单操作"
            style={{ position: "fixed", ...place }}
          >
            {active ? (
              <span className="order-waybill-menu-note">已有面单，不可重复取号</span>
            ) : (
              item(needsConfirm ? "重新获取单号" : "取号", props.onAcquire, true)
            )}
            {item(reprint ? "重新打印" : "打印", props.onPrint, hasNumber && !discarded)}
            {item("保存 PDF", props.onSavePdf, hasNumber)}
            {item("更新面单", props.onUpdate, hasNumber)}
            {item("作废面单", props.onDiscard, hasNumber && !discarded, true)}
            {item("作废并重新取号", props.onReissue, hasNumber, true)}
          </div>,
          document.body,
        )}
    </>
  );
}
