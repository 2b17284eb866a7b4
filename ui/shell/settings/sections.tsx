// The eight sections of the settings page, in navigation order, each with the component its part
// of the program contributes (it reads what it shows from its own hooks), and which one is shown
// first.

import type { ComponentType } from "react";
import { AccountSettingsSection } from "../../account/AccountSection";
import { BrandingSection } from "../../branding/BrandingSettingsSection";
import { AiSettingsSection } from "../../capture/AiSettingsSection";
import { AutoCaptureSection } from "../../capture/AutoCaptureSection";
import { ExportSettingsSection } from "../../export/ExportSection";
import { readStoredJson } from "../../lib/storage";
import { AboutSettingsSection } from "../../update/AboutSection";
import { DataSettingsSection } from "../../workspace/DataSection";
import { GeneralSettingsSection } from "./GeneralSection";

export const SETTINGS_SECTION_KEY = "velto_settings_section_v1";

export const settingsSections = [
  { id: "general", label: "通用", component: GeneralSettingsSection },
  { id: "auto", label: "自动识别", component: AutoCaptureSection },
  { id: "branding", label: "名称、Logo 与主题", component: BrandingSection },
  { id: "export", label: "导出设置", component: ExportSettingsSection },
  { id: "data", label: "本地数据与备份", component: DataSettingsSection },
  { id: "ai", label: "AI 设置", component: AiSettingsSection },
  { id: "account", label: "账号", component: AccountSettingsSection },
  { id: "about", label: "关于与更新", component: AboutSettingsSection },
] as const satisfies ReadonlyArray<{ id: string; label: string; component: ComponentType }>;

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
