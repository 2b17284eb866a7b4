// The back end's export-file commands as the export flow and the settings use them. Outside the
// desktop shell the dialogs answer null (nothing is chosen) and the direct write is refused.

import { NOT_IN_SHELL, invokeCommand, isDesktopShell, revealInFileManager } from "../lib/bridge";

export type ExportFormat = "xlsx" | "xls";

// The bridge carries bytes as a list of numbers 0-255.
function byteList(bytes: Uint8Array): number[] {
  return Array.from(bytes);
}

// Writes into the default export directory under the name or its first free numbered variant;
// answers the written path.
export async function writeExportFile(directory: string, fileName: string, bytes: Uint8Array): Promise<string> {
  if (!isDesktopShell()) throw new Error(NOT_IN_SHELL);
  return invokeCommand("write_export_file", { directory, fileName, bytes: byteList(bytes) });
}

// Asks for the place with the save dialog; null when the user cancels.
export async function saveExportFile(defaultPath: string, format: ExportFormat, bytes: Uint8Array): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand("save_export_file", { defaultPath, format, bytes: byteList(bytes) });
}

// The folder the user chose for exports, or null when the chooser was cancelled.
export async function selectExportDirectory(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return invokeCommand("select_export_directory");
}

// Shows an exported file in the file manager; does nothing outside the shell.
export function revealExportedFile(path: string): Promise<void> {
  return revealInFileManager(path);
}
