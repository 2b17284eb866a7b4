// The draggable grid of the dashboard canvas. Loaded through import() by the canvas alone, so the
// grid library lands in the charts chunk with the chart renderer and no window pays for it before
// the finance page shows a dashboard.
import ReactGridLayout from "react-grid-layout";

export default ReactGridLayout;
