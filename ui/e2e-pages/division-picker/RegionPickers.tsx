import { useState } from "react";
import { apply_record_edit, create_address_record, type AddressRecord } from "../../records/address_record";
import { DivisionPicker } from "../../capture/division_picker";
import type { PickerLevel } from "../../capture/division_picker_model";
import {
  choose_county,
  choose_prefecture,
  choose_province,
  record_prefecture_code,
  record_province_code,
  type CountyChoice,
} from "../../capture/region_edits";
import "./page.css";

const SHOWN_FIELDS = ["province", "province_code", "city", "city_code", "district", "district_code", "township", "region_status"] as const;

interface HandedBack {
  level: PickerLevel;
  name: string;
  code: string;
}

function handedBack(level: PickerLevel, choice: CountyChoice): HandedBack {
  if (choice === null) return { level, name: "", code: "" };
  if (choice === "other") return { level, name: "other", code: "" };
  return { level, name: choice.name, code: choice.code };
}

export function RegionPickers() {
  const [record, setRecord] = useState<AddressRecord>(() => create_address_record({ id: "picker-page" }));
  const [choices, setChoices] = useState<HandedBack[]>([]);
  const provinceCode = record_province_code(record);
  const prefectureCode = record_prefecture_code(record);

  const chosen = (level: PickerLevel, choice: CountyChoice, edit: (current: AddressRecord) => Partial<AddressRecord>) => {
    setChoices((list) => [...list, handedBack(level, choice)]);
    setRecord((current) => apply_record_edit(current, edit(current)));
  };

  return (
    <main className="picker-page">
      <label>
        省份
        <DivisionPicker
          level="province"
          ariaLabel="省份"
          currentCode={provinceCode}
          currentName={record.province}
          onChoose={(choice) => chosen("province", choice, () => choose_province(choice === "other" ? null : choice))}
        />
      </label>
      <label>
        城市
        <DivisionPicker
          level="prefecture"
          ariaLabel="城市"
          parentCode={provinceCode}
          currentCode={prefectureCode}
          currentName={record.city}
          onChoose={(choice) => chosen("prefecture", choice, (current) => choose_prefecture(current, choice === "other" ? null : choice))}
        />
      </label>
      <label className="compact">
        区县
        <DivisionPicker
          level="county"
          ariaLabel="区县"
          compact
          offerOtherDistrict
          parentCode={prefectureCode}
          fallbackParentCode={provinceCode}
          currentCode={record.district_code}
          currentName={record.district}
          onChoose={(choice) => chosen("county", choice, (current) => choose_county(current, choice))}
        />
      </label>
      <dl className="record-fields">
        {SHOWN_FIELDS.map((field) => (
          <div key={field}>
            <dt>{field}</dt>
            <dd data-field={field}>{String(record[field])}</dd>
          </div>
        ))}
      </dl>
      <ol className="handed-back">
        {choices.map((choice, i) => (
          <li key={i} data-level={choice.level} data-name={choice.name} data-code={choice.code}>
            {choice.level} {choice.name} {choice.code}
          </li>
        ))}
      </ol>
    </main>
  );
}
