import { availableState, updateState } from "./fakeUpdateBackend";
import {
  applyUpdateEvent,
  IDLE_ACTIVITY,
  onDemandCheckOutcome,
  releaseNoteParagraphs,
  startingActivity,
  type UpdateActivity,
} from "./updateState";

// Half-way through a 1000-byte download.
const downloading: UpdateActivity = {
  active: true,
  status: "正在下载软件更新…",
  progress: 0.5,
  downloadedBytes: 500,
  totalBytes: 1000,
  canCancel: true,
  failed: false,
};

describe("applyUpdateEvent", () => {
  it.each<[string, UpdateActivity, unknown, Partial<UpdateActivity>]>([
    ["Started with a length takes it", IDLE_ACTIVITY, { event: "Started", data: { contentLength: 4096 } },
      { active: true, status: "正在下载软件更新…", totalBytes: 4096, canCancel: true, failed: false }],
    ["Started without a length keeps the manifest size", { ...downloading, totalBytes: 777 },
      { event: "Started", data: { contentLength: null } }, { totalBytes: 777 }],
    ["Started clears an earlier failure", { ...downloading, failed: true, canCancel: false },
      { event: "Started", data: { contentLength: 1000 } }, { failed: false, canCancel: true }],
    ["Progress sets the fraction", downloading, { event: "Progress", data: { chunkLength: 250, downloaded: 750 } },
      { downloadedBytes: 750, progress: 0.75 }],
    ["Progress past the size stops at 1", downloading, { event: "Progress", data: { chunkLength: 9, downloaded: 1009 } },
      { downloadedBytes: 1009, progress: 1 }],
    ["Progress without a size keeps the fraction", { ...downloading, totalBytes: null, progress: 0 },
      { event: "Progress", data: { chunkLength: 64, downloaded: 64 } }, { downloadedBytes: 64, progress: 0 }],
    ["Progress with a size of 0 keeps the fraction", { ...downloading, totalBytes: 0, progress: 0.2 },
      { event: "Progress", data: { chunkLength: 64, downloaded: 64 } }, { downloadedBytes: 64, progress: 0.2 }],
    ["Retrying starts the count again", downloading,
      { event: "Retrying", data: { attempt: 2, maxAttempts: 3, message: "connection reset" } },
      { status: "下载中断，正在进行第 2 / 3 次安全重试…", downloadedBytes: 0, progress: 0, canCancel: true }],
    ["Downloaded", downloading, { event: "Downloaded" },
      { status: "下载完成，正在验证更新签名和文件完整性…", progress: 1, canCancel: false }],
    ["Verified", downloading, { event: "Verified", data: { sha256: "ab".repeat(32) } },
      { status: "签名和 SHA-256 校验通过，正在准备安装…", progress: 1, canCancel: false }],
    ["Preparing", downloading, { event: "Preparing" },
      { status: "正在准备安装，本地数据不会被删除…", progress: 1, canCancel: false }],
    ["Installing", downloading, { event: "Installing" },
      { status: "正在安装，寄单匣将自动重启…", progress: 1, canCancel: false }],
    ["Cancelled goes idle", downloading, { event: "Cancelled" }, IDLE_ACTIVITY],
    ["Failed keeps the figures", downloading, { event: "Failed", data: { message: "更新包 SHA-256 与控制中心 manifest 不一致，已拒绝安装" } },
      { active: true, status: "更新包 SHA-256 与控制中心 manifest 不一致，已拒绝安装", canCancel: false, failed: true, progress: 0.5, downloadedBytes: 500 }],
    ["an unknown event changes nothing", downloading, { event: "Paused" }, downloading],
    ["a message that is not an object changes nothing", downloading, "Started", downloading],
  ])("%s", (_name, before, message, want) => {
    const after = applyUpdateEvent(before, message);
    expect(after).toEqual({ ...before, ...want });
  });
});

describe("onDemandCheckOutcome", () => {
  it.each<[string, Parameters<typeof onDemandCheckOutcome>[0], boolean, string | null]>([
    ["an offer opens the prompt silently", availableState(), true, null],
    ["up to date with a status", updateState({ phase: "noUpdate", status: "当前已是最新版本：0.30.1" }), false, "当前已是最新版本：0.30.1"],
    ["up to date without a status", updateState({ phase: "noUpdate" }), false, "当前已是最新版本：0.30.1"],
    ["up to date, only the display version known", updateState({ phase: "noUpdate", currentVersion: "" }), false, "当前已是最新版本：0.30"],
    ["a failure with its status", updateState({ phase: "failed", status: "更新失败：坏清单", error: "坏清单" }), false, "更新失败：坏清单"],
    ["a failure without a status shows the error", updateState({ phase: "failed", error: "坏清单" }), false, "坏清单"],
    ["an error in another phase counts as failure", updateState({ phase: "interrupted", error: "断开" }), false, "断开"],
    ["another phase with a status", updateState({ phase: "skipped", status: "已跳过此版本：0.31.0" }), false, "已跳过此版本：0.31.0"],
    ["another phase without a status", updateState({ phase: "idle" }), false, "当前没有可安装的新版本。"],
  ])("%s", (_name, state, promptVisible, message) => {
    expect(onDemandCheckOutcome(state)).toEqual({ promptVisible, message });
  });
});

describe("release notes and the starting activity", () => {
  it.each<[string, string[]]>([
    ["修复导出\n\n新增面单模板", ["修复导出", "\u00a0", "新增面单模板"]],
    ["  第一行  \r\n\t第二行", ["第一行", "第二行"]],
    [" \n ", ["本次更新包含稳定性改进。"]],
  ])("%j gives %j", (notes, want) => {
    expect(releaseNoteParagraphs(notes)).toEqual(want);
  });

  it.each<[string, Parameters<typeof startingActivity>[0], string, number | null]>([
    ["names the target version", availableState(), "正在准备下载寄单匣 0.31.0…", 2 * 1024 * 1024],
    ["falls back to the display version", availableState({ targetVersion: "", totalBytes: null }), "正在准备下载寄单匣 0.31…", null],
    ["says 更新 without any state", null, "正在准备下载寄单匣 更新…", null],
  ])("%s", (_name, state, status, totalBytes) => {
    expect(startingActivity(state)).toEqual({
      active: true, status, progress: 0, downloadedBytes: 0, totalBytes, canCancel: true, failed: false,
    });
  });
});
