import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { TemplateDesigner } from "./TemplateDesigner";

const stored = {
  id: "ctpl-1",
  name: "发货单",
  templateType: "shipping_note",
  paperWidthMm: 100,
  paperHeightMm: 180,
  orientation: "portrait",
  isDefault: true,
  enabled: true,
  items: [
    { id: "citem-a", type: "text", x: 5, y: 5, width: 50, height: 8, zIndex: 0, config: { text: "甲" } },
    { id: "citem-b", type: "field", dataField: "recipient", x: 5, y: 14, width: 40, height: 8, zIndex: 1, config: {} },
  ],
};

// The designer is a large tree; on a busy machine its first drawing takes longer than the default second.
configure({ asyncUtilTimeout: 10_000 });

// Buttons by their label, without computing every accessible name of the tree.
const button = (label: string) => screen.getByText(label, { selector: "button" }) as HTMLButtonElement;

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
});

function setup(templates: object[] = [stored]) {
  bridge = installFakeBridge({
    handlers: {
      print_templates_list: () => ({ templates }),
      print_template_save: ({ input }) => ({ ...(input as object), id: "ctpl-new", items: [] }),
    },
  });
  const messages: string[] = [];
  render(<TemplateDesigner onMessage={(text) => messages.push(text)} />);
  return messages;
}

async function openStored() {
  fireEvent.click((await screen.findByText("发货单", { selector: ".tpl-list-name" })).closest("button")!);
}

describe("the template designer", () => {
  it("saves as a copy with empty ids, a copy's name and no default mark", async () => {
    const messages = setup();
    await openStored();
    fireEvent.click(button("另存为"));
    await waitFor(() => expect(messages).toContain("已另存为新模板：发货单 副本"));
    const [{ input }] = bridge!.argsOf("print_template_save") as Array<{ input: { id: string; name: string; isDefault: boolean; items: Array<{ id: string; config: object }> } }>;
    expect(input).toMatchObject({ id: "", name: "发货单 副本", isDefault: false });
    expect(input.items.map((item) => item.id)).toEqual(["", ""]);
    expect(input.items[0].config).toEqual({ text: "甲" });
    expect(screen.getByText("已保存")).toBeTruthy();
  });

  it("asks for a saved template before duplicating, and keeps delete and default disabled", async () => {
    const messages = setup([]);
    await screen.findByText("还没有砚舟自建单据模板。点「新建」开始设计第一张发货单。");
    fireEvent.click(button("新建"));
    expect((screen.getByPlaceholderText("例如：砚舟发货单（默认）") as HTMLInputElement).value).toBe("砚舟发货单（新建）");
    fireEvent.click(button("复制"));
    expect(messages).toEqual(["请先保存模板，再执行该操作。"]);
    expect((button("删除")).disabled).toBe(true);
    expect((button("设为默认")).disabled).toBe(true);
    expect(screen.getByText("有未保存的修改")).toBeTruthy();
  });

  it("changes nothing when the delete confirmation is declined", async () => {
    setup();
    bridge!.handleShell("dialog.message", () => "Cancel");
    await openStored();
    fireEvent.click(button("删除"));
    await waitFor(() => expect(bridge!.names).toContain("shell:dialog.message"));
    expect(bridge!.names).not.toContain("print_template_delete");
    expect(screen.getByText("已保存")).toBeTruthy();
  });

  it("adds an element below the others, duplicates and undoes with the keys", async () => {
    setup();
    await openStored();
    fireEvent.click(button("静态文字"));
    const paper = screen.getByLabelText("设计纸张");
    const added = paper.querySelectorAll(".tpl-element")[2] as HTMLElement;
    // y = 5 + 9 × 2 mm at 96 / 25.4 px per mm
    expect(parseFloat(added.style.top)).toBeCloseTo(23 * (96 / 25.4), 3);
    fireEvent.keyDown(window, { key: "d", ctrlKey: true });
    expect(paper.querySelectorAll(".tpl-element")).toHaveLength(4);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(paper.querySelectorAll(".tpl-element")).toHaveLength(2);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true, shiftKey: true });
    expect(paper.querySelectorAll(".tpl-element")).toHaveLength(3);
  });

  it("takes no keys while the seller types", async () => {
    setup();
    await openStored();
    const element = screen.getByLabelText("设计纸张").querySelector('[data-element-id="citem-a"]')!;
    fireEvent.pointerDown(element, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerUp(window);
    const input = screen.getByDisplayValue("甲");
    fireEvent.keyDown(input, { key: "Delete" });
    expect(screen.getByLabelText("设计纸张").querySelectorAll(".tpl-element")).toHaveLength(2);
    fireEvent.keyDown(window, { key: "Delete" });
    expect(screen.getByLabelText("设计纸张").querySelectorAll(".tpl-element")).toHaveLength(1);
  });

  it("resizes with a handle in millimetres of the zoom, keeps 2 mm, and undoes the whole gesture at once", async () => {
    setup();
    await openStored();
    const paper = () => screen.getByLabelText("设计纸张");
    const box = () => paper().querySelector('[data-element-id="citem-a"]') as HTMLElement;
    const scale = 96 / 25.4;
    fireEvent.change(screen.getByDisplayValue("100%"), { target: { value: "2" } });
    fireEvent.pointerDown(box(), { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerUp(window);
    fireEvent.pointerDown(box().querySelector('[data-handle="w"]')!, { button: 0, clientX: 100, clientY: 0 });
    for (const mm of [10, 30, 49]) fireEvent.pointerMove(window, { clientX: 100 + mm * scale * 2, clientY: 0 });
    fireEvent.pointerUp(window);
    expect(parseFloat(box().style.width) / (scale * 2)).toBeCloseTo(2, 6);
    expect(parseFloat(box().style.left) / (scale * 2)).toBeCloseTo(53, 6);
    fireEvent.click(button("撤销"));
    expect(parseFloat(box().style.width) / (scale * 2)).toBeCloseTo(50, 6);
    expect(parseFloat(box().style.left) / (scale * 2)).toBeCloseTo(5, 6);
  });

  it("refuses an empty name before calling", async () => {
    const messages = setup();
    await openStored();
    fireEvent.change(screen.getByPlaceholderText("例如：砚舟发货单（默认）"), { target: { value: "  " } });
    fireEvent.click(button("保存"));
    expect(messages).toEqual(["模板名称不能为空。"]);
    expect(bridge!.names).not.toContain("print_template_save");
  });

  it("previews with a blank search calling nothing", async () => {
    setup();
    await openStored();
    fireEvent.click(button("预览"));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("示例数据（虚构值）");
    fireEvent.change(screen.getByLabelText("搜索真实订单"), { target: { value: "   " } });
    await act(async () => {
      fireEvent.click(button("搜索真实订单"));
    });
    expect(bridge!.names).not.toContain("data_center_search_orders");
    expect(screen.getAllByText("张三").length).toBeGreaterThan(0);
  });
});

it("tells outside the desktop shell that it cannot save", async () => {
  const onMessage = vi.fn();
  render(<TemplateDesigner onMessage={onMessage} />);
  fireEvent.click(await screen.findByText("新建", { selector: "button" }));
  fireEvent.click(button("保存"));
  expect(onMessage).toHaveBeenCalledWith("当前不是桌面版，无法保存到本机数据库。");
});
