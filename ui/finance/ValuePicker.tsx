// A value picker of the global filter bar: a button that opens a searchable list of check boxes.
// Its options are loaded on the first opening, once for the life of the picker.
import { useCallback, useEffect, useRef, useState } from "react";
import { ChevronDown, Filter } from "lucide-react";

export interface PickerOption {
  id: string;
  label: string;
}

export const OPTION_LIMIT = 500;

export interface ValuePickerProps {
  label: string;
  chosen: readonly string[];
  load: () => Promise<PickerOption[]>;
  onChange: (values: string[]) => void;
}

export function ValuePicker({ label, chosen, load, onChange }: ValuePickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [options, setOptions] = useState<PickerOption[]>([]);
  const [loading, setLoading] = useState(false);
  const requested = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const close = useCallback(() => setOpen(false), []);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open, close]);

  const toggleOpen = () => {
    setOpen((current) => !current);
    if (requested.current) return;
    // Loaded once: not again after a failure, and never twice at the same time.
    requested.current = true;
    setLoading(true);
    load().then(
      (loaded) => {
        if (!mounted.current) return;
        setOptions(loaded);
        setLoading(false);
      },
      () => mounted.current && setLoading(false),
    );
  };

  const needle = search.trim().toLowerCase();
  const shown = needle
    ? options.filter(
        (option) => option.label.toLowerCase().includes(needle) || option.id.toLowerCase().includes(needle),
      )
    : options;
  const chosenSet = new Set(chosen);
  const toggle = (id: string) => onChange(chosenSet.has(id) ? chosen.filter((value) => value !== id) : [...chosen, id]);

  return (
    <div className="finance-picker" ref={box}>
      <button
        type="button"
        className={chosen.length > 0 ? "finance-picker-button active" : "finance-picker-button"}
        aria-expanded={open}
        onClick={toggleOpen}
      >
        <Filter size={13} aria-hidden="true" />
        <span>{label}</span>
        {chosen.length > 0 && <span className="finance-picker-count">{chosen.length}</span>}
        <ChevronDown size={13} aria-hidden="true" />
      </button>
      {open && (
        <div className="finance-picker-list" role="dialog" aria-label={label}>
          <input
            type="search"
            placeholder={`搜索${label}…`}
            aria-label={`搜索${label}…`}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {loading ? (
            <p className="finance-picker-note">加载中…</p>
          ) : shown.length === 0 ? (
            <p className="finance-picker-note">没有可用选项</p>
          ) : (
            <>
              <div className="finance-picker-options">
                {shown.map((option) => (
                  <label key={option.id} title={option.id}>
                    <input type="checkbox" checked={chosenSet.has(option.id)} onChange={() => toggle(option.id)} />
                    <span>{option.label}</span>
                  </label>
                ))}
              </div>
              {shown.length === OPTION_LIMIT && (
                <p className="finance-picker-note">
                  {"仅显示前 "}
                  {OPTION_LIMIT}
                  {" 项，可用搜索缩小范围"}
                </p>
              )}
              <button
                type="button"
                onClick={() =>
                  onChange([...chosen, ...shown.map((option) => option.id).filter((id) => !chosenSet.has(id))])
                }
              >
                全选当前结果
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
