// The transfer log of the exchange center: one collapsible entry per package this computer wrote
// or received, newest first as the team state lists them.

import type { TeamTransferLog } from "../lib/commands";
import { formatDateTime } from "../lib/format";

export function creatorName(name: string): string {
  return name || "其他电脑";
}

function LogEntry({ log }: { log: TeamTransferLog }) {
  const received = log.direction === "import";
  const created =
    log.packageCreatedAtMs === null || log.packageCreatedAtMs === undefined
      ? "旧版未记录文件时间"
      : formatDateTime(log.packageCreatedAtMs);
  return (
    <details className="exchange-log">
      <summary>
        <span className="exchange-log-title">
          {received
            ? `接收了 ${creatorName(log.packageCreatorWorkstationName)} 分享的数据`
            : "生成了一份可分享的数据文件"}
        </span>
        <span className="exchange-log-count">{received ? `新增 ${log.newItemCount} 条` : `${log.itemCount} 条`}</span>
        <time className="muted">{formatDateTime(log.occurredAtMs)}</time>
      </summary>
      <div className="exchange-log-body">
        <p>{`文件：${log.fileName}`}</p>
        <p>
          {`总计 ${log.itemCount} 条`}
          {received && `，新增 ${log.newItemCount} 条，${log.duplicateItemCount} 条已存在`}
        </p>
        <p>{`文件产生电脑：${log.packageCreatorWorkstationName} · ${created}`}</p>
        <p>{`执行电脑：${log.localWorkstationName}`}</p>
        <details className="exchange-technical">
          <summary>技术详情</summary>
          <p>{`文件编号：${log.packageId}`}</p>
          <p>{`来源电脑 ID：${log.packageCreatorWorkstationId}`}</p>
          <p>{`执行电脑 ID：${log.localWorkstationId}`}</p>
        </details>
      </div>
    </details>
  );
}

export function ExchangeTransfersTab({ logs }: { logs: readonly TeamTransferLog[] }) {
  return (
    <section className="exchange-section" aria-label="收发记录">
      <div className="exchange-section-head">
        <div>
          <h3>收发记录</h3>
          <p className="muted">文件保存不代表对方已经接收；这里仅记录本机实际收发操作。</p>
        </div>
      </div>
      {logs.length === 0 ? (
        <div className="exchange-empty">
          <strong>还没有收发记录</strong>
        </div>
      ) : (
        <div className="exchange-logs">
          {logs.map((log, index) => (
            <LogEntry key={`${log.packageId}-${log.occurredAtMs}-${index}`} log={log} />
          ))}
        </div>
      )}
      <p className="muted exchange-footer">显示最近 500 次，完整记录仍保存在本机数据库。</p>
    </section>
  );
}
