// How one element of a document is drawn, on the designer's canvas and in its preview alike.
import { useEffect, useSyncExternalStore } from "react";
import { CodeElement } from "./CodeElement";
import type { BarcodeFormat, QrLevel } from "./codes";
import { elementContent, TABLE_COLUMN_LABELS, type TemplateElement } from "./documentModel";
import { FittedText } from "./FittedText";
import { type PictureCache, templatePictures } from "./pictureCache";
import { normalizeFontSize, PX_PER_MM } from "./textFit";

const SLATE = "#0f172a";
const mm = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : fallback);

function Picture({ element, cache }: { element: TemplateElement; cache: PictureCache }) {
  const reference = typeof element.config.text === "string" ? element.config.text.trim() : "";
  const url = useSyncExternalStore(
    (listener) => cache.subscribe(listener),
    () => cache.peek(reference),
  );
  useEffect(() => {
    if (reference !== "") void cache.resolve(reference);
  }, [cache, reference]);
  const logo = element.type === "logo";
  if (reference === "") return <div className="tpl-picture-placeholder">{logo ? "Logo 占位（点「选择图片」）" : "图片占位（点「选择图片」）"}</div>;
  if (url === null) return <div className="tpl-picture-placeholder">图片加载中…</div>;
  return <img className="tpl-picture" src={url} alt={logo ? "Logo" : "图片"} draggable={false} />;
}

function Table({ element, zoom }: { element: TemplateElement; zoom: number }) {
  const columns = Array.isArray(element.config.columns) ? element.config.columns.map(String) : [];
  const rows = Array.isArray(element.config.rows) && element.config.rows.length > 0 ? element.config.rows.slice(0, 6) : [{}];
  return (
    <table className="tpl-table" style={{ fontSize: `${normalizeFontSize(element.fontSize) * zoom}pt` }}>
      <thead>
        <tr>
          {columns.map((column) => (
            <th key={column}>{TABLE_COLUMN_LABELS[column] ?? column}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row, index) => (
          <tr key={index}>
            {columns.map((column) => {
              const value = (row as Record<string, unknown>)?.[column];
              return <td key={column}>{value === undefined || value === null || value === "" ? "—" : String(value)}</td>;
            })}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export interface ElementContentProps {
  element: TemplateElement;
  order: Record<string, unknown> | null;
  zoom: number;
  pictures?: PictureCache;
}

export function ElementContent({ element, order, zoom, pictures = templatePictures }: ElementContentProps) {
  const config = element.config ?? {};
  const scale = PX_PER_MM * zoom;
  switch (element.type) {
    case "field":
    case "text":
      return <FittedText element={element} text={elementContent(element, order) ?? ""} zoom={zoom} />;
    case "line":
      return <div className="tpl-line" style={{ borderTop: `${mm(config.lineWidth, 0.3) * scale}px solid ${SLATE}` }} />;
    case "rect":
      return (
        <div
          className="tpl-rect"
          style={{ border: `${mm(config.borderWidth, 0.3) * scale}px solid ${SLATE}`, borderRadius: `${mm(config.radius, 0) * scale}px` }}
        />
      );
    case "image":
    case "logo":
      return <Picture element={element} cache={pictures} />;
    case "qrcode":
      return (
        <CodeElement
          kind="qr"
          content={elementContent(element, order) ?? ""}
          ecLevel={(config.ecLevel as QrLevel) ?? "M"}
          marginModules={typeof config.marginModules === "number" ? config.marginModules : 2}
        />
      );
    case "barcode":
      return (
        <CodeElement
          kind="barcode"
          content={elementContent(element, order) ?? ""}
          format={(config.format as BarcodeFormat) ?? "code128"}
          showText={config.showText === true}
        />
      );
    case "table":
      return <Table element={element} zoom={zoom} />;
    default:
      return null;
  }
}
