import { renderHook } from "@testing-library/react";
import { reportBusyKey, useBusyKey } from "./busyKeys";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";

let fake: FakeBridge | undefined;
afterEach(() => fake?.uninstall());

describe("busy keys", () => {
  it("reports a key and ignores a failure", async () => {
    fake = installFakeBridge();
    reportBusyKey("团队协作", false);
    await Promise.resolve();
    expect(fake.calls).toEqual([{ name: "set_app_update_guard", args: { key: "团队协作", active: false } }]);
  });

  it("reports the flag at first display and at each change, and nothing outside the shell", () => {
    fake = installFakeBridge({ handlers: { set_app_update_guard: () => null } });
    const { rerender } = renderHook(({ active }) => useBusyKey("地址识别", active), { initialProps: { active: false } });
    rerender({ active: false });
    rerender({ active: true });
    expect(fake.argsOf("set_app_update_guard")).toEqual([
      { key: "地址识别", active: false },
      { key: "地址识别", active: true },
    ]);
    fake.uninstall();
    rerender({ active: false });
    expect(fake.calls).toHaveLength(2);
  });
});
