// How times and byte sizes are shown everywhere in the interface.

const EM_DASH = "—";

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

// "YYYY-MM-DD HH:mm:ss" of the moment `ms` on the wall clock of the zone whose offset is given
// (minutes to add to local time to get UTC: -480 for UTC+8). Without an offset the computer's own
// zone is used as it was at that moment, so daylight-saving time is right for old times too.
export function formatDateTime(ms: number | null | undefined, offsetMinutes?: number | null): string {
  if (!ms || !Number.isFinite(ms)) return EM_DASH;
  const offset = offsetMinutes ?? new Date(ms).getTimezoneOffset();
  const wall = new Date(ms - offset * 60_000);
  if (Number.isNaN(wall.getTime())) return EM_DASH;
  const date = `${wall.getUTCFullYear()}-${pad2(wall.getUTCMonth() + 1)}-${pad2(wall.getUTCDate())}`;
  const time = `${pad2(wall.getUTCHours())}:${pad2(wall.getUTCMinutes())}:${pad2(wall.getUTCSeconds())}`;
  return `${date} ${time}`;
}

// Sizes in powers of 1024, written B, KB or MB with one decimal above bytes.
export function formatByteSize(bytes: number | string | null | undefined): string {
  const value = bytes === null || bytes === undefined || bytes === "" ? 0 : Number(bytes);
  if (!Number.isFinite(value) || value <= 0) return EM_DASH;
  if (value < 1024) return `${value} B`;
  if (value < 1024 * 1024) return `${(value / 1024).toFixed(1)} KB`;
  return `${(value / (1024 * 1024)).toFixed(1)} MB`;
}

// Made once: a formatter takes about a tenth of a millisecond to make, and the frame and the AI
// dialogs draw their figures on every render of the root.
let groupedNumbers: Intl.NumberFormat | undefined;

/** A count with its thousands grouped, as Chinese text writes it ("12,345"). */
export function groupedNumber(value: number): string {
  groupedNumbers ??= new Intl.NumberFormat("zh-CN");
  return groupedNumbers.format(value);
}
