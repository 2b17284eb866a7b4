import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { SKU_DISPLAY_CHANGED_EVENT, SKU_DISPLAY_FIELDS_KEY } from "./skuDisplay";
import { SkuPicker } from "./SkuPicker";
import type { WarehouseSku } from "./skuRecord";

const sku = (id: string, specName: string, enabled = true) =>
  ({ id, specName, productShortName: "苹果", skuCode: `C-${id}`, enabled }) as WarehouseSku;

let bridge: FakeBridge | undefined;
afterEach(() => {
  bridge?.uninstall();
  localStorage.clear();
});

function withSkus(skus: WarehouseSku[]) {
  bridge = installFakeBridge({ handlers: { warehouse_list_skus: () => skus } });
}

describe("SkuPicker", () => {
  it("shows the snapshot until the list is loaded, then offers enabled SKUs by likeness", async () => {
    withSkus([sku("ten", "10斤"), sku("five", "5斤"), sku("off", "5斤装", false)]);
    const onChange = vi.fn();
    render(
      <SkuPicker
        value="off"
        snapshot={{ specName: "5斤装", skuCode: "C-off" }}
        recognisedSpec="5斤装"
        onChange={onChange}
      />,
    );
    const button = screen.getByRole("button", { name: "5斤装 · C-off" });
    expect(button.title).toBe("双击选择仓库规格");
    fireEvent.doubleClick(button);
    const list = await screen.findByRole("listbox", { name: "启用的仓库规格" });
    await waitFor(() => expect(within(list).getAllByRole("option")).toHaveLength(2));
    expect(
      within(list)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["5斤 · 苹果 · C-five", "10斤 · 苹果 · C-ten"]);
    // The disabled bound SKU is not offered; the button keeps the snapshot's text.
    expect(screen.getByRole("button", { name: "5斤装 · C-off" })).toBeTruthy();
    fireEvent.click(within(list).getAllByRole("option")[1]);
    expect(onChange).toHaveBeenCalledWith("ten");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("keeps one picker open at a time and closes on Escape", async () => {
    withSkus([sku("a", "5斤")]);
    render(
      <>
        <SkuPicker value="" onChange={() => undefined} hint="第一个" />
        <SkuPicker value="" onChange={() => undefined} hint="第二个" />
      </>,
    );
    const [first, second] = screen.getAllByRole("button", { name: "请选择仓库规格" });
    fireEvent.keyDown(first, { key: "Enter" });
    await screen.findByRole("listbox");
    fireEvent.keyDown(second, { key: "F2" });
    await waitFor(() => expect(screen.getAllByRole("listbox")).toHaveLength(1));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("clears the binding and follows a change of the display fields", async () => {
    withSkus([sku("a", "5斤")]);
    const onChange = vi.fn();
    render(<SkuPicker value="a" onChange={onChange} />);
    fireEvent.doubleClick(screen.getByRole("button", { name: "已绑定规格（双击修改）" }));
    await screen.findByRole("button", { name: "5斤 · 苹果 · C-a" });
    act(() => {
      localStorage.setItem(SKU_DISPLAY_FIELDS_KEY, JSON.stringify(["skuCode"]));
      window.dispatchEvent(new Event(SKU_DISPLAY_CHANGED_EVENT));
    });
    expect(screen.getByRole("button", { name: "C-a" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "清除选择" }));
    expect(onChange).toHaveBeenCalledWith("");
  });

  it("shows every row's picker in the stored display fields and follows their change", () => {
    localStorage.setItem(SKU_DISPLAY_FIELDS_KEY, JSON.stringify(["skuCode"]));
    render(
      <>
        <SkuPicker value="a" snapshot={sku("a", "5斤")} onChange={() => undefined} />
        <SkuPicker value="b" snapshot={sku("b", "10斤")} onChange={() => undefined} />
      </>,
    );
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["C-a", "C-b"]);
    act(() => {
      localStorage.setItem(SKU_DISPLAY_FIELDS_KEY, JSON.stringify(["specName"]));
      window.dispatchEvent(new Event(SKU_DISPLAY_CHANGED_EVENT));
    });
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["5斤", "10斤"]);
  });

  it("says so when the warehouse cannot be read", async () => {
    bridge = installFakeBridge({ answers: { warehouse_list_skus: { error: "坏了" } } });
    render(<SkuPicker value="" onChange={() => undefined} />);
    fireEvent.doubleClick(screen.getByRole("button", { name: "请选择仓库规格" }));
    expect((await screen.findByRole("alert")).textContent).toBe("仓库读取失败，请关闭后重试");
    expect(screen.getByText("没有匹配的规格。")).toBeTruthy();
  });
});
