// The branding of one signed-in phone (display name, slogan, logo and accent colour), how a stored
// value becomes a valid record, and the accent theme derived from the colour. Pure.

import { readStoredJson } from "../lib/storage";

export interface BrandingRecord {
  name: string;
  slogan: string;
  color: string;
  logo: string;
}

export const DEFAULT_BRANDING: Readonly<BrandingRecord> = Object.freeze({
  name: "砚舟·寄单匣",
  slogan: "本地优先桌面工具",
  color: "#276c63",
  logo: "",
});

export const NAME_LIMIT = 40;
export const SLOGAN_LIMIT = 80;
export const MAX_STORED_LOGO = 250_000;

export const brandingKey = (phone: string): string => `velto_branding_v1_${phone}`;

const COLOR = /^#[0-9a-fA-F]{6}$/;
const LOGO = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/i;

// The first `limit` UTF-16 units, the unit the form's inputs count in. A cut through a surrogate
// pair would leave half a character behind, so its high half goes too.
function cutUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const cut = text.slice(0, limit);
  const last = cut.charCodeAt(limit - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

// A valid record for any value at all; every field that is missing or invalid takes its default
// (an invalid logo becomes none).
export function normalizeBranding(value: unknown): BrandingRecord {
  const fields = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const { name, slogan, color, logo } = fields;
  const trimmedName = typeof name === "string" ? name.trim() : "";
  return {
    name: trimmedName ? cutUnits(trimmedName, NAME_LIMIT) : DEFAULT_BRANDING.name,
    slogan: typeof slogan === "string" ? cutUnits(slogan.trim(), SLOGAN_LIMIT) : DEFAULT_BRANDING.slogan,
    color: typeof color === "string" && COLOR.test(color) ? color : DEFAULT_BRANDING.color,
    logo: typeof logo === "string" && logo.length <= MAX_STORED_LOGO && LOGO.test(logo) ? logo : "",
  };
}

// The stored record of a phone; the defaults while nobody is signed in or nothing usable is stored.
export function loadBranding(phone: string): BrandingRecord {
  if (!phone) return { ...DEFAULT_BRANDING };
  return normalizeBranding(readStoredJson(brandingKey(phone), DEFAULT_BRANDING));
}

function linearised(channel: number): number {
  const x = channel / 255;
  return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(r: number, g: number, b: number): number {
  return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b);
}

// The five accent custom properties for a #rrggbb colour, in the order they are set. The blends
// are computed in tenths and twentieths so that halves stay exact and round upward.
export function accentVariables(color: string): Array<[name: string, value: string]> {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  const soft = (c: number) => Math.round((c + 255 * 9) / 10);
  const ink = (c: number) => Math.round((c * 11) / 20);
  return [
    ["--accent", color],
    ["--accent-rgb", `${r},${g},${b}`],
    ["--accent-soft", `rgb(${soft(r)},${soft(g)},${soft(b)})`],
    ["--accent-ink", `rgb(${ink(r)},${ink(g)},${ink(b)})`],
    ["--accent-text", relativeLuminance(r, g, b) > 0.179 ? "#15191d" : "#ffffff"],
  ];
}
