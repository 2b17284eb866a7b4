// The download's progress bar, shared by the settings panel and the floating notice.

import { progressPercent } from "./updateState";

export function UpdateProgressBar({ progress }: { progress: number }) {
  const percent = progressPercent(progress);
  return (
    <div className="update-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <div className="update-progress-fill" style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
    </div>
  );
}
