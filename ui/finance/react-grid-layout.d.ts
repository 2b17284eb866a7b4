// The part of the grid library's interface that the dashboard canvas uses (the package ships no
// type declarations).
declare module "react-grid-layout" {
  import type { ComponentType, ReactNode } from "react";

  export interface Layout {
    i: string;
    x: number;
    y: number;
    w: number;
    h: number;
    minW?: number;
    minH?: number;
  }

  export interface ReactGridLayoutProps {
    width: number;
    layout: Layout[];
    cols: number;
    rowHeight: number;
    margin: [number, number];
    containerPadding: [number, number];
    isDraggable: boolean;
    isResizable: boolean;
    draggableHandle?: string;
    resizeHandles?: string[];
    onLayoutChange?: (layout: Layout[]) => void;
    onDragStop?: (layout: Layout[]) => void;
    onResizeStop?: (layout: Layout[]) => void;
    children?: ReactNode;
  }

  const ReactGridLayout: ComponentType<ReactGridLayoutProps>;
  export default ReactGridLayout;
}
