import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Modal } from "./Modal";

describe("Modal", () => {
  it("draws nothing while closed and creates its content afresh on each opening", () => {
    function Owner() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <button onClick={() => setOpen((o) => !o)}>toggle</button>
          <Modal open={open} title="编辑" onClose={() => setOpen(false)}>
            <input aria-label="draft" defaultValue="" />
          </Modal>
        </>
      );
    }
    render(<Owner />);
    fireEvent.change(screen.getByLabelText("draft"), { target: { value: "unsaved" } });
    fireEvent.click(screen.getByText("toggle"));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByText("toggle"));
    expect((screen.getByLabelText("draft") as HTMLInputElement).value).toBe("");
  });

  it("asks to close only for a press that starts on the backdrop, or the close button", () => {
    const onClose = vi.fn();
    render(
      <Modal open title="设置" onClose={onClose} headerExtra={<button>extra</button>}>
        <p>body</p>
      </Modal>,
    );
    const backdrop = document.querySelector(".modal-backdrop")!;
    const dialog = screen.getByRole("dialog", { name: "设置" });
    // Pressed inside, released over the backdrop: no close.
    fireEvent.mouseDown(screen.getByText("body"));
    fireEvent.mouseUp(backdrop);
    fireEvent.click(backdrop);
    fireEvent.keyDown(dialog, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("puts the extra controls before the close button and marks the dialog modal", () => {
    render(
      <Modal open title="设置" onClose={() => {}} headerExtra={<button>extra</button>} wide>
        x
      </Modal>,
    );
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.className).toBe("modal modal-wide");
    const buttons = dialog.querySelectorAll(".modal-header-actions button");
    expect([...buttons].map((b) => b.textContent || b.getAttribute("aria-label"))).toEqual(["extra", "关闭"]);
    expect(screen.getByRole("heading").textContent).toBe("设置");
  });

  it.each(["", "   "])("with the title %j has no heading and a bare header", (title) => {
    render(
      <Modal open title={title} onClose={() => {}}>
        x
      </Modal>,
    );
    expect(screen.queryByRole("heading")).toBeNull();
    expect(document.querySelector(".modal-header")!.className).toBe("modal-header modal-header--bare");
    expect(screen.getByRole("dialog").getAttribute("aria-label")).toBe("关闭");
  });
});
