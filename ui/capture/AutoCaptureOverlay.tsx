// The overlay windows' root view. A placeholder until the capture overlay lands.
import { captureEventName } from "./captureShared";

export function AutoCaptureOverlay() {
  return <div className="capture-overlay" data-ready-event={captureEventName("ready")} />;
}
