// The address of a customer entry: province, city and county pickers and the detail address.
// Entries store names only, so a picker's code is looked up from the name.

import { OTHER_DISTRICT } from "../records/address_record";
import { type CustomerEntry, flattenEntry } from "./customers";
import { type DivisionLevel, division_index } from "./division_dataset";
import { DivisionPicker } from "./division_picker";
import type { CountyChoice } from "./region_edits";

// The code of the one division of this level (under the parent, when known) that carries the
// name; empty when none or several do.
function uniqueDivisionCode(name: string, level: DivisionLevel, parentCode: string): string {
  if (name === "") return "";
  const matches = (division_index().byName.get(name) ?? []).filter(
    (d) => d.level === level && (parentCode === "" || d.parentCode === parentCode),
  );
  return matches.length === 1 ? matches[0].code : "";
}

function chosenName(choice: CountyChoice): string {
  if (choice === null) return "";
  return choice === "other" ? OTHER_DISTRICT : choice.name;
}

export interface CustomerAddressFieldsProps {
  entry: CustomerEntry;
  onChange: (entry: CustomerEntry) => void;
  compact?: boolean;
}

export function CustomerAddressFields({ entry, onChange, compact = false }: CustomerAddressFieldsProps) {
  const provinceCode = uniqueDivisionCode(entry.province, "province", "");
  const cityCode = uniqueDivisionCode(entry.city, "prefecture", provinceCode);
  const districtCode = uniqueDivisionCode(entry.district, "county", cityCode || provinceCode);
  const change = (fields: Partial<CustomerEntry>) => onChange(flattenEntry({ ...entry, ...fields }));
  return (
    <div className="customer-address">
      <DivisionPicker
        level="province"
        ariaLabel="省"
        compact={compact}
        currentCode={provinceCode}
        currentName={entry.province}
        onChoose={(choice) => change({ province: chosenName(choice), city: "", district: "", township: "" })}
      />
      <DivisionPicker
        level="prefecture"
        ariaLabel="市"
        compact={compact}
        parentCode={provinceCode}
        currentCode={cityCode}
        currentName={entry.city}
        onChoose={(choice) => change({ city: chosenName(choice), district: "", township: "" })}
      />
      <DivisionPicker
        level="county"
        ariaLabel="区/县"
        compact={compact}
        parentCode={cityCode}
        fallbackParentCode={provinceCode}
        offerOtherDistrict
        currentCode={districtCode}
        currentName={entry.district}
        onChoose={(choice) => change({ district: chosenName(choice), township: "" })}
      />
      <input
        aria-label="详细地址"
        placeholder="详细地址"
        value={entry.detailAddress}
        onChange={(event) => change({ detailAddress: event.target.value, township: "" })}
      />
    </div>
  );
}
