// @vitest-environment node
import { chunkFor } from "./vite.config";

describe("chunk of a module", () => {
  it.each([
    ["/p/ui/node_modules/echarts/lib/chart/bar/install.js", "charts"],
    ["/p/ui/node_modules/zrender/lib/svg/Painter.js", "charts"],
    ["/p/ui/node_modules/tslib/tslib.es6.mjs", "charts"],
    ["/p/ui/finance/chartRenderer.ts", "charts"],
    ["/p/ui/finance/gridLayout.ts", "charts"],
    ["/p/ui/node_modules/react-grid-layout/build/ReactGridLayout.js", "charts"],
    ["/p/ui/node_modules/react-draggable/build/cjs/Draggable.js", "charts"],
    ["/p/ui/finance/DashboardCanvas.tsx", "App"],
    ["/p/ui/finance/ChartHost.tsx", "App"],
    ["/p/ui/finance/WidgetCard.tsx", "App"],
    ["/p/ui/node_modules/exceljs/dist/exceljs.min.js", "spreadsheet"],
    ["/p/ui/node_modules/react/index.js", "main"],
    ["/p/ui/lib/desktopShell.ts", "main"],
    ["/p/ui/shell/mainBridge.ts", "main"],
    ["/p/ui/capture/overlayWindow.ts", "auto-capture"],
  ])("%s goes to %s", (id, chunk) => {
    expect(chunkFor(id)).toBe(chunk);
  });
});
