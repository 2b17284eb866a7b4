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
  // The handlers on the instance; they move only when a name or a function changes, not with
  // every new object around them.
  const attached = useRef<Array<[string, (params: unknown) => void]>>([]);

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
      // Disposing drops the instance's handlers with it.
      made?.dispose();
      attached.current = [];
    };
  }, []);

  useEffect(() => {
    instance?.setOption(option, { notMerge: true });
  }, [instance, option]);

  useEffect(() => {
    if (!instance) return;
    const next = Object.entries(handlers ?? {});
    const current = attached.current;
    const same =
      next.length === current.length &&
      next.every(([name, handler], index) => current[index][0] === name && current[index][1] === handler);
    if (same) return;
    for (const [name, handler] of current) instance.off(name, handler);
    for (const [name, handler] of next) instance.on(name, handler);
    attached.current = next;
  });

  return (
    <div className="finance-chart" ref={box}>
      {failure && <p className="finance-widget-message">{failure}</p>}
    </div>
  );
}
