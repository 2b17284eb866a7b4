// The barcode generator (bwip-js), loaded only through import() when a code is first drawn, so
// its 2 MB stay out of every window's start.
import type { BarcodeFormat, BarcodeGenerator, QrLevel } from "./codes";

type Bwip = typeof import("bwip-js/browser");

function generatorOf(bwip: Bwip): BarcodeGenerator {
  return {
    name: "bwip-js/browser",
    qrMatrix(text: string, level: QrLevel) {
      const [symbol] = bwip.raw("qrcode", text, `eclevel=${level}`) as Array<{ pixs: number[]; pixx: number }>;
      return { modules: symbol?.pixs ?? [], size: symbol?.pixx };
    },
    barWidths(text: string, format: BarcodeFormat) {
      const [symbol] = bwip.raw({ bcid: format, text }) as Array<{ sbs: number[] }>;
      return symbol?.sbs ?? [];
    },
  };
}

let loading: Promise<BarcodeGenerator> | null = null;
let loaded: BarcodeGenerator | null = null;

// The generator once it has loaded, else null.
export function loadedBarcodeGenerator(): BarcodeGenerator | null {
  return loaded;
}

export function loadBarcodeGenerator(): Promise<BarcodeGenerator> {
  loading ??= import("bwip-js/browser").then(
    (module) => {
      const bwip = ((module as { default?: Bwip }).default ?? module) as Bwip;
      loaded = generatorOf(bwip);
      return loaded;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
