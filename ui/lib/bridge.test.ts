import { NOT_IN_SHELL, currentWindowLabel, invokeCommand, isDesktopShell, revealInFileManager } from "./bridge";
import type { CommandName } from "./commands";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

describe("outside the shell", () => {
  it("refuses every command at once with the desktop-only text, and revealing does nothing", async () => {
    expect(isDesktopShell()).toBe(false);
    expect(currentWindowLabel()).toBe("main");
    for (const name of ["workspace_load", "no_such_command", ""]) {
      await expect(invokeCommand(name as CommandName, {} as never)).rejects.toThrow(NOT_IN_SHELL);
    }
    await expect(revealInFileManager("/tmp/x.xlsx")).resolves.toBeUndefined();
  });
});

describe("inside the shell", () => {
  it("passes name and arguments through and resolves with the result", async () => {
    fake = installFakeBridge({ label: "auto-capture", handlers: { history_export_backup: () => "/backup/1.db" } });
    await expect(invokeCommand("history_export_backup")).resolves.toBe("/backup/1.db");
    await expect(invokeCommand("check_app_update", { background: true })).rejects.toBe("Command check_app_update not found");
    expect(fake.calls).toEqual([
      { name: "history_export_backup", args: {} },
      { name: "check_app_update", args: { background: true } },
    ]);
    expect(currentWindowLabel()).toBe("auto-capture");
  });

  it("rejects with the back end's plain error string", async () => {
    fake = installFakeBridge();
    fake.fail("get_device_id", "该窗口无业务命令权限");
    await expect(invokeCommand("get_device_id")).rejects.toBe("该窗口无业务命令权限");
  });

  it("reveals through the opener with a list holding the one path", async () => {
    fake = installFakeBridge();
    fake.handleShell("opener.reveal_item_in_dir", () => null);
    await revealInFileManager("/home/u/导出.xlsx");
    expect(fake.calls).toEqual([{ name: "shell:opener.reveal_item_in_dir", args: { paths: ["/home/u/导出.xlsx"] } }]);
  });
});
