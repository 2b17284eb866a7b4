import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { revealExportedFile, saveExportFile, selectExportDirectory, writeExportFile } from "./exportFiles";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

describe("export file wrappers", () => {
  it("outside the desktop application choose nothing and refuse the direct write", async () => {
    await expect(saveExportFile("", "xlsx", new Uint8Array([1]))).resolves.toBeNull();
    await expect(selectExportDirectory()).resolves.toBeNull();
    await expect(writeExportFile("/d", "a.xlsx", new Uint8Array([1]))).rejects.toThrow("此操作需要在桌面应用中完成。");
    await expect(revealExportedFile("/d/a.xlsx")).resolves.toBeUndefined();
  });

  it("send the bytes as a list of byte values and answer the back end's path", async () => {
    fake = installFakeBridge({
      answers: {
        write_export_file: { ok: "/d/a (2).xlsx" },
        save_export_file: { ok: null },
        select_export_directory: { ok: "/d" },
        "shell:opener.reveal_item_in_dir": { ok: null },
      },
    });
    const bytes = new Uint8Array([80, 75, 0, 255]);
    await expect(writeExportFile("/d", "a.xlsx", bytes)).resolves.toBe("/d/a (2).xlsx");
    await expect(saveExportFile("/d/b.xls", "xls", bytes)).resolves.toBeNull();
    await expect(selectExportDirectory()).resolves.toBe("/d");
    await revealExportedFile("/d/a (2).xlsx");
    expect(fake.argsOf("write_export_file")).toEqual([{ directory: "/d", fileName: "a.xlsx", bytes: [80, 75, 0, 255] }]);
    expect(fake.argsOf("save_export_file")).toEqual([{ defaultPath: "/d/b.xls", format: "xls", bytes: [80, 75, 0, 255] }]);
    expect(fake.argsOf("shell:opener.reveal_item_in_dir")).toEqual([{ paths: ["/d/a (2).xlsx"] }]);
  });
});
