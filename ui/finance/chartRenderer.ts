// The chart renderer with only the charts and parts the finance widgets draw, on SVG. Loaded
// through import() by the chart host alone, so its library lands in the charts chunk and no
// window pays for it before a dashboard shows a chart.
import { init, use as registerParts } from "echarts/core";
import {
  BarChart,
  FunnelChart,
  GaugeChart,
  LineChart,
  PieChart,
  RadarChart,
  SankeyChart,
  ScatterChart,
} from "echarts/charts";
import { GridComponent, LegendComponent, RadarComponent, TooltipComponent } from "echarts/components";
import { SVGRenderer } from "echarts/renderers";

registerParts([
  BarChart,
  LineChart,
  PieChart,
  ScatterChart,
  FunnelChart,
  RadarChart,
  SankeyChart,
  GaugeChart,
  GridComponent,
  LegendComponent,
  RadarComponent,
  TooltipComponent,
  SVGRenderer,
]);

export { init };
