// The pages of the main window: each page's id, its title and the component that shows it. The
// frame lists them (navigation.ts, in the same order); the root shows the current one. Pages of
// parts of the program that are not available yet show an honest placeholder.

import type { ComponentType } from "react";
import { CustomersPage, type CustomersPageProps } from "../capture/CustomersPage";
import type { PageId } from "./navigation";
import { NotAvailableYet } from "./NotAvailableYet";
import { SettingsPage, type SettingsPageProps } from "./settings/SettingsPage";

// What the root gives every page.
export interface PageProps {
  title: string;
  message: string;
  settings: SettingsPageProps;
  customers: CustomersPageProps;
}

export interface PageEntry {
  id: PageId;
  title: string;
  component: ComponentType<PageProps>;
}

function ParserPage({ title, message }: PageProps) {
  return (
    <section className="parser-placeholder">
      <NotAvailableYet title={title} />
      <p className="status-line" role="status">
        {message}
      </p>
    </section>
  );
}

function PlaceholderPage({ title }: PageProps) {
  return <NotAvailableYet title={title} />;
}

function CustomersHost({ customers }: PageProps) {
  return <CustomersPage {...customers} />;
}

function SettingsHost({ settings }: PageProps) {
  return <SettingsPage {...settings} />;
}

export const pages: readonly PageEntry[] = [
  { id: "parser", title: "地址处理", component: ParserPage },
  { id: "data-center", title: "订单中心", component: PlaceholderPage },
  { id: "senders", title: "客户管理", component: CustomersHost },
  { id: "warehouse", title: "仓库管理", component: PlaceholderPage },
  { id: "finance", title: "财务中心", component: PlaceholderPage },
  { id: "shipping", title: "电子面单", component: PlaceholderPage },
  { id: "settings", title: "设置", component: SettingsHost },
];

// The page for an id; any other value shows the settings page.
export function pageFor(id: string): PageEntry {
  return pages.find((page) => page.id === id) ?? pages[pages.length - 1];
}
