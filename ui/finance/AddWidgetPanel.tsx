// The panel of widget types to add, grouped by category.
import {
  ChartColumn,
  ChartArea,
  ChartLine,
  ChartPie,
  ChartScatter,
  Filter,
  Gauge,
  Hash,
  ListOrdered,
  Table,
  Type,
  Workflow,
  X,
  type LucideIcon,
} from "lucide-react";
import { WIDGET_CATEGORIES, WIDGET_TYPES, type WidgetType } from "./widgetTypes";

const ICONS: Readonly<Record<string, LucideIcon>> = {
  line: ChartLine,
  area: ChartArea,
  pie: ChartPie,
  donut: ChartPie,
  scatter: ChartScatter,
  sankey: Workflow,
  stat: Hash,
  gauge: Gauge,
  rank: ListOrdered,
  table: Table,
  filter: Filter,
  text: Type,
};

export function AddWidgetPanel({ onClose, onChoose }: { onClose: () => void; onChoose: (type: WidgetType) => void }) {
  return (
    <div className="finance-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="finance-panel" role="dialog" aria-label="添加组件">
        <header>
          <h3>添加组件</h3>
          <button type="button" title="关闭" aria-label="关闭" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        {WIDGET_CATEGORIES.map((category) => {
          const types = WIDGET_TYPES.filter((type) => type.category === category.id && !type.hidden);
          if (types.length === 0) return null;
          return (
            <section key={category.id}>
              <h4>{category.label}</h4>
              <div className="finance-type-list">
                {types.map((type) => {
                  const Icon = ICONS[type.type] ?? ChartColumn;
                  return (
                    <button key={type.type} type="button" onClick={() => onChoose(type)}>
                      <Icon size={18} aria-hidden="true" />
                      <span>{type.label}</span>
                    </button>
                  );
                })}
              </div>
            </section>
          );
        })}
      </div>
    </div>
  );
}
