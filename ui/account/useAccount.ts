// The root's hold on the account: the state, the dialog's open flag, and the runner that performs
// one account action at a time (busy on, error cleared, action, adopt the new state, close the
// dialog once signed in, mapped error text, busy off).

import { useCallback, useRef, useState } from "react";
import { describeError } from "../lib/errors";
import {
  INITIAL_ACCOUNT_STATE,
  loadAccountState,
  registerAccount,
  signIn,
  signOut,
  type AccountState,
} from "./account";

export function useAccount() {
  const [account, setAccount] = useState<AccountState>(INITIAL_ACCOUNT_STATE);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);

  const run = useCallback(async (action: () => Promise<AccountState>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    try {
      const next = await action();
      setAccount(next);
      if (next.registered) setDialogOpen(false);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  return {
    account,
    setAccount,
    dialogOpen,
    openDialog: useCallback(() => setDialogOpen(true), []),
    closeDialog: useCallback(() => setDialogOpen(false), []),
    busy,
    error,
    register: useCallback(
      (phone: string, name: string, pin: string) => void run(() => registerAccount(phone, name, pin)),
      [run],
    ),
    signIn: useCallback((phone: string, pin: string) => void run(() => signIn(phone, pin)), [run]),
    signOut: useCallback(() => void run(signOut), [run]),
    // After the profile or PIN changed: a fresh state, without closing the dialog.
    reload: useCallback(() => {
      loadAccountState(true).then(setAccount, () => {});
    }, []),
  };
}
