import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { BUSY_MESSAGE, useCloseGuard, type CloseGuard } from "./useCloseGuard";
import { CLOSE_REQUESTED_EVENT } from "./windowClose";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

interface HarnessProps {
  count: number;
  busy?: boolean;
  save?: () => Promise<boolean>;
  discard?: () => unknown;
  desktop?: boolean;
}

let guard: CloseGuard;
let message = "";

function Harness({ count, busy = false, save = async () => true, discard = () => undefined, desktop }: HarnessProps) {
  const [, setShown] = useState("");
  guard = useCloseGuard({
    count,
    busy,
    save,
    discard,
    setMessage: (text) => {
      message = text;
      setShown(text);
    },
    desktop,
  });
  return <>{guard.dialog}</>;
}

const button = (name: string) => screen.getByRole("button", { name });

beforeEach(() => {
  message = "";
});

describe("useCloseGuard", () => {
  it("runs the action at once without records and refuses while something is busy", async () => {
    const action = vi.fn();
    const { rerender } = render(<Harness count={0} desktop={false} />);
    await act(async () => guard.request(action));
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    rerender(<Harness count={3} busy desktop={false} />);
    await act(async () => guard.request(action));
    expect(message).toBe(BUSY_MESSAGE);
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();

    rerender(<Harness count={0} desktop={false} />);
    await act(async () => guard.request(() => Promise.reject(new Error("打不开"))));
    expect(message).toBe("打不开");
  });

  it("asks with records, keeps one request at a time, and keeps the dialog when the save fails", async () => {
    let saveWorks = false;
    const save = vi.fn(async () => saveWorks);
    const first = vi.fn();
    const second = vi.fn();
    render(<Harness count={2} save={save} desktop={false} />);
    await act(async () => guard.request(first));
    await act(async () => guard.request(second));
    expect(screen.getByRole("dialog", { name: "未保存的工作台" })).toBeTruthy();
    expect(screen.getByText("当前有 2 条地址尚未保存到订单中心，确定退出软件吗？")).toBeTruthy();
    expect(guard.pending && guard.dialogOpen).toBe(true);

    await act(async () => fireEvent.click(button("保存到订单中心并退出")));
    expect(save).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();

    saveWorks = true;
    await act(async () => fireEvent.click(button("保存到订单中心并退出")));
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(guard.pending).toBe(false);
  });

  it("disables the choices while one runs, and shows a thrown discard on the message line", async () => {
    let finishDiscard: (() => void) | undefined;
    const discard = vi.fn(
      () =>
        new Promise<void>((resolve, reject) => {
          finishDiscard = discard.mock.calls.length === 1 ? () => reject(new Error("无法清空")) : resolve;
        }),
    );
    const action = vi.fn();
    render(<Harness count={1} discard={discard} desktop={false} />);
    await act(async () => guard.request(action));
    await act(async () => fireEvent.click(button("放弃并退出")));
    expect((button("取消") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.click(button("关闭")));
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => finishDiscard!());
    expect(message).toBe("无法清空");
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(action).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(button("放弃并退出")));
    await act(async () => finishDiscard!());
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("cancels by the button or by closing the dialog", async () => {
    const action = vi.fn();
    render(<Harness count={1} desktop={false} />);
    for (const name of ["取消", "关闭"]) {
      await act(async () => guard.request(action));
      await act(async () => fireEvent.click(button(name)));
      expect(screen.queryByRole("dialog")).toBeNull();
    }
    expect(action).not.toHaveBeenCalled();
  });

  it("holds the main window's close request while there are records, then closes it itself", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    const { rerender } = render(<Harness count={0} />);
    await act(async () => undefined);
    expect(fake.argsOf("shell:event.listen")).toEqual([{ event: CLOSE_REQUESTED_EVENT }]);

    await act(async () => fake!.emit(CLOSE_REQUESTED_EVENT, null));
    expect(fake.names).toContain("shell:window.destroy");

    fake.calls.length = 0;
    fake.names.length = 0;
    rerender(<Harness count={4} />);
    await act(async () => fake!.emit(CLOSE_REQUESTED_EVENT, null));
    expect(screen.getByRole("dialog", { name: "未保存的工作台" })).toBeTruthy();
    expect(fake.names).toEqual([]);

    await act(async () => fake!.emit(CLOSE_REQUESTED_EVENT, null)); // a second request while one is pending
    await act(async () => fireEvent.click(button("放弃并退出")));
    expect(fake.names).toEqual(["shell:window.close"]);
    // The window's own close comes back as a request, which now passes.
    await act(async () => fake!.emit(CLOSE_REQUESTED_EVENT, null));
    expect(fake.names).toEqual(["shell:window.close", "shell:window.destroy"]);
  });

  it("withdraws the approval when the window cannot close, and tells when registering fails", async () => {
    fake = installFakeBridge({ unanswered: () => null });
    fake.fail("shell:event.listen", 'event.listen not allowed on window "main"');
    fake.fail("shell:window.close", "window gone");
    render(<Harness count={1} />);
    await act(async () => undefined);
    expect(message).toBe('无法注册关闭保护：event.listen not allowed on window "main"');

    await act(async () => fake!.emit(CLOSE_REQUESTED_EVENT, null));
    await act(async () => fireEvent.click(button("放弃并退出")));
    expect(message).toBe("window gone");
    await act(async () => fake!.emit(CLOSE_REQUESTED_EVENT, null));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(fake.names).not.toContain("shell:window.destroy");
  });

  it("asks the browser to confirm leaving only while there are records", () => {
    const { rerender } = render(<Harness count={0} desktop={false} />);
    const leave = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(leave()).toBe(false);
    rerender(<Harness count={2} desktop={false} />);
    expect(leave()).toBe(true);
    rerender(<Harness count={0} desktop={false} />);
    expect(leave()).toBe(false);
  });
});
