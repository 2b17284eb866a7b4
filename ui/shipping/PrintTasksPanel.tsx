// The print tasks of this workstation, 50 to a page, each with its documents' results: a task's
// status can be asked of the component again, its failed documents reprinted with their numbers,
// and the numbers still to handle copied for a spreadsheet.

import { ClipboardCopy, ListTree, Loader2, Printer, RefreshCw, Search } from "lucide-react";
import { Fragment, useCallback, useEffect, useRef, useState } from "react";
import { copyText } from "../lib/clipboard";
import { formatDateTime } from "../lib/format";
import {
  TASKS_PAGE_SIZE,
  documentStatusLook,
  maskedErrorText,
  normalizePrintTasks,
  pagerOf,
  pendingLines,
  shortTaskId,
  taskCourier,
  taskStatusLook,
  type PrintTask,
} from "./printTaskRecords";
import { ordersByIds, printTasks } from "./waybillCommands";
import { applyTaskReceipt, queryTaskReceipt, reprintItems } from "./waybillOperations";
import type { WaybillOrder } from "./waybillRecords";
import { fromFormalOrder } from "../records/formalOrder";

export interface PrintTasksPanelProps {
  printer: string;
  onMessage(text: string): void;
  onOrdersChanged(): void;
}

const COLUMNS = ["任务 ID", "创建时间", "打印机", "快递公司", "面单数量", "成功", "失败", "未确认", "当前状态", "操作"];

export function PrintTasksPanel({ printer, onMessage, onOrdersChanged }: PrintTasksPanelProps) {
  const [tasks, setTasks] = useState<PrintTask[]>([]);
  const [total, setTotal] = useState(0);
  const [offset, setOffset] = useState(0);
  const [loading, setLoading] = useState(false);
  const [openTask, setOpenTask] = useState<string | null>(null);
  const [busyTask, setBusyTask] = useState<string | null>(null);
  const latest = useRef({ printer, onMessage, onOrdersChanged, offset });
  latest.current = { printer, onMessage, onOrdersChanged, offset };
  const say = useCallback((text: string) => latest.current.onMessage(text), []);

  const load = useCallback(
    async (at: number) => {
      setLoading(true);
      try {
        const page = await printTasks(TASKS_PAGE_SIZE, at);
        setTasks(normalizePrintTasks(page.tasks));
        setTotal(typeof page.total === "number" ? page.total : 0);
        setOffset(at);
      } catch (error) {
        say(`读取打印任务失败：${maskedErrorText(error)}`);
      } finally {
        setLoading(false);
      }
    },
    [say],
  );

  useEffect(() => {
    void load(0);
  }, [load]);

  const ordersOf = useCallback(async (task: PrintTask): Promise<WaybillOrder[]> => {
    const ids = [...new Set(task.documents.map((document) => document.recordId).filter((id) => id !== ""))];
    if (ids.length === 0) return [];
    const orders = await ordersByIds(ids);
    return orders.map((order) => fromFormalOrder(order) as unknown as WaybillOrder);
  }, []);

  const afterChange = useCallback(() => {
    latest.current.onOrdersChanged();
    void load(latest.current.offset);
  }, [load]);

  const requery = useCallback(
    async (task: PrintTask) => {
      setBusyTask(task.taskId);
      try {
        const orders = await ordersOf(task);
        if (orders.length === 0) {
          say(
            `任务 ${task.taskId} 涉及 ${task.documentCount} 张面单，但这些正式订单已不存在（可能被删除），无法回填。`,
          );
          return;
        }
        const receipt = await queryTaskReceipt(task.taskId);
        if (receipt.taskState === "unknown") {
          say(`任务 ${task.taskId} 的回执结构无法识别，状态保持不变（不会假成功）。`);
          return;
        }
        const counts = await applyTaskReceipt(orders, task.taskId, receipt.perDocument, receipt.messages);
        say(
          receipt.taskState === "pending"
            ? `任务 ${task.taskId} 仍在云打印组件处理中：本次已确认 ${counts.checked} 张（成功 ${counts.printed} / 失败 ${counts.failed}）。`
            : `任务 ${task.taskId} 已重新查询：成功 ${counts.printed} 张、失败 ${counts.failed} 张、仍无结论 ${counts.unchanged} 张。`,
        );
        afterChange();
      } catch (error) {
        say(`重新查询任务状态失败：${maskedErrorText(error)}`);
      } finally {
        setBusyTask(null);
      }
    },
    [ordersOf, say, afterChange],
  );

  const reprint = useCallback(
    async (task: PrintTask) => {
      const failedIds = new Set(task.documents.filter((d) => d.status === "failed").map((d) => d.recordId));
      if (failedIds.size === 0) {
        say("该任务没有可重打的失败项。");
        return;
      }
      setBusyTask(task.taskId);
      try {
        const orders = (await ordersOf(task)).filter((order) => failedIds.has(order.id));
        if (orders.length === 0) {
          say("该任务的失败面单对应的正式订单已不存在（可能被删除），无法重打。");
          return;
        }
        const results = await reprintItems(orders, latest.current.printer, (progress) => say(progress.message));
        const succeeded = results.filter((entry) => entry.phase === "printed").length;
        const failed = results.filter((entry) => entry.phase === "print_failed").length;
        say(
          `重打完成：成功 ${succeeded} · 失败 ${failed} · 未确认 ${results.length - succeeded - failed}（全部复用原单号）。`,
        );
        afterChange();
      } catch (error) {
        say(`重打失败项失败：${maskedErrorText(error)}`);
      } finally {
        setBusyTask(null);
      }
    },
    [ordersOf, say, afterChange],
  );

  const copyPending = useCallback(
    async (task: PrintTask) => {
      const lines = pendingLines(task);
      if (lines.length === 0) {
        say("该任务没有失败或未确认的单号。");
        return;
      }
      try {
        await copyText(lines.join("\n"));
        say(`已复制 ${lines.length} 条待处理单号（可粘贴到 Excel）。`);
      } catch {
        say("复制失败，请检查剪贴板权限。");
      }
    },
    [say],
  );

  const pager = pagerOf(offset, total);
  return (
    <section className="shipping-panel print-tasks" aria-label="打印任务">
      <div className="print-tasks-toolbar">
        <strong>{loading ? "加载中…" : `共 ${total} 个打印任务 · 第 ${pager.page} / ${pager.pages} 页`}</strong>
        <span className="shipping-hint">
          任务由本机履约事件按云打印 taskID 聚合；任务提交成功 ≠ 打印成功，最终结果以云打印组件回执为准。
        </span>
        <button type="button" disabled={loading} onClick={() => void load(offset)}>
          <RefreshCw size={14} aria-hidden="true" /> 刷新任务
        </button>
      </div>
      {busyTask !== null ? (
        <p className="shipping-hint" role="status">
          <Loader2 size={14} aria-hidden="true" className="shipping-spin" /> 正在处理任务 {busyTask}…
        </p>
      ) : null}
      {tasks.length === 0 ? (
        <p className="shipping-hint">还没有打印任务记录。提交打印后，这里会按云打印任务 ID 汇总每张面单的真实结果。</p>
      ) : (
        <div className="print-tasks-scroll">
          <table className="print-tasks-table">
            <thead>
              <tr>
                {COLUMNS.map((column) => (
                  <th key={column}>{column}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {tasks.map((task) => {
                const look = taskStatusLook(task.status);
                const busy = busyTask === task.taskId;
                return (
                  <Fragment key={task.taskId}>
                    <tr>
                      <td className="print-task-id" title={task.taskId}>
                        {shortTaskId(task.taskId)}
                      </td>
                      <td>{formatDateTime(task.createdAtMs)}</td>
                      <td>{task.printerName || "组件默认打印机"}</td>
                      <td>{taskCourier(task)}</td>
                      <td>{task.documentCount}</td>
                      <td>{task.succeeded}</td>
                      <td className={task.failed !== 0 ? "danger-text" : undefined}>{task.failed}</td>
                      <td>{task.unconfirmed}</td>
                      <td>
                        <span className={`waybill-status tone-${look.tone}`}>{look.label}</span>
                      </td>
                      <td>
                        <div className="print-task-actions">
                          <button
                            type="button"
                            aria-expanded={openTask === task.taskId}
                            onClick={() => setOpenTask((open) => (open === task.taskId ? null : task.taskId))}
                          >
                            <ListTree size={14} aria-hidden="true" /> 详情
                          </button>
                          <button type="button" disabled={busy} onClick={() => void requery(task)}>
                            <Search size={14} aria-hidden="true" /> 重新查询状态
                          </button>
                          {task.failed > 0 ? (
                            <button type="button" disabled={busy} onClick={() => void reprint(task)}>
                              <Printer size={14} aria-hidden="true" /> 重打失败项
                            </button>
                          ) : null}
                          {task.failed + task.unconfirmed > 0 ? (
                            <button type="button" onClick={() => void copyPending(task)}>
                              <ClipboardCopy size={14} aria-hidden="true" /> 复制待处理单号
                            </button>
                          ) : null}
                        </div>
                      </td>
                    </tr>
                    {openTask === task.taskId ? (
                      <tr className="print-task-detail">
                        <td colSpan={COLUMNS.length}>
                          <p className="shipping-hint">逐单结果按 documentID 判定：一张成功不会把整批标成功。</p>
                          <table className="print-task-documents">
                            <thead>
                              <tr>
                                <th>快递单号</th>
                                <th>结果</th>
                                <th>失败原因</th>
                                <th>最后事件时间</th>
                              </tr>
                            </thead>
                            <tbody>
                              {task.documents.map((document, index) => {
                                const documentLook = documentStatusLook(document.status);
                                return (
                                  <tr key={`${document.recordId}|${index}`}>
                                    <td>{document.trackingNumber || "—"}</td>
                                    <td>
                                      <span className={`waybill-status tone-${documentLook.tone}`}>
                                        {documentLook.label}
                                      </span>
                                    </td>
                                    <td>{document.safeErrorMessage || document.errorCode || "—"}</td>
                                    <td>{formatDateTime(document.lastEventAtMs)}</td>
                                  </tr>
                                );
                              })}
                            </tbody>
                          </table>
                        </td>
                      </tr>
                    ) : null}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {pager.pages > 1 ? (
        <div className="print-tasks-pager">
          <button
            type="button"
            disabled={!pager.hasPrevious || loading}
            onClick={() => void load(Math.max(0, offset - TASKS_PAGE_SIZE))}
          >
            上一页
          </button>
          <span>
            第 {pager.page} / {pager.pages} 页
          </span>
          <button
            type="button"
            disabled={!pager.hasNext || loading}
            onClick={() => void load(offset + TASKS_PAGE_SIZE)}
          >
            下一页
          </button>
        </div>
      ) : null}
      <p className="shipping-hint">
        重打只会复用原单号与原打印数据；需要使用新单号时必须走「作废并重新取号」的二次确认。
      </p>
    </section>
  );
}
