// The main window's root view. A placeholder until the interface frame lands: like the real root
// it restores the workspace at start, and it shows whether the bridge answered.
import { useEffect, useState } from "react";
import { captureEventName } from "../capture/captureShared";
import { invokeCommand } from "./bridge";
import "./App.css";

type BridgeState = "pending" | "ok" | "failed";

export function App() {
  const [bridge, setBridge] = useState<BridgeState>("pending");
  const [detail, setDetail] = useState("");
  useEffect(() => {
    invokeCommand<unknown>("workspace_load", {}).then(
      () => setBridge("ok"),
      (error: unknown) => {
        setBridge("failed");
        setDetail(error instanceof Error ? error.message : String(error));
      },
    );
  }, []);
  return (
    <div className="app-root" data-capture-event={captureEventName("clipboard")}>
      <h1>砚舟·寄单匣</h1>
      <p className={`app-bridge app-bridge-${bridge}`} data-bridge={bridge}>
        {bridge === "ok" ? "后端已连接" : bridge === "failed" ? detail : "正在连接后端…"}
      </p>
    </div>
  );
}
