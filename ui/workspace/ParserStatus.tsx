// The parser page's status line (the window's messages) and the order center's feedback under it.
// Its own module, so the window's first frame draws it before the parser page has loaded.
import { messageTone } from "../lib/messageTone";
import "./parserStatus.css";

export function ParserStatus({ message, feedback }: { message: string; feedback?: string }) {
  return (
    <div className="parser-status">
      <p className={`status-line ${messageTone(message)}`} role="status" aria-label="操作消息">
        {message}
      </p>
      {feedback && <p className={`status-line ${messageTone(feedback)}`}>{feedback}</p>}
    </div>
  );
}
