// One queue for every write of the workbench to the back end (the workspace save and the order
// center's batch save): operations run one at a time in the order asked for, and a failed one
// does not stop the next.

export interface SaveLock {
  run<T>(operation: () => Promise<T>): Promise<T>;
}

export function createSaveLock(): SaveLock {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    run<T>(operation: () => Promise<T>): Promise<T> {
      const next = tail.then(operation, operation);
      tail = next.catch(() => undefined);
      return next;
    },
  };
}

// The queue shared by the whole main window.
export const workbenchSaveLock: SaveLock = createSaveLock();
