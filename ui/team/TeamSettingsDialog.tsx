// The content of the order center's "团队设置" dialog: reads the team identity when it opens and
// after every change, hands the origin to the root, and shows the settings panel on it.

import { useCallback, useEffect, useRef, useState } from "react";
import type { PendingTeamPreferences, TeamOrigin } from "../lib/commands";
import { errorText } from "../lib/errors";
import { TeamSettingsPanel } from "./TeamSettingsPanel";
import type { LocalTeamPreferences } from "./teamConfigCommands";
import { readTeamIdentity, type TeamIdentityState } from "./teamIdentity";

export interface TeamSettingsDialogProps {
  preferences: () => LocalTeamPreferences;
  applyPreferences: (preferences: PendingTeamPreferences) => Promise<void>;
  onOrigin: (origin: TeamOrigin) => void;
  onBusy: (busy: boolean) => void;
}

type Loaded = { identity: TeamIdentityState } | { error: string } | null;

export function TeamSettingsDialog({ preferences, applyPreferences, onOrigin, onBusy }: TeamSettingsDialogProps) {
  const [loaded, setLoaded] = useState<Loaded>(null);
  // Only the latest read counts, and none after the dialog has closed.
  const reads = useRef(0);
  const originReport = useRef(onOrigin);
  originReport.current = onOrigin;

  const reload = useCallback(async () => {
    const read = ++reads.current;
    try {
      const identity = await readTeamIdentity();
      if (read !== reads.current) return;
      originReport.current(identity.origin);
      setLoaded({ identity });
    } catch (failure) {
      if (read === reads.current) setLoaded({ error: errorText(failure) });
    }
  }, []);

  useEffect(() => {
    void reload();
    return () => {
      reads.current += 1;
    };
  }, [reload]);

  if (loaded === null) return <p className="team-settings-loading muted">正在读取团队设置…</p>;
  if ("error" in loaded)
    return (
      <p className="team-settings-message" role="alert">
        {loaded.error}
      </p>
    );
  return (
    <TeamSettingsPanel
      identity={loaded.identity}
      preferences={preferences}
      applyPreferences={applyPreferences}
      onChanged={reload}
      onBusy={onBusy}
    />
  );
}
