// The screenshot input of a text box: a picture pasted or read from the clipboard is recognised
// and its text put into the box at the selection it had when the picture arrived (or, with
// accumulate, after what the box holds). Only the newest request may change the box; a failure
// leaves it as it was and says why in the status.

import { useCallback, useEffect, useRef, useState, type ClipboardEvent, type RefObject } from "react";
import {
  NO_TEXT,
  countTextLines,
  imageFromClipboard,
  imageFromPaste,
  normaliseRecognisedText,
  recogniseImage,
  shownOcrError,
} from "./screenshot_ocr";

export type ScreenshotStatus = "idle" | "loading" | "success" | "error";

export interface ScreenshotInputOptions {
  value: string;
  setValue: (text: string) => void;
  textBox: RefObject<HTMLTextAreaElement | null>;
  accumulate?: boolean;
  onSuccess?: (text: string, now: number) => void;
}

export const OCR_LOADING = "OCR 识别中…";
export const OCR_FAILED_PREFIX = "截图 OCR 失败：";
export const OCR_FAILED_SUFFIX = " 原有输入内容未被覆盖。";

export function useScreenshotInput({
  value,
  setValue,
  textBox,
  accumulate = false,
  onSuccess,
}: ScreenshotInputOptions) {
  const [state, setState] = useState<{ status: ScreenshotStatus; message: string }>({ status: "idle", message: "" });
  const newest = useRef(0);
  // What a finishing request reads: the box and the options as they are then, not when it began.
  const current = useRef({ value, setValue, accumulate, onSuccess });
  useEffect(() => {
    current.current = { value, setValue, accumulate, onSuccess };
  });
  const cursorAfter = useRef<number | null>(null);
  useEffect(() => {
    const box = textBox.current;
    if (cursorAfter.current === null || !box) return;
    box.focus();
    box.setSelectionRange(cursorAfter.current, cursorAfter.current);
    cursorAfter.current = null;
  });

  const recognise = useCallback(
    async (image: Blob) => {
      const request = ++newest.current;
      const box = textBox.current;
      const selection = box ? { start: box.selectionStart, end: box.selectionEnd } : null;
      setState({ status: "loading", message: OCR_LOADING });
      try {
        const text = normaliseRecognisedText(await recogniseImage(image));
        if (text === "") throw new Error(NO_TEXT);
        if (request !== newest.current) return;
        const { value: before, setValue: set, accumulate: append, onSuccess: succeeded } = current.current;
        let next: string;
        let cursor: number;
        if (append && before.trim() !== "") {
          next = `${before.trimEnd()}\n\n${text}`;
          cursor = next.length;
        } else {
          const start = Math.min(Math.max(selection?.start ?? before.length, 0), before.length);
          const end = Math.min(Math.max(selection?.end ?? start, start), before.length);
          next = before.slice(0, start) + text + before.slice(end);
          cursor = start + text.length;
        }
        succeeded?.(text, Date.now());
        set(next);
        cursorAfter.current = cursor;
        setState({ status: "success", message: `已从截图识别 ${countTextLines(text)} 行文字` });
      } catch (error) {
        if (request !== newest.current) return;
        setState({ status: "error", message: OCR_FAILED_PREFIX + shownOcrError(error) + OCR_FAILED_SUFFIX });
      }
    },
    [textBox],
  );

  // Takes a paste that carries a picture; answers whether it did.
  const onPaste = useCallback(
    (event: ClipboardEvent<HTMLTextAreaElement>): boolean => {
      const image = imageFromPaste(event.clipboardData);
      if (!image) return false;
      event.preventDefault();
      void recognise(image);
      return true;
    },
    [recognise],
  );

  // Recognises a picture on the clipboard; answers whether there was one.
  const readImageFromClipboard = useCallback(async (): Promise<boolean> => {
    const image = await imageFromClipboard();
    if (!image) return false;
    void recognise(image);
    return true;
  }, [recognise]);

  return { status: state.status, message: state.message, onPaste, readImageFromClipboard };
}
