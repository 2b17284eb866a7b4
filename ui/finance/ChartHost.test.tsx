import { render, waitFor } from "@testing-library/react";
import { ChartHost } from "./ChartHost";

// The renderer stands in for the chart library, recording what the host asks of it.
const calls: unknown[][] = [];
vi.mock("./chartRenderer", () => ({
  init: (element: HTMLElement, theme: unknown, options: unknown) => {
    calls.push(["init", element.className, theme, options]);
    return {
      setOption: (option: unknown, settings: unknown) => calls.push(["setOption", option, settings]),
      on: (name: string) => calls.push(["on", name]),
      off: (name: string) => calls.push(["off", name]),
      resize: () => calls.push(["resize"]),
      dispose: () => calls.push(["dispose"]),
    };
  },
}));

describe("chart host", () => {
  it("makes one instance, gives it each option whole, moves its handlers and disposes it with the box", async () => {
    calls.length = 0;
    const first = { series: [{ type: "bar", data: [1] }] };
    const second = { series: [{ type: "line", data: [2] }] };
    const click = () => {};
    const { rerender, unmount } = render(<ChartHost option={first} handlers={{ click }} />);
    await waitFor(() => expect(calls.some(([name]) => name === "setOption")).toBe(true));
    rerender(<ChartHost option={second} handlers={{ click }} />);
    rerender(<ChartHost option={second} handlers={{ dblclick: click }} />);
    unmount();
    expect(calls).toEqual([
      ["init", "finance-chart", undefined, { renderer: "svg" }],
      ["setOption", first, { notMerge: true }],
      ["on", "click"],
      ["setOption", second, { notMerge: true }],
      ["off", "click"],
      ["on", "dblclick"],
      ["dispose"],
    ]);
  });
});
