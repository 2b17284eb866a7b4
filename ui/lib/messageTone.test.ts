import { messageTone } from "./messageTone";

it.each([
  ["就绪。规则识别完全离线。", "info"],
  ["", "info"],
  ["   ", "info"],
  ["本地备份已导出：/tmp/a.velto-backup", "info"],
  ["已取消导出本地备份。", "info"],
  ["本地备份失败：磁盘已满", "error"],
  ["工作台自动保存失败，请勿关闭软件并检查本机存储权限。", "error"],
  ["保存失败", "error"],
  ["失败原因统计", "info"],
  ["无法定位应用数据目录", "error"],
  ["API Key 不存在，请重新保存。", "error"],
  ["安全码不正确。", "error"],
  ["请先登录", "error"],
])("%j is %s", (message, tone) => {
  expect(messageTone(message)).toBe(tone);
});
