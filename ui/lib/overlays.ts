// Shared closing rules of pop-overs (menus, pickers, candidate lists) and the window event by which
// the data grid closes every open pop-over at once.

import { useEffect, useRef, type RefObject } from "react";

export const DISMISS_TEMPORARY_OVERLAYS_EVENT = "velto-dismiss-temporary-overlays";

export interface DismissDetail {
  reason: string;
}

// Closes every pop-over that follows the shared rules; receivers ignore the reason.
export function dismissTemporaryOverlays(reason = "grid-interaction"): void {
  window.dispatchEvent(
    new CustomEvent<DismissDetail>(DISMISS_TEMPORARY_OVERLAYS_EVENT, { detail: { reason } }),
  );
}

export interface PopoverDismissalOptions {
  // Looked up at every trigger, so the owner may swap them while the pop-over is open.
  panel: () => Element | null | undefined;
  anchor?: () => Element | null | undefined;
  onClose: () => void;
  closeOnWindowBlur?: boolean;
}

// Listens for every reason to close an open pop-over and calls onClose each time one occurs (the
// owner only clears its open flag, so repeated calls are harmless). Returns the detach function.
export function popoverDismissal(options: PopoverDismissalOptions): () => void {
  const { panel, anchor, onClose, closeOnWindowBlur = false } = options;
  // Presses on the anchor are the anchor's own business (it toggles the pop-over).
  const isInside = (target: EventTarget | null): boolean => {
    if (!(target instanceof Node)) return false;
    return Boolean(panel()?.contains(target) || anchor?.()?.contains(target));
  };
  const closeWhenOutside = (event: Event) => {
    if (!isInside(event.target)) onClose();
  };
  const close = () => onClose();
  const closeOnEscape = (event: KeyboardEvent) => {
    if (event.key === "Escape") onClose();
  };

  document.addEventListener("pointerdown", closeWhenOutside, true);
  document.addEventListener("scroll", closeWhenOutside, true);
  document.addEventListener("wheel", closeWhenOutside, { capture: true, passive: true });
  document.addEventListener("keydown", closeOnEscape);
  window.addEventListener("resize", close);
  window.addEventListener(DISMISS_TEMPORARY_OVERLAYS_EVENT, close);
  if (closeOnWindowBlur) window.addEventListener("blur", close);

  return () => {
    document.removeEventListener("pointerdown", closeWhenOutside, true);
    document.removeEventListener("scroll", closeWhenOutside, true);
    document.removeEventListener("wheel", closeWhenOutside, { capture: true });
    document.removeEventListener("keydown", closeOnEscape);
    window.removeEventListener("resize", close);
    window.removeEventListener(DISMISS_TEMPORARY_OVERLAYS_EVENT, close);
    if (closeOnWindowBlur) window.removeEventListener("blur", close);
  };
}

export interface UsePopoverDismissalOptions {
  open: boolean;
  panelRef: RefObject<Element | null>;
  anchorRef?: RefObject<Element | null>;
  closeOnWindowBlur?: boolean;
  onClose: () => void;
}

// The pop-over owner's hook: listens only while open, from scratch when closeOnWindowBlur changes.
export function usePopoverDismissal(options: UsePopoverDismissalOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const { open, closeOnWindowBlur = false } = options;
  useEffect(() => {
    if (!open) return undefined;
    return popoverDismissal({
      panel: () => latest.current.panelRef.current,
      anchor: () => latest.current.anchorRef?.current,
      onClose: () => latest.current.onClose(),
      closeOnWindowBlur,
    });
  }, [open, closeOnWindowBlur]);
}
