// A page for the browser tests and the benchmark of the document-template designer: the designer
// with its messages in the status line, and the code drawing offered on the window for the
// decoding check.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { load_division_dataset } from "../../capture/division_dataset";
import { loadBarcodeGenerator } from "../../shipping/barcodeGenerator";
import { drawBarcode, drawQrCode } from "../../shipping/codes";
import { TemplateDesigner } from "../../shipping/TemplateDesigner";
import { installFakeBridge } from "../../lib/fakeBridge";
import { benchTemplate, plainPaper } from "./benchTemplate";
import "../../lib/modal.css";
import "../../lib/controls.css";

function Page() {
  const [message, setMessage] = useState("");
  return (
    <main style={{ padding: 16 }}>
      <p role="status" className="designer-message">
        {message}
      </p>
      <TemplateDesigner onMessage={setMessage} />
    </main>
  );
}

(window as unknown as { templateCodes: object }).templateCodes = {
  async qr(content: string, level: "L" | "M" | "Q" | "H", margin: number) {
    return drawQrCode(await loadBarcodeGenerator(), content, level, margin);
  },
  async barcode(content: string, format: "code128" | "code39" | "ean13") {
    return drawBarcode(await loadBarcodeGenerator(), content, format);
  },
};

// With ?bench the page answers the template list itself with the benchmark's 400 elements, and
// offers the anchor (bench/template_designer_bench.mjs).
if (new URLSearchParams(location.search).has("bench")) {
  const template = benchTemplate();
  installFakeBridge({ handlers: { print_templates_list: () => ({ templates: [template] }) }, unanswered: () => null });
  (window as unknown as { plainPaper: () => HTMLElement }).plainPaper = () => plainPaper(template, document.body);
}

const root = document.getElementById("root");
if (root) void load_division_dataset().then(() => createRoot(root).render(<Page />));
