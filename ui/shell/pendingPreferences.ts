// Team preferences merged by a configuration import live in the interface's local storage, which
// the back end cannot write: it keeps them pending until the interface has stored them here and
// acknowledged. Applied at start-up, after a backup restore, at each exchange-center refresh and
// right after a confirmed configuration import. The team screens may not reach the customers,
// rules or export profile themselves: the root hands them these operations.

import { saveCustomerList } from "../capture/customer_store";
import type { CodeRule } from "../capture/customer_codes";
import { normaliseSenderList, type CustomerEntry } from "../capture/customers";
import { EXPORT_PROFILE_KEY, normalizeExportProfile, type ExportProfile } from "../export/exportColumns";
import { invokeCommand } from "../lib/bridge";
import type { LocalTeamPreferences, PendingTeamPreferences } from "../lib/commands";
import { writeStoredJson } from "../lib/storage";
import { loadMatchRules, saveMatchRules } from "../warehouse/matchRules";
import type { MatchRule } from "../warehouse/matching";

// The root's state that the preferences replace.
export interface TeamPreferencesTarget {
  codeRule: () => CodeRule;
  setCustomers: (list: CustomerEntry[]) => void;
  setExportProfile: (profile: ExportProfile) => void;
}

// Rules first: they are checked before anything is written, so refused rules leave every
// section as it was and the preferences stay pending.
export async function applyTeamPreferences(
  preferences: PendingTeamPreferences,
  target: TeamPreferencesTarget,
): Promise<void> {
  const senders = normaliseSenderList(preferences.senders, target.codeRule());
  const profile = normalizeExportProfile(preferences.exportProfile);
  if (!Array.isArray(preferences.rules)) throw new Error("匹配规则无效");
  saveMatchRules(preferences.rules as MatchRule[]);
  saveCustomerList(senders);
  writeStoredJson(EXPORT_PROFILE_KEY, profile);
  target.setCustomers(senders);
  target.setExportProfile(profile);
  await invokeCommand("team_config_acknowledge");
}

// Applies whatever is pending; nothing pending is no error.
export async function applyPendingPreferences(target: TeamPreferencesTarget): Promise<void> {
  const pending = await invokeCommand("team_config_pending");
  if (pending !== null) await applyTeamPreferences(pending, target);
}

// What a configuration export carries and an import compares with: the root's customers and
// export profile and the stored match rules.
export function localTeamPreferences(customers: readonly CustomerEntry[], exportProfile: ExportProfile): LocalTeamPreferences {
  return { senders: customers, rules: loadMatchRules(), exportProfile };
}
