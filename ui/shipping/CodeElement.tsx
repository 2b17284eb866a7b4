// A QR code or barcode drawn as our own SVG, computed again only when its inputs change.
import { useEffect, useMemo, useState } from "react";
import { loadBarcodeGenerator, loadedBarcodeGenerator } from "./barcodeGenerator";
import { type BarcodeFormat, type BarcodeGenerator, drawBarcode, drawQrCode, type QrLevel } from "./codes";

export interface CodeElementProps {
  kind: "qr" | "barcode";
  content: string;
  ecLevel?: QrLevel;
  marginModules?: number;
  format?: BarcodeFormat;
  showText?: boolean;
}

function useBarcodeGenerator(): BarcodeGenerator | null {
  const [generator, setGenerator] = useState(loadedBarcodeGenerator);
  useEffect(() => {
    if (generator) return;
    let live = true;
    loadBarcodeGenerator().then(
      (loaded) => live && setGenerator(loaded),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [generator]);
  return generator;
}

export function CodeElement({ kind, content, ecLevel = "M", marginModules = 2, format = "code128", showText = false }: CodeElementProps) {
  const generator = useBarcodeGenerator();
  const result = useMemo(
    () =>
      generator === null
        ? null
        : kind === "qr"
          ? drawQrCode(generator, content, ecLevel, marginModules)
          : drawBarcode(generator, content, format),
    [generator, kind, content, ecLevel, marginModules, format],
  );
  if (result === null) return <div className={`tpl-code ${kind}`} aria-busy="true" />;
  if (!result.ok)
    return (
      <div className="tpl-code-error" title={result.message}>
        {result.message}
      </div>
    );
  return (
    <div className={`tpl-code ${kind}`} data-code-text={result.text}>
      <div className="tpl-code-svg" dangerouslySetInnerHTML={{ __html: result.svg }} />
      {kind === "barcode" && showText && <div className="tpl-code-caption">{result.text}</div>}
    </div>
  );
}
