import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { FormalOrderEditDialog } from "./FormalOrderEditDialog";
import { fromFormalOrder } from "../records/formalOrder";

const stored = {
  id: "o1",
  recipientName: "张三",
  phone: "13800138000",
  province: "广东省",
  city: "深圳市",
  district: "南山区",
  detailAddress: "科技园科苑路15号",
  specName: "5斤",
  quantity: "1",
  dataCenterBatchId: "dc-1",
  updatedAtMs: 1700,
};

// Saving checks the region against the division data, which a busy machine reads slowly.
const SAVED = { timeout: 10_000 };

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({
    handlers: {
      warehouse_list_skus: () => [],
      data_center_get_batch: () => [stored, { ...stored, id: "o2", recipientName: "李四" }],
    },
  });
});
afterEach(() => fake.uninstall());

describe("FormalOrderEditDialog", () => {
  it("stores the edited copy with the listed update time and the batch as context", async () => {
    fake.handle("data_center_update_record", () => null);
    const onSaved = vi.fn();
    render(
      <FormalOrderEditDialog order={fromFormalOrder(stored)} customers={[]} onClose={vi.fn()} onSaved={onSaved} />,
    );
    fireEvent.change(screen.getByRole("textbox", { name: "收件人" }), { target: { value: "王五" } });
    fireEvent.click(screen.getByRole("button", { name: "保存正式修改" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled(), SAVED);
    expect(fake.argsOf("data_center_get_batch")).toEqual([{ batchId: "dc-1" }]);
    const [args] = fake.argsOf("data_center_update_record") as Array<{
      record: Record<string, unknown>;
      expectedUpdatedAtMs: number;
    }>;
    expect(args.expectedUpdatedAtMs).toBe(1700);
    expect(args.record).toMatchObject({
      id: "o1",
      recipientName: "王五",
      provinceCode: "440000",
      regionStatus: "exact",
    });
  });

  it.each([
    { page: "runs the save, which fails", runs: true, alert: "订单已更新，请刷新后重新编辑" },
    { page: "is busy with another operation", runs: false, alert: null },
  ])("saves through the page's exclusive run and stays open when the page $page", async (c) => {
    fake.handle("data_center_update_record", () => {
      throw new Error("订单已更新，请刷新后重新编辑");
    });
    const runExclusive = vi.fn(async (work: () => Promise<void>) => {
      if (!c.runs) return false;
      try {
        await work();
        return true;
      } catch {
        return false;
      }
    });
    const onSaved = vi.fn();
    render(
      <FormalOrderEditDialog
        order={fromFormalOrder(stored)}
        customers={[]}
        onClose={vi.fn()}
        onSaved={onSaved}
        runExclusive={runExclusive}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "保存正式修改" }));
    await waitFor(() => expect(runExclusive).toHaveBeenCalledTimes(1));
    if (c.alert) expect((await screen.findByRole("alert", {}, SAVED)).textContent).toBe(c.alert);
    await waitFor(() => expect(screen.getByRole("button", { name: "保存正式修改" })).toHaveProperty("disabled", false));
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(c.alert);
    expect(fake.argsOf("data_center_update_record")).toHaveLength(c.runs ? 1 : 0);
    expect(onSaved).not.toHaveBeenCalled();
  });

  it("stays open with the reason when the order changed meanwhile", async () => {
    fake.handle("data_center_update_record", () => {
      throw new Error("订单已更新，请刷新后重新编辑");
    });
    const onSaved = vi.fn();
    render(
      <FormalOrderEditDialog order={fromFormalOrder(stored)} customers={[]} onClose={vi.fn()} onSaved={onSaved} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "保存正式修改" }));
    expect((await screen.findByRole("alert", {}, SAVED)).textContent).toBe("订单已更新，请刷新后重新编辑");
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "修改正式订单" })).toBeTruthy();
  });
});
