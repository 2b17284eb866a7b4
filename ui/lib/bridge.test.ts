import {
  NOT_IN_SHELL,
  currentWindowLabel,
  invokeCommand,
  isDesktopShell,
  revealInFileManager,
  type ShellBridge,
} from "./bridge";

function installBridge(invoke: ShellBridge["invoke"], label = "main") {
  window.__PARCELORY_BRIDGE__ = { label, invoke, listen: () => () => {}, channel: () => ({ __channel: 1 }) };
}

afterEach(() => {
  delete window.__PARCELORY_BRIDGE__;
});

describe("outside the shell", () => {
  it("refuses every command at once with the desktop-only text, and revealing does nothing", async () => {
    expect(isDesktopShell()).toBe(false);
    expect(currentWindowLabel()).toBe("main");
    for (const name of ["workspace_load", "no_such_command", ""]) {
      await expect(invokeCommand(name, {})).rejects.toThrow(NOT_IN_SHELL);
    }
    await expect(revealInFileManager("/tmp/x.xlsx")).resolves.toBeUndefined();
  });
});

describe("inside the shell", () => {
  it("passes name and arguments through and resolves with the result", async () => {
    const invoke = vi.fn(async () => ({ rows: 2 }));
    installBridge(invoke, "auto-capture");
    await expect(invokeCommand<{ rows: number }>("data_center_stats", { batchId: "b1" })).resolves.toEqual({ rows: 2 });
    expect(invoke).toHaveBeenCalledWith("data_center_stats", { batchId: "b1" });
    expect(currentWindowLabel()).toBe("auto-capture");
  });

  it("rejects with the back end's plain error string", async () => {
    installBridge(() => Promise.reject("该窗口无业务命令权限"));
    await expect(invokeCommand("ocr_image", {})).rejects.toBe("该窗口无业务命令权限");
  });

  it("reveals through the opener with a list holding the one path", async () => {
    const invoke = vi.fn(async () => null);
    installBridge(invoke);
    await revealInFileManager("/home/u/导出.xlsx");
    expect(invoke).toHaveBeenCalledWith("shell:opener.reveal_item_in_dir", { paths: ["/home/u/导出.xlsx"] });
  });
});
