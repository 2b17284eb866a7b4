import { fireEvent, render, screen } from "@testing-library/react";
import { TextCellEditor } from "./TextCellEditor";

function setup() {
  const onCommit = vi.fn();
  const onCancel = vi.fn();
  render(<TextCellEditor initialValue="旧值" ariaLabel="备注" onCommit={onCommit} onCancel={onCancel} />);
  const input = screen.getByRole("textbox", { name: "备注" });
  return { input, onCommit, onCancel };
}

describe("TextCellEditor", () => {
  it("takes the focus and starts with the initial text", () => {
    const { input } = setup();
    expect(input).toHaveProperty("value", "旧值");
    expect(document.activeElement).toBe(input);
  });

  it.each([
    [{ key: "Enter" }, "down"],
    [{ key: "Enter", shiftKey: true }, "up"],
    [{ key: "Tab" }, "right"],
    [{ key: "Tab", shiftKey: true }, "left"],
  ])("commits once on %j with %s, untrimmed, ignoring the blur that follows", (key, direction) => {
    const { input, onCommit, onCancel } = setup();
    fireEvent.change(input, { target: { value: " 新值 " } });
    const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
    input.dispatchEvent(event);
    fireEvent.blur(input);
    expect(event.defaultPrevented).toBe(true);
    expect(onCommit.mock.calls).toEqual([[" 新值 ", direction]]);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it("cancels on Escape and ignores the blur after it", () => {
    const { input, onCommit, onCancel } = setup();
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.blur(input);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onCommit).not.toHaveBeenCalled();
  });

  it("commits without a direction when it loses the focus", () => {
    const { input, onCommit } = setup();
    fireEvent.blur(input);
    expect(onCommit.mock.calls).toEqual([["旧值"]]);
  });

  it("leaves Enter to the input method while a composition runs", () => {
    const { input, onCommit } = setup();
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    expect(onCommit).not.toHaveBeenCalled();
  });
});
