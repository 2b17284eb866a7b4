// The window's current export profile: read once at start from local storage (normalised), written
// back whole and normalised after start and after every change. The root holds it; the export section, the export
// flow and the order center read it through the context.

import { createContext, useContext, useEffect, useState } from "react";
import { readStoredJson, writeStoredJson } from "../lib/storage";
import { EXPORT_PROFILE_KEY, defaultExportProfile, normalizeExportProfile, type ExportProfile } from "./exportColumns";

export interface ExportProfileState {
  exportProfile: ExportProfile;
  onExportProfile: (next: ExportProfile) => void;
}

export function loadExportProfile(): ExportProfile {
  return normalizeExportProfile(readStoredJson(EXPORT_PROFILE_KEY, defaultExportProfile));
}

export function useExportProfileState(): ExportProfileState {
  const [exportProfile, setExportProfile] = useState<ExportProfile>(loadExportProfile);
  useEffect(() => {
    try {
      writeStoredJson(EXPORT_PROFILE_KEY, normalizeExportProfile(exportProfile));
    } catch {
      // The profile stays valid in memory; the general settings already warn about a full storage.
    }
  }, [exportProfile]);
  // Kept as edited (a header being retyped may be empty for a moment); stored normalised.
  return { exportProfile, onExportProfile: setExportProfile };
}

export const ExportProfileContext = createContext<ExportProfileState | null>(null);

// The window's export profile; outside the main window (tests, test pages) a fixed default.
export function useWindowExportProfile(): ExportProfileState {
  return useContext(ExportProfileContext) ?? { exportProfile: defaultExportProfile, onExportProfile: () => undefined };
}
