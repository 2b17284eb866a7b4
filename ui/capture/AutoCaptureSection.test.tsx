import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { memo } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CaptureController, type CaptureActions } from "./auto_capture";
import { normalizeAutoCaptureSettings } from "./auto_capture_settings";
import { CaptureControllerContext, useCaptureSwitches, useWindowCaptureController } from "./AutoCaptureSection";

afterEach(cleanup);

function controller() {
  const actions = {
    process: vi.fn(),
    onSender: vi.fn(),
    onMessage: vi.fn(),
    onEdit: vi.fn(),
    onRegionPatch: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onReview: vi.fn(),
    onBrowse: vi.fn(),
    setSmartSender: vi.fn(),
  } as unknown as CaptureActions;
  const made = new CaptureController(
    normalizeAutoCaptureSettings({}),
    () => ({ records: [], customers: [], batchSender: null, smartSender: false, busy: false, ready: true }),
    actions,
    {
      invoke: () => Promise.resolve(null),
      emitTo: () => Promise.resolve(),
      newId: () => "session-1",
      play: () => Promise.resolve(),
      unlockAudio: () => Promise.resolve(),
      storeSettings: vi.fn(),
    },
  );
  made.listenersReady = true;
  return made;
}

// Memoised like the parser page's card: nothing but the controller's own news redraws it.
const Switches = memo(function Switches({ onDraw }: { onDraw: () => void }) {
  const capture = useWindowCaptureController();
  const switches = useCaptureSwitches(capture);
  onDraw();
  if (!capture || !switches) return null;
  return (
    <>
      <label>
        <input
          type="checkbox"
          checked={switches.autoClipboard}
          onChange={(event) => capture.setAutoClipboard(event.target.checked)}
        />
        自动识别剪切板
      </label>
      <label>
        <input
          type="checkbox"
          checked={switches.showOverlay}
          onChange={(event) => capture.setShowOverlay(event.target.checked)}
        />
        浮窗模式
      </label>
    </>
  );
});

describe("the capture switches", () => {
  it("show each switch as the controller holds it, whoever turned it, and redraw only when one flips", async () => {
    const capture = controller();
    const onDraw = vi.fn();
    render(
      <CaptureControllerContext.Provider value={capture}>
        <Switches onDraw={onDraw} />
      </CaptureControllerContext.Provider>,
    );
    const clipboard = screen.getByRole<HTMLInputElement>("checkbox", { name: "自动识别剪切板" });
    const overlay = screen.getByRole<HTMLInputElement>("checkbox", { name: "浮窗模式" });

    await userEvent.click(clipboard);
    expect(clipboard.checked).toBe(true);
    expect(capture.settings.autoClipboard).toBe(true);

    act(() => capture.setShowOverlay(true));
    expect(overlay.checked).toBe(true);

    const draws = onDraw.mock.calls.length;
    act(() => capture.changed());
    expect(onDraw).toHaveBeenCalledTimes(draws);

    await userEvent.click(clipboard);
    expect(clipboard.checked).toBe(false);
    expect(overlay.checked).toBe(true);
  });

  it("give nothing without a controller", () => {
    const onDraw = vi.fn();
    const { container } = render(<Switches onDraw={onDraw} />);
    expect(container.innerHTML).toBe("");
  });
});
