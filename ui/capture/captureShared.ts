// Code shared by the main window and the overlay windows lives under ui/capture and is bundled
// into the capture module.
import "./capture.css";

export const CAPTURE_EVENT_PREFIX = "auto-capture:";

// The name of an event of the capture overlay protocol: "auto-capture:" and the action.
export function captureEventName(action: string): string {
  return `${CAPTURE_EVENT_PREFIX}${action}`;
}
