// Loads of the order center: each request waits 120 ms for a later one to replace it, and an
// answer (or error) of any request but the latest is dropped, so a slow early answer never
// overwrites a later one. A fetch that hands out parts of its answer early asks `isLatest` first.

export const LOAD_DELAY_MS = 120;

export interface LatestLoader<A> {
  request: (args: A) => void;
  cancel: () => void;
}

export function latestLoader<A, R>(
  fetch: (args: A, isLatest: () => boolean) => Promise<R>,
  handlers: { onStart?: () => void; onResult: (result: R) => void; onError: (error: unknown) => void },
  delayMs = LOAD_DELAY_MS,
): LatestLoader<A> {
  let sequence = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    request(args) {
      const mine = ++sequence;
      clearTimeout(timer);
      handlers.onStart?.();
      timer = setTimeout(() => {
        fetch(args, () => mine === sequence).then(
          (result) => {
            if (mine === sequence) handlers.onResult(result);
          },
          (error: unknown) => {
            if (mine === sequence) handlers.onError(error);
          },
        );
      }, delayMs);
    },
    cancel() {
      sequence++;
      clearTimeout(timer);
    },
  };
}
