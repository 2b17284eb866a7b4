// The main window's pages in the order of the frame's navigation list: each page's id, its title
// (also its navigation label) and its glyph. The window's first frame draws this list before any
// page's module has loaded, so it names the pages without importing them (see pages.tsx).
import {
  ChartNoAxesCombined,
  ClipboardList,
  MapPinned,
  Package,
  Settings,
  Truck,
  UsersRound,
  type LucideIcon,
} from "lucide-react";

export type PageId = "parser" | "data-center" | "senders" | "warehouse" | "finance" | "shipping" | "settings";

export interface NavigationEntry {
  id: PageId;
  title: string;
  glyph: LucideIcon;
}

export const navigation: readonly NavigationEntry[] = [
  { id: "parser", title: "地址处理", glyph: MapPinned },
  { id: "data-center", title: "订单中心", glyph: ClipboardList },
  { id: "senders", title: "客户管理", glyph: UsersRound },
  { id: "warehouse", title: "仓库管理", glyph: Package },
  { id: "finance", title: "财务中心", glyph: ChartNoAxesCombined },
  { id: "shipping", title: "电子面单", glyph: Truck },
  { id: "settings", title: "设置", glyph: Settings },
];
