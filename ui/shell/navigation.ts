// The seven pages of the main window, in the order of the navigation list. The current page is
// never stored: every start shows "parser".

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

export interface NavigationPage {
  id: PageId;
  label: string;
  glyph: LucideIcon;
}

export const navigationPages: readonly NavigationPage[] = [
  { id: "parser", label: "地址处理", glyph: MapPinned },
  { id: "data-center", label: "订单中心", glyph: ClipboardList },
  { id: "senders", label: "客户管理", glyph: UsersRound },
  { id: "warehouse", label: "仓库管理", glyph: Package },
  { id: "finance", label: "财务中心", glyph: ChartNoAxesCombined },
  { id: "shipping", label: "电子面单", glyph: Truck },
  { id: "settings", label: "设置", glyph: Settings },
];
