import { act, renderHook } from "@testing-library/react";
import { PRICE_CLEANUP_FAILED } from "./customer_list";
import { SENDERS_KEY } from "./customer_store";
import { useCustomers } from "./useCustomers";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";

let fake: FakeBridge;
beforeEach(() => {
  window.localStorage.clear();
  window.localStorage.setItem(
    SENDERS_KEY,
    JSON.stringify([
      { id: "a", customerCode: "A01", name: "甲", createdAt: 1 },
      { id: "b", customerCode: "A02", name: "乙", createdAt: 2 },
    ]),
  );
  fake = installFakeBridge();
  fake.handleShell("dialog.message", () => "Ok");
});
afterEach(() => fake.uninstall());

function render() {
  const messages: string[] = [];
  const moved: unknown[] = [];
  const hook = renderHook(() =>
    useCustomers({
      setMessage: (message) => messages.push(message),
      roles: () => ({ defaultSenderId: "a", batchSenderId: "a" }),
      onRolesMoved: (roles) => moved.push(roles),
    }),
  );
  return { hook, messages, moved };
}

const stored = () =>
  (JSON.parse(window.localStorage.getItem(SENDERS_KEY) ?? "[]") as { id: string }[]).map((e) => e.id);

describe("the window's customer list", () => {
  it("keeps a deletion when the price clean-up fails, and says so", async () => {
    const { hook, messages, moved } = render();
    await act(() => hook.result.current.remove("a"));
    expect(hook.result.current.customers.map((e) => e.id)).toEqual(["b"]);
    expect(stored()).toEqual(["b"]);
    expect(moved).toEqual([{ defaultSenderId: "b", batchSenderId: "b" }]);
    expect(fake.argsOf("warehouse_delete_sender_prices")).toEqual([{ senderId: "a" }]);
    expect(messages).toEqual([PRICE_CLEANUP_FAILED]);
  });

  it("deletes nothing when the confirmation is declined", async () => {
    fake.handleShell("dialog.message", () => "Cancel");
    const { hook } = render();
    await act(() => hook.result.current.remove("a"));
    expect(hook.result.current.customers).toHaveLength(2);
    expect(fake.names).not.toContain("warehouse_delete_sender_prices");
  });

  it("stores every change and shows a code conflict until an accepted code edit", () => {
    const { hook } = render();
    const [first] = hook.result.current.customers;
    act(() => hook.result.current.change({ ...first, customerCode: "a02" }));
    expect(hook.result.current.codeMessage).toBe("客户编号“a02”已被其它客户使用，请更换。");
    expect(hook.result.current.customers[0].customerCode).toBe("A01");
    act(() => hook.result.current.change({ ...first, customerCode: "A09" }));
    expect(hook.result.current.codeMessage).toBe("");
    act(() => hook.result.current.add());
    expect(stored()).toHaveLength(3);
    expect(hook.result.current.customers[2].customerCode).toBe("A01");
  });
});
