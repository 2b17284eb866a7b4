import { renderHook } from "@testing-library/react";
import { useStableValue } from "./stableValue";

describe("useStableValue", () => {
  it("keeps the object while only closures change, and its functions call the latest ones", () => {
    const calls: string[] = [];
    const make = (count: number, label: string) => ({ count, act: (x: string) => calls.push(`${label}:${x}`) });
    const view = renderHook(({ value }) => useStableValue(value), { initialProps: { value: make(1, "first") } });
    const first = view.result.current;

    view.rerender({ value: make(1, "second") });
    expect(view.result.current).toBe(first);
    first.act("a");
    expect(calls).toEqual(["second:a"]);

    view.rerender({ value: make(2, "third") });
    expect(view.result.current).not.toBe(first);
    expect(view.result.current.count).toBe(2);
    // A function is the same stand-in across new objects, and the old stand-in follows too.
    expect(view.result.current.act).toBe(first.act);
    first.act("b");
    expect(calls).toEqual(["second:a", "third:b"]);
  });

  it.each<[string, object | null, object | null]>([
    ["a function that comes", { save: undefined }, { save: () => 1 }],
    ["a function that goes", { save: () => 1 }, { save: undefined }],
    ["a field that comes", { a: 1 }, { a: 1, b: 2 }],
    ["a new nested object", { general: { x: 1 } }, { general: { x: 1 } }],
    ["a value that goes away", { a: 1 }, null],
  ])("offers a new value for %s", (_name, before, after) => {
    const view = renderHook(({ value }) => useStableValue(value), { initialProps: { value: before } });
    const first = view.result.current;
    view.rerender({ value: after });
    expect(view.result.current).not.toBe(first);
  });
});
