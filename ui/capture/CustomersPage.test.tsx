import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { CustomersPage } from "./CustomersPage";
import { SENDERS_KEY } from "./customer_store";
import { useCustomers } from "./useCustomers";
import { installFakeBridge } from "../lib/fakeBridge";
import { fakePicture } from "../lib/picture/fakePictureTools";
import { decodePicture } from "../lib/picture/pictureTools";

vi.mock("../lib/picture/pictureTools", () => ({ decodePicture: vi.fn(), createSurface: vi.fn(), encodePng: vi.fn() }));

function Host() {
  const customers = useCustomers({
    setMessage: () => undefined,
    roles: () => ({ defaultSenderId: "a", batchSenderId: "a" }),
    onRolesMoved: () => undefined,
  });
  return <CustomersPage customers={customers} defaultSenderId="a" onMakeDefault={() => undefined} />;
}

const storedCodes = () =>
  (JSON.parse(window.localStorage.getItem(SENDERS_KEY) ?? "[]") as { customerCode: string; name: string }[]).map(
    (e) => `${e.customerCode}:${e.name}`,
  );

describe("the customers page", () => {
  beforeEach(() => {
    window.localStorage.clear();
    window.localStorage.setItem(SENDERS_KEY, JSON.stringify([{ id: "a", customerCode: "A01", name: "甲", createdAt: 1 }]));
  });

  it("adds a customer numbered by the rule and refuses a code another customer has", () => {
    render(<Host />);
    fireEvent.click(screen.getByRole("button", { name: "新增客户" }));
    expect(storedCodes()).toEqual(["A01:甲", "A02:"]);
    const codes = screen.getAllByPlaceholderText("自动生成，也可直接修改");
    fireEvent.change(codes[1], { target: { value: "a01" } });
    expect(screen.getByRole("alert").textContent).toBe("客户编号“a01”已被其它客户使用，请更换。");
    expect(storedCodes()).toEqual(["A01:甲", "A02:"]);
  });

  it("recognises a sender typed into the quick input into a new customer", () => {
    render(<Host />);
    const box = screen.getByLabelText("寄件人信息");
    fireEvent.change(box, { target: { value: "寄件人：张三\n电话：13800138000\n地址：浙江省杭州市西湖区文三路1号" } });
    fireEvent.click(screen.getByRole("button", { name: "识别填写" }));
    expect(screen.getByRole("status").textContent).toBe("张三 已识别，可在下方继续修改。");
    expect(storedCodes()).toEqual(["A01:甲", "A02:张三"]);
    fireEvent.change(box, { target: { value: "只有文字" } });
    fireEvent.click(screen.getByRole("button", { name: "识别填写" }));
    expect(screen.getByRole("status").textContent).toBe("没有识别到可靠的 11 位寄件人手机号，请检查后再试。");
  });

  it("saves a new numbering rule and numbers only customers without a code", () => {
    render(<Host />);
    fireEvent.click(screen.getByRole("button", { name: "编号规则" }));
    const dialog = screen.getByRole("dialog", { name: "客户编号规则" });
    fireEvent.change(within(dialog).getByLabelText("固定文本"), { target: { value: "KH" } });
    expect(within(dialog).getByLabelText("编号预览").textContent).toContain("KH01");
    act(() => fireEvent.click(within(dialog).getByRole("button", { name: "保存规则" })));
    fireEvent.click(screen.getByRole("button", { name: "新增客户" }));
    expect(storedCodes()).toEqual(["A01:甲", "KH01:"]);
  });

  it("reads a pasted screenshot into the quick input, then recognises it on request", async () => {
    vi.mocked(decodePicture).mockResolvedValue(fakePicture(800, 300));
    const fake = installFakeBridge();
    fake.handle("ocr_image", () => "寄件人：张三\n电话：13800138000\n地址：浙江省杭州市西湖区文三路1号");
    try {
      render(<Host />);
      const box = screen.getByLabelText<HTMLTextAreaElement>("寄件人信息");
      const shot = new File([new Uint8Array([137, 80, 78, 71])], "shot.png", { type: "image/png" });
      fireEvent.paste(box, {
        clipboardData: { items: [{ kind: "file", type: "image/png", getAsFile: () => shot }], files: [] },
      });
      await screen.findByText("已从截图识别 3 行文字");
      expect(box.value).toBe("寄件人：张三\n电话：13800138000\n地址：浙江省杭州市西湖区文三路1号");
      expect(fake.argsOf("ocr_image")).toEqual([{ bytes: [137, 80, 78, 71], mimeType: "image/png" }]);
      expect(storedCodes()).toEqual(["A01:甲"]);
      fireEvent.click(screen.getByRole("button", { name: "识别填写" }));
      expect(screen.getByRole("status").textContent).toBe("张三 已识别，可在下方继续修改。");
      expect(storedCodes()).toEqual(["A01:甲", "A02:张三"]);
    } finally {
      fake.uninstall();
    }
  });
});
