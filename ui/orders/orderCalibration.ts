// AI calibration of formal orders: which orders a run takes, and how its answers are written
// without overwriting an order that changed while the AI worked. An order counts as unchanged
// while its update time, its number of grid edits and its record form are those of the version
// read at the start; the merge (handed in with the AI call by the page's host) skips and counts
// every other order. The run's own state (the calibrating flag) belongs to the caller.

export type CalibrationRequest = { kind: "all" } | { kind: "problems" } | { kind: "orders"; ids: readonly string[] };

export interface CalibrationMerge<R> {
  records: R[];
  changed: number;
  fieldCount: number;
  skipped: number;
}

// What the page's host hands in: the workbench's quality check, calibration, merge and summary.
export interface OrderCalibrator<R> {
  usable: () => boolean;
  /** Ids of the orders the quality check finds an issue in, checked among the given orders. */
  problemIds: (orders: readonly R[]) => ReadonlySet<string>;
  calibrate: (orders: readonly R[], onProgress: (message: string) => void) => Promise<unknown[]>;
  merge: (
    current: readonly R[],
    read: ReadonlyMap<string, R>,
    answers: readonly unknown[],
    ids: readonly string[],
  ) => CalibrationMerge<R>;
  summary: (merge: CalibrationMerge<R>) => string;
}

// What the page gives a run: its views of the grid, the store and the save queue.
export interface CalibrationRun<R> {
  calibrator: OrderCalibrator<R>;
  /** All orders under the filter as it is now (or as it was, for the filter given). */
  readAll: (filter: object) => Promise<R[]>;
  filter: object;
  comparisonRows: readonly R[] | null;
  shownRows: () => readonly R[];
  viewKey: () => string;
  editCount: (id: string) => number;
  sameRecord: (a: R, b: R) => boolean;
  updatedAt: (order: R) => unknown;
  drained: () => Promise<void>;
  /** Runs the step behind every queued store; the step reports its own failure. */
  enqueue: (step: () => Promise<void>) => Promise<void>;
  applyRows: (rows: R[]) => void;
  store: (orders: readonly R[], context: readonly R[]) => Promise<void>;
  refresh: () => void;
  setStatus: (message: string) => void;
  describeError: (error: unknown) => string;
}

export const NEEDS_AI_KEY = "请先在 AI 设置中保存 API Key，再进行 AI 校准。";
export const NO_PROBLEM_ORDERS = "当前视图没有需要 AI 校准的问题记录。";
export const NOTHING_TO_CALIBRATE = "当前没有可校准的正式订单。";
export const ALL_DELETED = "AI 校准完成：这些记录已在等待期间被删除，未写入任何内容。";
export const calibrationFailed = (error: string) => `AI 校准失败：${error}`;
export const leftFilterTail = (count: number) => `另有 ${count} 条已删除或离开原筛选范围，未写入。`;

type Row = { id: string };

// Each order as it is now, or the version read at the start when it has not changed since, so
// the merge (which compares versions by identity) writes exactly the unchanged ones.
export function unchangedVersions<R extends Row>(
  now: readonly R[],
  read: ReadonlyMap<string, R>,
  countsAtStart: ReadonlyMap<string, number>,
  run: Pick<CalibrationRun<R>, "editCount" | "sameRecord" | "updatedAt">,
): R[] {
  return now.map((order) => {
    const earlier = read.get(order.id);
    if (!earlier) return order;
    const untouched =
      run.updatedAt(order) === run.updatedAt(earlier) &&
      run.editCount(order.id) === (countsAtStart.get(order.id) ?? 0) &&
      run.sameRecord(order, earlier);
    return untouched ? earlier : order;
  });
}

async function candidatesOf<R extends Row>(request: CalibrationRequest, run: CalibrationRun<R>): Promise<readonly R[]> {
  if (request.kind === "orders") return run.shownRows();
  return run.comparisonRows ?? (await run.readAll(run.filter));
}

// One calibration from start to end; resolves when it is over, whatever its outcome.
export async function calibrateOrders<R extends Row>(
  request: CalibrationRequest,
  run: CalibrationRun<R>,
): Promise<void> {
  const { calibrator } = run;
  if (!calibrator.usable()) {
    run.setStatus(NEEDS_AI_KEY);
    return;
  }
  run.setStatus("正在读取 AI 校准范围…");
  try {
    await run.drained();
    const startFilter = run.filter;
    const candidates = await candidatesOf(request, run);
    let scope: readonly R[];
    if (request.kind === "problems") {
      const problems = calibrator.problemIds(candidates);
      scope = candidates.filter((order) => problems.has(order.id));
      if (scope.length === 0) {
        run.setStatus(NO_PROBLEM_ORDERS);
        return;
      }
    } else if (request.kind === "orders") {
      const wanted = new Set(request.ids);
      scope = candidates.filter((order) => wanted.has(order.id));
    } else scope = candidates;
    if (scope.length === 0) {
      run.setStatus(NOTHING_TO_CALIBRATE);
      return;
    }
    const viewKey = run.viewKey();
    const read = new Map(scope.map((order) => [order.id, order]));
    const ids = scope.map((order) => order.id);
    const countsAtStart = new Map(ids.map((id) => [id, run.editCount(id)]));
    run.setStatus(`AI 校准准备中：${scope.length} 条`);
    const answers = await calibrator.calibrate(scope, run.setStatus);

    if (request.kind === "orders" && run.viewKey() === viewKey) {
      const shown = run.shownRows();
      if (!shown.some((order) => read.has(order.id))) {
        run.setStatus(ALL_DELETED);
        return;
      }
      const current = unchangedVersions(shown, read, countsAtStart, run);
      const merged = calibrator.merge(current, read, answers, ids);
      if (merged.records.some((order, index) => order !== current[index])) run.applyRows(merged.records);
      run.setStatus(calibrator.summary(merged));
      return;
    }

    const candidateIds = new Set(candidates.map((order) => order.id));
    let failure: unknown = null;
    let message = "";
    await run.enqueue(async () => {
      try {
        const fetched = (await run.readAll(startFilter)).filter((order) => candidateIds.has(order.id));
        const current = unchangedVersions(fetched, read, countsAtStart, run);
        const merged = calibrator.merge(current, read, answers, ids);
        const changed = merged.records.filter((order, index) => order !== current[index]);
        if (changed.length > 0) await run.store(changed, merged.records);
        run.refresh();
        const found = new Set(fetched.map((order) => order.id));
        const missing = ids.filter((id) => !found.has(id)).length;
        message = calibrator.summary(merged) + (missing > 0 ? leftFilterTail(missing) : "");
      } catch (error) {
        failure = error;
      }
    });
    if (failure !== null) throw failure;
    run.setStatus(message);
  } catch (error) {
    run.setStatus(calibrationFailed(run.describeError(error)));
  }
}
