// A page for the browser tests of matching: the rule editor over the warehouse's SKUs (it loads
// them itself, as in the dialogs), and one record's spec with the match the stored rules give and
// the record's SKU picker narrowed to the matcher's candidates.
import { useEffect, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { MatchRuleEditor } from "../../warehouse/MatchRuleEditor";
import { explain_match, manual_candidates } from "../../warehouse/matching";
import { SkuPicker } from "../../warehouse/SkuPicker";
import { listWarehouseSkus } from "../../warehouse/skuList";
import type { WarehouseSku } from "../../warehouse/skuRecord";
import { useMatchRules } from "../../warehouse/useMatchRules";
import "../../lib/controls.css";
import "../../lib/modal.css";

function RecordMatch() {
  const rules = useMatchRules();
  const [skus, setSkus] = useState<WarehouseSku[]>([]);
  const [spec, setSpec] = useState("特级果");
  const [bound, setBound] = useState("");
  useEffect(() => {
    listWarehouseSkus().then(setSkus, () => setSkus([]));
  }, []);
  const explanation = useMemo(() => explain_match(spec, skus, rules), [spec, skus, rules]);
  return (
    <section className="record-match">
      <label>
        规格原文
        <input value={spec} onChange={(event) => setSpec(event.target.value)} />
      </label>
      <output data-testid="match" data-status={explanation.status} data-resolution={explanation.resolution}>
        {explanation.matchedSku?.specName ?? "未匹配"}
      </output>
      <SkuPicker value={bound} recognisedSpec={spec} candidates={manual_candidates(explanation)} onChange={setBound} />
      <output data-testid="bound">{bound}</output>
    </section>
  );
}

function Page() {
  return (
    <>
      <RecordMatch />
      <MatchRuleEditor />
    </>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
