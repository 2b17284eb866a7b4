// What the main window's root holds for several pages and settings sections: the status message,
// the general settings and the senders they choose from, the signed-in account, the database path
// and the window's own actions. The root provides it once; a page or a section reads it with
// useWindowState instead of being handed each value.

import { createContext, useContext, type Dispatch, type SetStateAction } from "react";
import type { LocalTeamPreferences, PendingTeamPreferences, TeamOrigin } from "./commands";
import type { GeneralSettings, SenderSummary } from "./generalSettings";

// What pages and sections read of the account.
export interface WindowAccount {
  registered?: boolean;
  phone?: string;
  deviceId?: string;
  controlCenterReachable?: boolean;
}

export interface WindowState {
  message: string;
  setMessage: (message: string) => void;
  general: GeneralSettings;
  // A change made by the user: the root also lets the workbench's sender follow a new default.
  onGeneral: (next: GeneralSettings) => void;
  setGeneral: Dispatch<SetStateAction<GeneralSettings>>;
  senders: readonly SenderSummary[];
  account: WindowAccount;
  openAccount: () => void;
  dataPath: string;
  showPage: (page: string) => void;
  // Makes the history and order lists reload.
  refreshHistory: () => void;
  // This workstation's team origin (null until read) and the team busy flag ("团队协作").
  teamOrigin: TeamOrigin | null;
  setTeamOrigin: (origin: TeamOrigin) => void;
  // Stores team preferences that a configuration import left pending, if any.
  applyPendingPreferences: () => Promise<void>;
  // Stores given merged team preferences (a confirmed configuration import's), then acknowledges.
  applyTeamPreferences: (preferences: PendingTeamPreferences) => Promise<void>;
  // This workstation's customers, match rules and export profile as they are now.
  teamPreferences: () => LocalTeamPreferences;
  teamBusy: boolean;
  setTeamBusy: (busy: boolean) => void;
  // An export is being frozen, built or written ("导出文件写入").
  exportBusy: boolean;
  openTeamSettings: () => void;
  // Raised after operations that change saved data: the order center reloads everything.
  historyRefresh: number;
  // The latest request to the order center to show a fulfilment view; each new one has a larger token.
  orderCenterRequest: OrderCenterRequest | null;
  openOrderCenterView: (view: string) => void;
  // Raised each time the team settings are asked for; 0 again once another page is shown.
  teamSettingsRequest: number;
  // Shows the settings page on one of its sections.
  openSettingsSection: (section: string) => void;
}

export interface OrderCenterRequest {
  view: string;
  token: number;
}

export const WindowStateContext = createContext<WindowState | null>(null);

export function useWindowState(): WindowState {
  const state = useContext(WindowStateContext);
  if (!state) throw new Error("useWindowState is used outside the main window");
  return state;
}
