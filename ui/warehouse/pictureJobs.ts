// Preparing a picture waits mostly on the web view's image decoder, which works beside the page's
// thread: a few preparations at a time read a workbook's pictures several times faster than one
// by one, while holding only a few pictures' bytes at once.

export const PICTURE_JOBS_AT_ONCE = 6;

/** Runs every job, at most `limit` at a time; resolves when all have settled. Jobs never throw. */
export async function runPictureJobs(
  jobs: ReadonlyArray<() => Promise<void>>,
  limit = PICTURE_JOBS_AT_ONCE,
): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const job = jobs[next];
      next += 1;
      await job();
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, jobs.length) }, worker));
}
