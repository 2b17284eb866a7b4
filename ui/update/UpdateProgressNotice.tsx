// The floating notice of an installation started from this window. It has no close button: after
// a failure it stays until the next installation or cancellation changes the activity.

import { X } from "lucide-react";
import { formatByteSize } from "../lib/format";
import { UpdateProgressBar } from "./UpdateProgressBar";
import { progressPercent, type UpdateActivity } from "./updateState";
import "./update.css";

export interface UpdateProgressNoticeProps {
  activity: UpdateActivity;
  onCancel: () => void;
}

function downloadedLine(activity: UpdateActivity): string {
  let line = `已下载 ${formatByteSize(activity.downloadedBytes)}`;
  if (activity.totalBytes !== null) line += ` / ${formatByteSize(activity.totalBytes)}`;
  if (activity.progress > 0) line += `\u3000${progressPercent(activity.progress)}%`;
  return line;
}

export function UpdateProgressNotice({ activity, onCancel }: UpdateProgressNoticeProps) {
  if (!activity.active || activity.status === "") return null;
  return (
    <div className={activity.failed ? "update-notice failed" : "update-notice"} role="status">
      <strong className="update-notice-heading">{activity.failed ? "更新未完成" : "正在更新"}</strong>
      <p className="update-notice-status">{activity.status}</p>
      {activity.progress > 0 && <UpdateProgressBar progress={activity.progress} />}
      {activity.downloadedBytes > 0 && <p className="update-notice-bytes">{downloadedLine(activity)}</p>}
      {activity.canCancel && (
        <button type="button" className="secondary-button" onClick={onCancel}>
          <X size={16} aria-hidden="true" />
          取消下载
        </button>
      )}
    </div>
  );
}
