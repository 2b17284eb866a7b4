import { render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { loadBarcodeGenerator } from "./barcodeGenerator";
import { DocumentPaper } from "./DocumentPaper";
import { newElement, type DocumentTemplate, type TemplateElement } from "./documentModel";
import { EAN13_DIGITS } from "./codes";

beforeAll(async () => {
  await loadBarcodeGenerator();
});

const template = (items: TemplateElement[]): DocumentTemplate => ({
  id: "ctpl-1",
  name: "甲",
  templateType: "shipping_note",
  paperWidthMm: 100,
  paperHeightMm: 180,
  orientation: "portrait",
  isDefault: false,
  enabled: true,
  items,
});

const element = (
  kind: Parameters<typeof newElement>[0],
  patch: Partial<TemplateElement> = {},
  id: string = kind,
): TemplateElement => ({
  ...newElement(kind, { x: 0, y: 0 }),
  id,
  ...patch,
});

describe("drawing a document", () => {
  it("draws a code's error in its box, a caption for a Code 39 barcode, and skips hidden elements", () => {
    render(
      <DocumentPaper
        zoom={1}
        label="纸"
        template={template([
          element("barcode", { config: { source: "custom", text: "12345678901", format: "ean13" } }, "ean"),
          element("barcode", { config: { source: "custom", text: "ab-12", format: "code39", showText: true } }, "c39"),
          element("text", { config: { text: "看不见", hidden: true } }, "hidden"),
        ])}
      />,
    );
    const error = document.querySelector('[data-element-id="ean"] .tpl-code-error') as HTMLElement;
    expect(error.textContent).toBe(EAN13_DIGITS);
    expect(error.title).toBe(EAN13_DIGITS);
    expect(document.querySelector('[data-element-id="c39"] .tpl-code-caption')?.textContent).toBe("AB-12");
    expect(screen.queryByText("看不见")).toBeNull();
  });

  it("draws a real order's values, with — for empty ones and in empty table cells", () => {
    render(
      <DocumentPaper
        zoom={1}
        order={{ recipient_name: "周八", remark: "" }}
        template={template([
          element("field", { dataField: "recipient" }, "a"),
          element("field", { dataField: "remark" }, "b"),
          element("table", {}, "t"),
        ])}
      />,
    );
    expect(document.querySelector('[data-element-id="a"]')?.textContent).toBe("周八");
    expect(document.querySelector('[data-element-id="b"]')?.textContent).toBe("—");
    const table = document.querySelector('[data-element-id="t"] table') as HTMLTableElement;
    expect([...table.querySelectorAll("th")].map((cell) => cell.textContent)).toEqual(["商品", "SKU", "规格", "数量"]);
    expect([...table.querySelectorAll("td")].map((cell) => cell.textContent)).toEqual(["—", "—", "—", "—"]);
  });

  it("places and stacks elements at the zoom's scale", () => {
    render(
      <DocumentPaper
        zoom={2}
        template={template([element("rect", { x: 10, y: 20, width: 30, height: 5, zIndex: 3 })])}
      />,
    );
    const box = document.querySelector('[data-element-id="rect"]') as HTMLElement;
    const scale = (96 / 25.4) * 2;
    const drawn = [box.style.left, box.style.top, box.style.width, box.style.height].map(parseFloat);
    [10, 20, 30, 5].forEach((mm, index) => expect(drawn[index]).toBeCloseTo(mm * scale, 3));
    expect(box.style.zIndex).toBe("3");
  });
});
