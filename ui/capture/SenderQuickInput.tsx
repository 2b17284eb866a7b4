// "客户默认寄件人快速识别": paste or read a sender's text, or a screenshot of it, and turn it into a
// customer entry.

import { useRef, useState, type ClipboardEvent } from "react";
import { parseSenderFromText, type ParsedSender } from "./sender_parser";
import { useScreenshotInput } from "./useScreenshotInput";

export const CLIPBOARD_READ_FAILED = "读取剪贴板失败，请使用 Ctrl + V。";

export interface SenderQuickInputProps {
  // Puts the recognised sender into the list and answers the message to show.
  onParsed: (sender: ParsedSender) => string;
}

export function SenderQuickInput({ onParsed }: SenderQuickInputProps) {
  const [text, setText] = useState("");
  // The last message of the box's own; a screenshot's status shows while there is none.
  const [status, setStatus] = useState("");
  const boxRef = useRef<HTMLTextAreaElement>(null);
  const screenshot = useScreenshotInput({ value: text, setValue: setText, textBox: boxRef });
  const reading = screenshot.status === "loading";

  const recognise = (value: string) => {
    const result = parseSenderFromText(value);
    setStatus(result.ok ? onParsed(result.sender) : result.message);
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (screenshot.onPaste(event)) {
      setStatus("");
      return;
    }
    const pasted = event.clipboardData.getData("text/plain");
    if (pasted.trim() === "") return;
    // Recognise once the paste has landed in the box.
    const box = event.currentTarget;
    setTimeout(() => recognise(box.value), 0);
  };

  const readClipboard = async () => {
    try {
      if (await screenshot.readImageFromClipboard()) {
        setStatus("");
        return;
      }
      const clipboardText = await navigator.clipboard.readText();
      if (clipboardText.trim() === "") return;
      setText(clipboardText);
      recognise(clipboardText);
    } catch {
      setStatus(CLIPBOARD_READ_FAILED);
    }
  };

  const shown = status !== "" ? status : screenshot.message;
  return (
    <section className="sender-quick-input" aria-label="客户默认寄件人快速识别">
      <h3>客户默认寄件人快速识别</h3>
      <p className="customers-note">
        支持粘贴文字或截图；识别复用全国行政区数据库，无明确“客户/代理”字段时不会猜客户昵称。
      </p>
      <textarea
        ref={boxRef}
        aria-label="寄件人信息"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onPaste={onPaste}
      />
      {shown !== "" && (
        <p className="status-line" role="status">
          {shown}
        </p>
      )}
      <div className="sender-quick-actions">
        <button type="button" disabled={reading} onClick={() => void readClipboard()}>
          读取剪贴板
        </button>
        <button type="button" disabled={reading} onClick={() => setText("")}>
          清空
        </button>
        <button
          type="button"
          className="primary-button"
          disabled={reading || text.trim() === ""}
          onClick={() => recognise(text)}
        >
          识别填写
        </button>
      </div>
    </section>
  );
}
