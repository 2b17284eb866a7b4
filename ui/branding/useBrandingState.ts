// The branding state of the main window: the record of the signed-in phone (the defaults while
// nobody is signed in), its accent theme on the document root and its name as the page title.

import { createContext, useCallback, useContext, useLayoutEffect, useRef, useState } from "react";
import { writeStoredJson } from "../lib/storage";
import { DEFAULT_BRANDING, accentVariables, brandingKey, loadBranding, normalizeBranding, type BrandingRecord } from "./branding";

export const BRANDING_SAVE_FAILED = "本机设置保存失败，请缩小 Logo 后重试。";

const ACCENT_NAMES = ["--accent", "--accent-rgb", "--accent-soft", "--accent-ink", "--accent-text"];

// Back to the stylesheet's own accent and the default title.
export function clearBrandingTheme(): void {
  const style = document.documentElement.style;
  for (const name of ACCENT_NAMES) style.removeProperty(name);
  document.title = DEFAULT_BRANDING.name;
}

export function applyBrandingTheme(color: string, name: string): void {
  const style = document.documentElement.style;
  for (const [variable, value] of accentVariables(color)) style.setProperty(variable, value);
  document.title = name;
}

export interface BrandingState {
  active: BrandingRecord;
  // Offered only while a phone is signed in. Returns the stored, normalised record; throws
  // BRANDING_SAVE_FAILED when local storage refuses the write, and then changes nothing.
  save?: (record: BrandingRecord) => BrandingRecord;
}

// The window's branding state, for the views that show it away from the root (the settings section).
export const BrandingStateContext = createContext<BrandingState | null>(null);

export function useWindowBranding(): BrandingState {
  const state = useContext(BrandingStateContext);
  if (!state) throw new Error("useWindowBranding is used outside the main window");
  return state;
}

interface Held {
  owner: string;
  record: BrandingRecord;
}

export function useBrandingState(phone: string): BrandingState {
  const [held, setHeld] = useState<Held>(() => ({ owner: phone, record: loadBranding(phone) }));
  // A new phone's record is read during the same render that sees the phone, so one phone's
  // branding never shows under another, not even for one frame.
  let current = held;
  if (held.owner !== phone) {
    current = { owner: phone, record: loadBranding(phone) };
    setHeld(current);
  }
  const active = current.record;

  const phoneRef = useRef(phone);
  phoneRef.current = phone;
  const save = useCallback((record: BrandingRecord): BrandingRecord => {
    const owner = phoneRef.current;
    const normal = normalizeBranding(record);
    try {
      writeStoredJson(brandingKey(owner), normal);
    } catch {
      throw new Error(BRANDING_SAVE_FAILED);
    }
    setHeld({ owner, record: normal });
    return normal;
  }, []);

  // Only the colour and the name reach the theme and the title; a new logo or slogan alone
  // leaves them alone.
  const { color, name } = active;
  useLayoutEffect(() => {
    applyBrandingTheme(color, name);
    return clearBrandingTheme;
  }, [color, name]);

  return { active, save: phone ? save : undefined };
}
