// The stored match rules, read again whenever they are saved here or in another window.
import { useEffect, useState } from "react";
import type { MatchRule } from "./matching";
import { MATCH_RULES_CHANGED_EVENT, MATCH_RULES_KEY, load_match_rules } from "./matchRules";

export function useMatchRules(): MatchRule[] {
  const [rules, setRules] = useState(load_match_rules);
  useEffect(() => {
    const reload = () => setRules(load_match_rules());
    const onStorage = (event: StorageEvent) => {
      if (event.key === MATCH_RULES_KEY || event.key === null) reload();
    };
    window.addEventListener(MATCH_RULES_CHANGED_EVENT, reload);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener(MATCH_RULES_CHANGED_EVENT, reload);
      window.removeEventListener("storage", onStorage);
    };
  }, []);
  return rules;
}
