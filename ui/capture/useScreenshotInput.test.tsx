import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef, useState } from "react";
import { useScreenshotInput } from "./useScreenshotInput";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { fakePicture } from "../lib/picture/fakePictureTools";
import { decodePicture } from "../lib/picture/pictureTools";

vi.mock("../lib/picture/pictureTools", () => ({ decodePicture: vi.fn(), createSurface: vi.fn(), encodePng: vi.fn() }));

function Box({ initial = "", accumulate = false, onSuccess = () => {} }) {
  const [value, setValue] = useState(initial);
  const textBox = useRef<HTMLTextAreaElement>(null);
  const { message, status, onPaste } = useScreenshotInput({ value, setValue, textBox, accumulate, onSuccess });
  return (
    <>
      <textarea
        aria-label="box"
        ref={textBox}
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onPaste={onPaste}
      />
      <p role="status" data-status={status}>
        {message}
      </p>
    </>
  );
}

const pasteImage = (name = "shot.png") => {
  const file = new File([new Uint8Array([137, 80])], name, { type: "image/png" });
  fireEvent.paste(screen.getByLabelText("box"), {
    clipboardData: { items: [{ kind: "file", type: "image/png", getAsFile: () => file }], files: [file] },
  });
};
const box = () => screen.getByLabelText<HTMLTextAreaElement>("box");
// Waits until `count` pictures have reached the back end.
const sent = (count: number) => waitFor(() => expect(fake.held("ocr_image")).toHaveLength(count));
const statusText = () => screen.getByRole("status").textContent;

let fake: FakeBridge;
beforeEach(() => {
  vi.mocked(decodePicture).mockResolvedValue(fakePicture(10, 10));
  fake = installFakeBridge();
  fake.hold("ocr_image");
});
afterEach(() => fake.uninstall());

describe("useScreenshotInput", () => {
  it("puts the recognised text at the selection the box had when the picture arrived", async () => {
    const succeeded = vi.fn();
    render(<Box initial="收件人：XX" onSuccess={succeeded} />);
    box().setSelectionRange(4, 6);
    pasteImage();
    await sent(1);
    expect(statusText()).toBe("OCR 识别中…");
    await act(async () => fake.held("ocr_image")[0].resolve("张三\r\n\r\n13800138000  "));
    expect(box().value).toBe("收件人：张三\n\n13800138000");
    expect(box().selectionStart).toBe(4 + "张三\n\n13800138000".length);
    expect(statusText()).toBe("已从截图识别 2 行文字");
    expect(succeeded).toHaveBeenCalledWith("张三\n\n13800138000", expect.any(Number));
  });

  it("appends after the box's text when accumulating", async () => {
    render(<Box initial={"第一单\n\n"} accumulate />);
    pasteImage();
    await sent(1);
    await act(async () => fake.held("ocr_image")[0].resolve("第二单"));
    expect(box().value).toBe("第一单\n\n第二单");
  });

  it("lets only the newest picture change the box or its status", async () => {
    render(<Box />);
    for (const [index, name] of ["first.png", "second.png", "third.png"].entries()) {
      pasteImage(name);
      await sent(index + 1);
    }
    const [first, second, third] = fake.held("ocr_image");
    await act(async () => third.resolve("第三张"));
    await act(async () => first.resolve("第一张"));
    await act(async () => second.reject("OCR 服务暂不可用，请稍后重试。"));
    await waitFor(() => expect(statusText()).toBe("已从截图识别 1 行文字"));
    expect(box().value).toBe("第三张");
  });

  it.each([
    [
      "the back end fails",
      (call: { reject: (e: unknown) => void }) => call.reject("OCR 服务暂不可用，请稍后重试。"),
      "截图 OCR 失败：OCR 服务暂不可用，请重新截图后再试。 原有输入内容未被覆盖。",
    ],
    [
      "the text is blank",
      (call: { resolve: (v: unknown) => void }) => call.resolve(" \r\n "),
      "截图 OCR 失败：没有在截图中识别到文字，请尝试重新截图。 原有输入内容未被覆盖。",
    ],
  ])("leaves the box as it was when %s", async (_name, answer, want) => {
    render(<Box initial="原有内容" />);
    pasteImage();
    await sent(1);
    await act(async () => answer(fake.held("ocr_image")[0] as never));
    await waitFor(() => expect(statusText()).toBe(want));
    expect(box().value).toBe("原有内容");
    expect(screen.getByRole("status").dataset.status).toBe("error");
  });

  it("leaves a paste without a picture to the box", () => {
    render(<Box />);
    fireEvent.paste(box(), { clipboardData: { items: [{ kind: "string", type: "text/plain" }], files: [] } });
    expect(fake.names).toEqual([]);
  });
});
