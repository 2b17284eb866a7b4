// The text box of field and text elements, shrunk to fit when the element asks for it.
import { type CSSProperties, useMemo } from "react";
import { type TemplateElement } from "./documentModel";
import { createMeasurer, fitText, PX_PER_MM, TEXT_LINE_HEIGHT } from "./textFit";

const OVERFLOW_HINT = "内容在最小字号下仍放不下：请放大组件或缩短内容";
const JUSTIFY: Record<string, string> = { left: "flex-start", center: "center", right: "flex-end" };
const ALIGN_ITEMS: Record<string, string> = { top: "flex-start", middle: "center", bottom: "flex-end" };

export function FittedText({ element, text, zoom = 1 }: { element: TemplateElement; text: string; zoom?: number }) {
  const { fontFamily, fontWeight, fontStyle, wrap, width, height, fontSize, autoFit } = element;
  const measure = useMemo(
    () => (autoFit ? createMeasurer({ fontFamily, fontWeight, fontStyle, wrap, boxWidthMm: width, pxPerMm: PX_PER_MM }) : undefined),
    [autoFit, fontFamily, fontWeight, fontStyle, wrap, width],
  );
  const fit = useMemo(
    () => fitText({ text, fontSizePt: fontSize, autoFit, measure, boxWidthMm: width, boxHeightMm: height }),
    [text, fontSize, autoFit, measure, width, height],
  );
  const style: CSSProperties = {
    fontFamily: fontFamily || undefined,
    fontSize: `${fit.fontSizePt * zoom}pt`,
    fontWeight: fontWeight === "bold" ? 700 : 400,
    fontStyle: fontStyle === "italic" ? "italic" : "normal",
    textDecoration: element.textDecoration === "underline" ? "underline" : "none",
    textAlign: (element.align as CSSProperties["textAlign"]) || "left",
    whiteSpace: wrap ? "pre-wrap" : "nowrap",
    lineHeight: TEXT_LINE_HEIGHT,
    justifyContent: JUSTIFY[element.align] ?? "flex-start",
    alignItems: ALIGN_ITEMS[element.verticalAlign] ?? "center",
  };
  return (
    <div
      className={fit.overflow ? "tpl-text tpl-text-overflow" : "tpl-text"}
      style={style}
      data-fitted-font-size={fit.fontSizePt}
      title={fit.overflow ? OVERFLOW_HINT : undefined}
    >
      <span className="tpl-text-content">{text === "" ? " " : text}</span>
    </div>
  );
}
