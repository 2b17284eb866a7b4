// The eight sections of the settings page, in navigation order, and which one is shown first.

import { readStoredJson } from "../../lib/storage";

export const SETTINGS_SECTION_KEY = "velto_settings_section_v1";

export const settingsSections = [
  { id: "general", label: "通用" },
  { id: "auto", label: "自动识别" },
  { id: "branding", label: "名称、Logo 与主题" },
  { id: "export", label: "导出设置" },
  { id: "data", label: "本地数据与备份" },
  { id: "ai", label: "AI 设置" },
  { id: "account", label: "账号" },
  { id: "about", label: "关于与更新" },
] as const;

export type SettingsSectionId = (typeof settingsSections)[number]["id"];

// A request to open the page on a section; a new token makes a repeated request count again.
export interface SectionRequest {
  section: string;
  token: number;
}

export function isSettingsSectionId(value: unknown): value is SettingsSectionId {
  return settingsSections.some((section) => section.id === value);
}

// The remembered section, or "general" for anything that is not one of the eight ids.
export function rememberedSection(): SettingsSectionId {
  const stored = readStoredJson(SETTINGS_SECTION_KEY, "general");
  return isSettingsSectionId(stored) ? stored : "general";
}
