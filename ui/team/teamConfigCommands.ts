// The configuration exchange's commands: exporting this workstation's configuration, previewing a
// colleague's package (the native dialogs run in the back end), confirming the previewed package
// with the chosen entries, and discarding a preview that will not be confirmed.

import { invokeCommand } from "../lib/bridge";
import type { LocalTeamPreferences, TeamConfigConfirmation, TeamConfigReview } from "../lib/commands";

export type { LocalTeamPreferences, TeamConfigConfirmation, TeamConfigReview };

// The written file's path, or null when the save dialog was cancelled.
export function exportTeamConfig(preferences: LocalTeamPreferences): Promise<string | null> {
  return invokeCommand("team_config_export", { preferences });
}

// The review of the picked package, or null when the open dialog was cancelled.
export function previewTeamConfig(local: LocalTeamPreferences): Promise<TeamConfigReview | null> {
  return invokeCommand("team_config_preview", { local });
}

// The older name of the preview; its two flags change nothing.
export function importTeamConfig(
  local: LocalTeamPreferences,
  replaceExisting: boolean,
  allowTeamChange: boolean,
): Promise<TeamConfigReview | null> {
  return invokeCommand("team_config_import", { local, replaceExisting, allowTeamChange });
}

export interface TeamConfigConfirm {
  token: string;
  local: LocalTeamPreferences;
  // Keys of the differing entries whose file content is taken.
  selected: string[];
  allowTeamChange: boolean;
}

export function confirmTeamConfig(confirm: TeamConfigConfirm): Promise<TeamConfigConfirmation> {
  return invokeCommand("team_config_confirm", confirm);
}

// Sent without waiting: a preview that is not confirmed only has to leave the back end's store.
export function discardTeamPreview(token: string): void {
  invokeCommand("team_preview_discard", { token }).catch(() => undefined);
}
