// The main window's close through the shell: the close request the page holds while it has
// registered for it, and the two ways the guard ends it.

import { invokeShell, listenEvent } from "../lib/bridge";

// Sent by the shell when the user asks to close the main window; registering for it with
// "event.listen" makes the shell hold the close.
export const CLOSE_REQUESTED_EVENT = "window-close-requested";

// Calls onRequest for each close request until the returned removal; onRegisterFailed when the
// shell refuses the registration (the window then closes unguarded).
export function holdCloseRequests(onRequest: () => void, onRegisterFailed: (error: unknown) => void): () => void {
  const stop = listenEvent(CLOSE_REQUESTED_EVENT, onRequest);
  invokeShell("event.listen", { event: CLOSE_REQUESTED_EVENT }).catch(onRegisterFailed);
  return () => {
    stop();
    invokeShell("event.unlisten", { event: CLOSE_REQUESTED_EVENT }).catch(() => undefined);
  };
}

// Asks the shell to close the window; the close request it sends comes back to the page.
export function closeWindow(): Promise<void> {
  return invokeShell<void>("window.close");
}

// Closes the window at once, without a close request.
export function destroyWindow(): Promise<void> {
  return invokeShell<void>("window.destroy");
}
