// The exchange center's back-end calls: the team summary, the receive preview and its
// confirmation, discarding a preview, and sharing a selection as a data package.

import { invokeCommand } from "../lib/bridge";
import type { CommandArgs, TeamImportResult, TeamReceivePreview, TeamSummary } from "../lib/commands";

export function readTeamSummary(): Promise<TeamSummary> {
  return invokeCommand("team_state");
}

// Asks for a package file and previews it; null when the file dialog was cancelled.
export function previewReceivedPackage(): Promise<TeamReceivePreview | null> {
  return invokeCommand("team_receive_preview");
}

export function confirmReceivedPackage(token: string): Promise<TeamImportResult> {
  return invokeCommand("team_receive_confirm", { token });
}

// Sent without waiting: the screen goes on whatever the answer.
export function discardPreview(token: string): void {
  invokeCommand("team_preview_discard", { token }).catch(() => undefined);
}

// Asks where to save and writes the package; the path, or null when the save dialog was cancelled.
export function shareSelection(args: CommandArgs<"team_selection_export">): Promise<string | null> {
  return invokeCommand("team_selection_export", args);
}
