import { installFakeBridge } from "./fakeBridge";
import { copyText } from "./clipboard";

function listenCopies() {
  const seen: string[] = [];
  const listener = (event: Event) => seen.push((event as CustomEvent<string>).detail);
  window.addEventListener("velto-local-copy", listener);
  return { seen, stop: () => window.removeEventListener("velto-local-copy", listener) };
}

afterEach(() => {
  delete window.__PARCELORY_BRIDGE__;
  vi.unstubAllGlobals();
});

function installShell(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  installFakeBridge({ unanswered: spy });
  return spy;
}

describe("copyText", () => {
  it("copies through the back end inside the shell and announces the copy after it", async () => {
    const copies = listenCopies();
    const invoke = installShell(async () => {
      expect(copies.seen).toEqual([]);
      return null;
    });
    await copyText("SF123\t张三");
    copies.stop();
    expect(invoke).toHaveBeenCalledWith("clipboard_write_local", { text: "SF123\t张三" });
    expect(copies.seen).toEqual(["SF123\t张三"]);
  });

  it("announces nothing when the write fails, and fails with the write's error", async () => {
    const copies = listenCopies();
    installShell(async () => {
      throw "复制失败";
    });
    await expect(copyText("x")).rejects.toBe("复制失败");
    copies.stop();
    expect(copies.seen).toEqual([]);
  });

  it("uses the web view's clipboard outside the shell", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    const copies = listenCopies();
    await copyText("纯文本");
    copies.stop();
    expect(writeText).toHaveBeenCalledWith("纯文本");
    expect(copies.seen).toEqual(["纯文本"]);
  });

  it("announces nothing when the web view's clipboard refuses", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: async () => Promise.reject(new Error("denied")) } });
    const copies = listenCopies();
    await expect(copyText("x")).rejects.toThrow("denied");
    copies.stop();
    expect(copies.seen).toEqual([]);
  });
});
