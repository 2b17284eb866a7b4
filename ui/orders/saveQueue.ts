// Stores of the order grid run one after another in the order they were made: each step starts
// when the one before has finished. A failing step reports its error and the chain goes on, so
// one bad store never holds back the edits made after it.

export interface SaveQueue {
  /** Runs the step after every earlier one; resolves when it has finished, failed or not. */
  enqueue: (step: () => Promise<unknown>) => Promise<void>;
  /** Resolves once every step queued so far has finished. */
  drained: () => Promise<void>;
}

export function createSaveQueue(onError: (error: unknown) => void): SaveQueue {
  let tail: Promise<void> = Promise.resolve();
  return {
    enqueue(step) {
      tail = tail.then(() =>
        step().then(
          () => undefined,
          (error: unknown) => onError(error),
        ),
      );
      return tail;
    },
    drained() {
      return tail;
    },
  };
}
