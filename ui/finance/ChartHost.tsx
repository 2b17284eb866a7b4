// A box that owns one chart renderer instance: made when the box is first shown, resized with
// the box, given each option whole (nothing merged from the last), and disposed with the box.
import { useEffect, useRef, useState } from "react";
import type { ChartOption } from "./chartOptions";

type Instance = ReturnType<(typeof import("./chartRenderer"))["init"]>;
export type ChartHandlers = Readonly<Record<string, (params: unknown) => void>>;

let renderer: Promise<typeof import("./chartRenderer")> | undefined;

function loadRenderer() {
  renderer ??= import("./chartRenderer");
  return renderer;
}

export function ChartHost({ option, handlers }: { option: ChartOption; handlers?: ChartHandlers }) {
  const box = useRef<HTMLDivElement>(null);
  const [instance, setInstance] = useState<Instance | null>(null);
  const [failure, setFailure] = useState("");

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    let made: Instance | null = null;
    let gone = false;
    let observer: ResizeObserver | undefined;
    loadRenderer().then(
      ({ init }) => {
        if (gone) return;
        made = init(element, undefined, { renderer: "svg" });
        setInstance(made);
        if (typeof ResizeObserver === "function") {
          observer = new ResizeObserver(() => made?.resize());
          observer.observe(element);
        }
      },
      (error: unknown) => {
        if (!gone) setFailure(`图表组件加载失败：${String(error)}`);
      },
    );
    return () => {
      gone = true;
      observer?.disconnect();
      made?.dispose();
    };
  }, []);

  useEffect(() => {
    instance?.setOption(option, { notMerge: true });
  }, [instance, option]);

  useEffect(() => {
    if (!instance || !handlers) return;
    const entries = Object.entries(handlers);
    for (const [name, handler] of entries) instance.on(name, handler);
    return () => {
      for (const [name, handler] of entries) instance.off(name, handler);
    };
  }, [instance, handlers]);

  return (
    <div className="finance-chart" ref={box}>
      {failure && <p className="finance-widget-message">{failure}</p>}
    </div>
  );
}
