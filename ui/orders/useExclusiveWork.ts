// The order center's exclusive operations (deleting, exporting, a bulk change, a restore, an
// edit's save): one at a time, the frame told when one starts and ends, a failure handed to the
// page to show.

import { useEffect, useRef, useState } from "react";
import { describeError } from "../lib/errors";

export interface ExclusiveWork {
  busy: boolean;
  // True while one runs; read by actions that must not start meanwhile.
  running: { readonly current: boolean };
  // True when the work ran and went through.
  exclusive: (work: () => Promise<void>) => Promise<boolean>;
}

export function useExclusiveWork(onBusy: ((busy: boolean) => void) | undefined, onFailure: (message: string) => void) {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const announce = useRef(onBusy);
  announce.current = onBusy;
  const failed = useRef(onFailure);
  failed.current = onFailure;
  useEffect(
    () => () => {
      if (running.current) announce.current?.(false);
    },
    [],
  );
  const exclusive = async (work: () => Promise<void>): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    announce.current?.(true);
    try {
      await work();
      return true;
    } catch (failure) {
      failed.current(describeError(failure));
      return false;
    } finally {
      running.current = false;
      setBusy(false);
      announce.current?.(false);
    }
  };
  const work: ExclusiveWork = { busy, running, exclusive };
  return work;
}
