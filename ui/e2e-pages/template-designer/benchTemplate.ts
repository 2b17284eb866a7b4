// The benchmark's template: 400 elements of every kind on A4 paper, and its anchor, the same
// boxes as plain absolutely positioned elements with their texts.
import { DATA_FIELDS, newElement, type DocumentTemplate, type ElementKind, type TemplateElement } from "../../shipping/documentModel";

const KINDS: ElementKind[] = ["field", "field", "field", "text", "text", "line", "rect", "qrcode", "barcode", "table"];

export function benchTemplate(count = 400): DocumentTemplate {
  const items: TemplateElement[] = Array.from({ length: count }, (_, index) => {
    const kind = KINDS[index % KINDS.length];
    const field = DATA_FIELDS[index % DATA_FIELDS.length].key;
    const element = newElement(kind, { x: (index % 5) * 40, y: Math.floor(index / 5) * 3.5 }, field);
    return {
      ...element,
      id: `citem-bench-${index}`,
      width: Math.min(element.width, 40),
      height: Math.min(element.height, 12),
      autoFit: index % 2 === 0,
      zIndex: index,
      config: kind === "qrcode" || kind === "barcode" ? { ...element.config, text: `CV2026${String(index).padStart(8, "0")}` } : element.config,
    };
  });
  return {
    id: "ctpl-bench",
    name: "四百组件模板",
    templateType: "shipping_note",
    paperWidthMm: 210,
    paperHeightMm: 297,
    orientation: "portrait",
    isDefault: false,
    enabled: true,
    items,
  };
}

// The anchor: one plain element per box, positioned and filled in one pass.
export function plainPaper(template: DocumentTemplate, host: HTMLElement): HTMLElement {
  const scale = 96 / 25.4;
  const paper = document.createElement("div");
  paper.className = "tpl-paper";
  paper.style.width = `${template.paperWidthMm * scale}px`;
  paper.style.height = `${template.paperHeightMm * scale}px`;
  for (const item of template.items) {
    const box = document.createElement("div");
    box.className = "tpl-element";
    box.dataset.elementId = item.id;
    Object.assign(box.style, { left: `${item.x * scale}px`, top: `${item.y * scale}px`, width: `${item.width * scale}px`, height: `${item.height * scale}px`, zIndex: String(item.zIndex) });
    box.textContent = item.type;
    paper.appendChild(box);
  }
  host.appendChild(paper);
  return paper;
}
