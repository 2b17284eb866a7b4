// A document's paper with its elements at a zoom: the designer's canvas (with selection, handles
// and gestures) and the preview (read-only) draw through it.
import { memo, type PointerEvent as ReactPointerEvent } from "react";
import { ElementContent } from "./DocumentElement";
import { isHidden, type DocumentTemplate, type TemplateElement } from "./documentModel";
import { HANDLES, type Handle } from "./designerModel";
import { PX_PER_MM } from "./textFit";

export interface PaperGestures {
  // Pressing on an element (handle null) or on one of its handles.
  onElementPointerDown(event: ReactPointerEvent, id: string, handle: Handle | null): void;
  onPaperPointerDown(): void;
}

interface PaperElementProps {
  element: TemplateElement;
  zoom: number;
  order: Record<string, unknown> | null;
  selected: boolean;
  gestures: PaperGestures | null;
}

const PaperElement = memo(function PaperElement({ element, zoom, order, selected, gestures }: PaperElementProps) {
  const scale = PX_PER_MM * zoom;
  return (
    <div
      className={selected ? "tpl-element selected" : "tpl-element"}
      data-element-id={element.id}
      data-element-type={element.type}
      style={{
        left: element.x * scale,
        top: element.y * scale,
        width: element.width * scale,
        height: element.height * scale,
        zIndex: element.zIndex,
      }}
      onPointerDown={gestures ? (event) => gestures.onElementPointerDown(event, element.id, null) : undefined}
    >
      <ElementContent element={element} order={order} zoom={zoom} />
      {selected &&
        gestures &&
        HANDLES.map((handle) => (
          <span
            key={handle}
            className={`tpl-handle tpl-handle-${handle}`}
            data-handle={handle}
            onPointerDown={(event) => {
              event.stopPropagation();
              gestures.onElementPointerDown(event, element.id, handle);
            }}
          />
        ))}
    </div>
  );
});

export interface DocumentPaperProps {
  template: DocumentTemplate;
  zoom: number;
  order?: Record<string, unknown> | null;
  selectedId?: string | null;
  gestures?: PaperGestures | null;
  label?: string;
}

export function DocumentPaper({ template, zoom, order = null, selectedId = null, gestures = null, label }: DocumentPaperProps) {
  const scale = PX_PER_MM * zoom;
  const elements = [...template.items].filter((element) => !isHidden(element)).sort((a, b) => a.zIndex - b.zIndex);
  return (
    <div
      className="tpl-paper"
      aria-label={label}
      style={{ width: template.paperWidthMm * scale, height: template.paperHeightMm * scale, ["--tpl-zoom" as string]: zoom }}
      onPointerDown={gestures ? (event) => event.target === event.currentTarget && gestures.onPaperPointerDown() : undefined}
    >
      {elements.map((element) => (
        <PaperElement
          key={element.id}
          element={element}
          zoom={zoom}
          order={order}
          selected={element.id === selectedId}
          gestures={gestures}
        />
      ))}
    </div>
  );
}
