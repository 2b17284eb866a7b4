// Busy keys: a feature that runs an operation an update must not interrupt reports it to the
// update guard under its key while it runs. Failures are ignored; outside the shell nothing is sent.

import { useEffect } from "react";
import { invokeCommand, isDesktopShell } from "./bridge";

// Tells the update guard whether an operation is running; failures are ignored.
export function reportBusyKey(key: string, active: boolean): void {
  invokeCommand("set_app_update_guard", { key, active }).catch(() => undefined);
}

// Reports the flag under the key after the first display and after every change.
export function useBusyKey(key: string, active: boolean): void {
  useEffect(() => {
    if (isDesktopShell()) reportBusyKey(key, active);
  }, [key, active]);
}
