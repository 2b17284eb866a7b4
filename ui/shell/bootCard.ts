// The boot-failure card, built from plain elements so it shows even when React never ran.
import { holdsBootFrame } from "./bootFrame";

export const BOOT_FAILURE_TITLE = "寄单匣启动失败";
export const BOOT_FAILURE_HINT = "界面加载时发生错误。请重新打开软件；如果仍然出现，请把下面的错误信息发给开发人员。";
export const UNKNOWN_BOOT_ERROR = "未知启动错误";

export function bootErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return UNKNOWN_BOOT_ERROR;
}

// Replaces the root's children by the card, unless a view has already rendered into the root
// (the frame the page drew itself is no view).
export function showBootFailure(root: HTMLElement | null, error: unknown): void {
  if (!root || (root.firstElementChild && !holdsBootFrame(root))) return;
  const doc = root.ownerDocument;

  const page = doc.createElement("main");
  page.style.cssText =
    "min-height:100vh;display:grid;place-items:center;padding:32px;box-sizing:border-box;background:#f3f4f6;color:#20252c;" +
    "font-family:-apple-system, BlinkMacSystemFont, 'PingFang SC', 'Microsoft YaHei', sans-serif";

  const card = doc.createElement("section");
  card.style.cssText =
    "width:min(560px, 100%);box-sizing:border-box;border:1px solid #e1e4e8;border-radius:16px;padding:24px;background:#fff;" +
    "box-shadow:0 8px 30px rgba(28,35,44,.08)";

  const heading = doc.createElement("h1");
  heading.style.cssText = "margin:0 0 10px;font-size:18px";
  heading.textContent = BOOT_FAILURE_TITLE;

  const hint = doc.createElement("p");
  hint.style.cssText = "margin:0;color:#68707a;font-size:13px;line-height:1.7";
  hint.textContent = BOOT_FAILURE_HINT;

  const detail = doc.createElement("pre");
  detail.style.cssText =
    "margin:16px 0 0;border-radius:10px;padding:12px;white-space:pre-wrap;overflow-wrap:anywhere;background:#f6f7f8;" +
    "color:#a13c47;font:12px/1.6 ui-monospace, SFMono-Regular, Menlo, monospace";
  detail.textContent = bootErrorText(error);

  card.append(heading, hint, detail);
  page.append(card);
  root.replaceChildren(page);
}

// Shows the card for uncaught errors and unhandled rejections for the rest of the page's life.
export function installBootFailureListeners(win: Window, root: HTMLElement | null): void {
  win.addEventListener("error", (event) => showBootFailure(root, event.error ?? event.message));
  win.addEventListener("unhandledrejection", (event) => showBootFailure(root, event.reason));
}
