import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import type { ReactNode } from "react";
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

  describe("keyboard", () => {
    // A page with controls before and after the dialog, and a button that opens it.
    function Page({ content }: { content: ReactNode }) {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button>before</button>
          <button onClick={() => setOpen(true)}>open</button>
          <Modal open={open} title="编辑" onClose={() => setOpen(false)}>
            {content}
          </Modal>
          <button>after</button>
        </>
      );
    }

    const cases: { name: string; content: ReactNode; focused: () => Element }[] = [
      {
        name: "the first field",
        content: (
          <>
            <button>plain</button>
            <input aria-label="hidden field" hidden />
            <input aria-label="name" />
            <button className="primary-button">save</button>
          </>
        ),
        focused: () => screen.getByLabelText("name"),
      },
      {
        name: "the primary button when there is no field",
        content: (
          <>
            <button>plain</button>
            <button className="primary-button">save</button>
          </>
        ),
        focused: () => screen.getByText("save"),
      },
      {
        name: "the dialog itself, never the close button",
        content: <p>text</p>,
        focused: () => screen.getByRole("dialog"),
      },
      {
        name: "what the content focused itself",
        content: (
          <>
            <input aria-label="name" />
            <input aria-label="search" autoFocus />
          </>
        ),
        focused: () => screen.getByLabelText("search"),
      },
    ];

    it.each(cases)("takes focus on open: $name", async ({ content, focused }) => {
      const user = userEvent.setup();
      render(<Page content={content} />);
      await user.click(screen.getByText("open"));
      expect(document.activeElement).toBe(focused());
    });

    it("keeps Tab and Shift+Tab inside the dialog and gives focus back to the opener on close", async () => {
      const user = userEvent.setup();
      render(
        <Page
          content={
            <>
              <input aria-label="name" />
              <button className="primary-button">save</button>
            </>
          }
        />,
      );
      const opener = screen.getByText("open");
      await user.click(opener);
      const dialog = screen.getByRole("dialog");
      const visited: string[] = [];
      for (let i = 0; i < 4; i++) {
        await user.tab();
        expect(dialog.contains(document.activeElement)).toBe(true);
        visited.push(document.activeElement!.textContent || document.activeElement!.getAttribute("aria-label")!);
      }
      expect(visited).toEqual(["save", "关闭", "name", "save"]);
      await user.tab({ shift: true });
      await user.tab({ shift: true });
      await user.tab({ shift: true });
      expect(document.activeElement).toBe(screen.getByText("save"));

      await user.click(screen.getByRole("button", { name: "关闭" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(opener);
    });

    it("pulls Tab back in when focus has left the dialog, and leaves it to the innermost dialog", async () => {
      const user = userEvent.setup();
      render(
        <>
          <button>behind</button>
          <Modal open title="外层" onClose={() => {}}>
            <input aria-label="outer field" />
            <Modal open title="内层" onClose={() => {}}>
              <input aria-label="inner field" />
            </Modal>
          </Modal>
        </>,
      );
      const inner = screen.getByRole("dialog", { name: "内层" });
      expect(document.activeElement).toBe(screen.getByLabelText("inner field"));
      for (let i = 0; i < 3; i++) {
        await user.tab();
        expect(inner.contains(document.activeElement)).toBe(true);
      }
      screen.getByText("behind").focus();
      await user.tab();
      expect(inner.contains(document.activeElement)).toBe(true);
    });
  });
});
