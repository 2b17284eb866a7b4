// The saved export templates of the export section: read from local storage (the three built-in
// presets when nothing is stored), matched against the current profile, saved, renamed and copied.

import { newId } from "../lib/ids";
import { readStoredJson } from "../lib/storage";
import {
  EXPORT_TEMPLATES_KEY,
  normalizeExportProfile,
  presetProfile,
  sameExportProfile,
  type ExportProfile,
} from "./exportColumns";

export interface ExportTemplate {
  id: string;
  profile: ExportProfile;
}

export const builtInTemplates = (): ExportTemplate[] =>
  (["compatible", "standard", "trace"] as const).map((id) => ({ id, profile: presetProfile(id) }));

// The stored list with every profile normalised; the built-in entries when it is empty or unreadable.
export function loadExportTemplates(): ExportTemplate[] {
  const stored = readStoredJson(EXPORT_TEMPLATES_KEY, []);
  if (!Array.isArray(stored) || stored.length === 0) return builtInTemplates();
  return stored.map((entry: unknown) => {
    const e = typeof entry === "object" && entry !== null ? (entry as Record<string, unknown>) : {};
    return { id: typeof e.id === "string" && e.id !== "" ? e.id : newId(), profile: normalizeExportProfile(e.profile) };
  });
}

export function matchingTemplate(templates: readonly ExportTemplate[], profile: ExportProfile): ExportTemplate | null {
  return templates.find((t) => sameExportProfile(t.profile, profile)) ?? null;
}

export interface TemplateChange {
  templates: ExportTemplate[];
  current: ExportProfile;
}

// "保存／重命名模板": the current profile under the name replaces the template it matched, or is
// appended as a new one.
export function saveTemplateAs(
  templates: readonly ExportTemplate[],
  current: ExportProfile,
  name: string,
): TemplateChange {
  const renamed = { ...current, templateName: name };
  const matched = matchingTemplate(templates, current);
  const next = matched
    ? templates.map((t) => (t.id === matched.id ? { ...t, profile: renamed } : t))
    : [...templates, { id: newId(), profile: renamed }];
  return { templates: next, current: renamed };
}

// "新建模板": a custom copy under the name; an unsaved current profile is kept as a template first.
export function newTemplateFrom(
  templates: readonly ExportTemplate[],
  current: ExportProfile,
  name: string,
): TemplateChange {
  const copy: ExportProfile = {
    ...current,
    presetId: "custom",
    templateName: name,
    fields: current.fields.map((f) => ({ ...f })),
  };
  const kept = matchingTemplate(templates, current)
    ? [...templates]
    : [...templates, { id: newId(), profile: current }];
  return { templates: [...kept, { id: newId(), profile: copy }], current: copy };
}
