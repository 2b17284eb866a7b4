import { type AddressRecord, create_address_record, mark_reviewed } from "../records/address_record";
import {
  assess_records,
  assessments_by_id,
  duplicate_groups,
  duplicate_keys,
  is_ignorable,
  issue_label,
  list_auditor,
  matches_problem_filter,
  order_key,
  surplus_duplicates,
} from "./quality_audit";

let nextId = 0;

// A record that breaks no rule; cases change only what they test.
function good(fields: Partial<AddressRecord> = {}): AddressRecord {
  nextId++;
  return create_address_record({
    id: `r${nextId}`,
    recipient_name: "张三",
    phone: "13800138000",
    province: "广东省",
    city: "深圳市",
    district: "南山区",
    province_code: "440000",
    city_code: "440300",
    district_code: "440305",
    detail_address: "科技园科苑路15号",
    region_status: "exact",
    spec_name: "5斤苹果",
    quantity: "1",
    confidence: "0.95",
    sender_name: "老王",
    sender_phone: "13999998888",
    sender_address: "江西省赣州市章贡区",
    ...fields,
  });
}

function codes(record: AddressRecord, others: AddressRecord[] = []): string[] {
  return assess_records([record, ...others]).records[0].issues.map((i) => i.code);
}

describe("assess_records", () => {
  const cases: { title: string; fields: Partial<AddressRecord>; want: string[] }[] = [
    { title: "a complete record", fields: {}, want: [] },
    {
      title: "no recipient, phone, region or detail, in table order",
      fields: {
        recipient_name: " ", phone: "", province: "", city: "", district: "", province_code: "", city_code: "",
        district_code: "", detail_address: "", region_status: "unknown", sender_name: "", spec_name: "", confidence: "0.5",
      },
      want: ["recipient_missing", "phone_missing", "region_incomplete", "address_missing", "sender_missing", "spec_missing", "low_confidence"],
    },
    { title: "spaced phone", fields: { phone: "138 0013 8000" }, want: [] },
    { title: "hyphenated phone", fields: { phone: "138-0013-8000" }, want: [] },
    { title: "country prefix", fields: { phone: "+86 13800138000" }, want: [] },
    { title: "landline", fields: { phone: "0755-86001234" }, want: ["phone_invalid"] },
    {
      title: "ambiguous region",
      fields: { province: "", city: "", district: "", province_code: "", city_code: "", district_code: "", region_status: "ambiguous", confidence: "0.55" },
      want: ["region_ambiguous", "region_incomplete", "low_confidence"],
    },
    {
      title: "county directly under its province",
      fields: { province: "河南省", province_code: "410000", city: "", city_code: "", district: "济源市", district_code: "419001", region_status: "partial" },
      want: [],
    },
    { title: "city code without a city name", fields: { city: "" }, want: ["region_incomplete"] },
    { title: "county-less prefecture", fields: { city: "东莞市", city_code: "441900", district: "其他区", district_code: "" }, want: [] },
    {
      title: "district of another province under this province's name and code",
      fields: { district: "朝阳区", district_code: "110105" },
      want: ["region_conflict"],
    },
    {
      title: "prefecture name of another province",
      fields: { city: "杭州市", city_code: "", district: "", district_code: "" },
      want: ["region_incomplete", "region_conflict"],
    },
    {
      title: "county of 重庆郊县 written under 重庆市 重庆市",
      fields: { province: "重庆市", province_code: "500000", city: "重庆市", city_code: "500100", district: "忠县", district_code: "500233" },
      want: [],
    },
    {
      title: "short names alone, prefecture of another province",
      fields: { province: "广东", province_code: "", city: "杭州", city_code: "", district: "", district_code: "" },
      want: ["region_incomplete", "region_conflict"],
    },
    {
      title: "short names alone under 重庆 重庆",
      fields: { province: "重庆", province_code: "", city: "重庆", city_code: "", district: "忠县", district_code: "" },
      want: [],
    },
    {
      title: "prefecture code of another province under this province's names",
      fields: { city: "", city_code: "330100", district: "", district_code: "" },
      want: ["region_incomplete", "region_conflict"],
    },
    { title: "township only as detail", fields: { detail_address: "", township: "粤海街道" }, want: [] },
    { title: "sender phone not mobile", fields: { sender_phone: "0797-1234567" }, want: ["sender_missing"] },
    { title: "sender address empty", fields: { sender_address: " " }, want: ["sender_missing"] },
    { title: "confidence 0 alone", fields: { confidence: "0" }, want: [] },
    { title: "confidence not a number", fields: { confidence: "abc" }, want: [] },
    { title: "confidence 0.75", fields: { confidence: "0.75" }, want: [] },
    { title: "confidence 0.74", fields: { confidence: "0.74" }, want: ["low_confidence"] },
    { title: "blocking issue cannot be ignored", fields: { recipient_name: "", quality_ignored: ["recipient_missing"] }, want: ["recipient_missing"] },
    { title: "ignored spec issue", fields: { spec_name: "", quality_ignored: ["spec_missing"] }, want: [] },
    { title: "spec missing with an unreviewed SKU", fields: { spec_name: "", warehouse_sku_id: "sku-1" }, want: ["spec_missing"] },
  ];
  it.each(cases)("$title", ({ fields, want }) => expect(codes(good(fields))).toEqual(want));

  it("judges the regions of each record by all its region fields, also after records of the same names", () => {
    const elsewhere = { district_code: "110105" };
    expect([
      codes(good()),
      codes(good(elsewhere)),
      codes(good()),
      codes(good({ ...elsewhere, district: "朝阳区" })),
    ]).toEqual([[], ["region_conflict"], [], ["region_conflict"]]);
    expect(codes(good({ district: "章贡区", district_code: "" }))).toEqual(["region_conflict"]);
  });

  it("exempts a reviewed record bound to an SKU from spec_missing only", () => {
    const reviewed = mark_reviewed(good({ spec_name: "", warehouse_sku_id: "sku-1", recipient_name: "" }));
    expect(codes(reviewed)).toEqual(["recipient_missing"]);
  });

  it("counts records, blocking records and codes", () => {
    const report = assess_records([good(), good({ phone: "" }), good({ spec_name: "" }), good({ phone: "x", spec_name: "" })]);
    expect([report.total, report.normal, report.issueRecords, report.blockingRecords]).toEqual([4, 1, 3, 2]);
    expect(report.counts).toEqual({ phone_missing: 1, phone_invalid: 1, spec_missing: 2 });
    expect(report.records.map((r) => r.blocking)).toEqual([false, true, false, true]);
    expect(report.records[1].issues[0]).toEqual({ code: "phone_missing", label: "手机号为空", reason: "没有收件手机号。", blocking: true });
  });
});

describe("duplicates", () => {
  const source = "张三 13800138000 广东省深圳市南山区科技园科苑路15号 5斤苹果 3箱";

  it("counts the rows of one expansion as one order and finds the same order in another batch", () => {
    const rows = [1, 2, 3].map(() => good({ batch_id: "b1", source_text: source }));
    const other = good({ batch_id: "b2", source_text: "另一条", quantity: "3" });
    const report = assess_records([...rows, other]);
    expect(report.records.map((r) => r.issues.map((i) => i.code))).toEqual([["duplicate"], ["duplicate"], ["duplicate"], ["duplicate"]]);
    const groups = duplicate_groups([...rows, other]);
    expect(groups).toHaveLength(1);
    expect(groups[0].orders.map((o) => o.records.length)).toEqual([3, 1]);
    expect(assess_records(rows).issueRecords).toBe(0);
  });

  it("treats two equal rows as two orders when the source names no larger quantity", () => {
    const rows = [good({ batch_id: "b1", source_text: "张三 13800138000 5斤苹果" }), good({ batch_id: "b1", source_text: "张三 13800138000 5斤苹果" })];
    expect(assess_records(rows).counts.duplicate).toBe(2);
  });

  it("compares names, phones and addresses in normal form", () => {
    const a = good({ recipient_name: "张三", phone: "138 0013 8000", detail_address: "科技园科苑路15号" });
    const b = good({ recipient_name: " 张三", phone: "+8613800138000", detail_address: "科技园，科苑路１５号" });
    expect(assess_records([a, b]).counts.duplicate).toBe(2);
    expect(assess_records([a, good({ quantity: "2" })]).counts.duplicate).toBeUndefined();
  });

  it("never takes records without name, phone, address or quantity as duplicates", () => {
    for (const fields of [{ recipient_name: "" }, { phone: "" }, { quantity: "0" }, { quantity: "" }]) {
      expect(assess_records([good(fields), good(fields)]).counts.duplicate).toBeUndefined();
      expect(order_key(good(fields))).toBe("");
    }
  });

  it("ignores the duplicate issue of one record only", () => {
    const report = assess_records([good({ quality_ignored: ["duplicate"] }), good()]);
    expect(report.records.map((r) => r.issues.map((i) => i.code))).toEqual([[], ["duplicate"]]);
  });

  it("judges after an edit only the records it replaced, and the duplicates of all of them", () => {
    let list = ["13800000001", "13800000002", "13800000003"].map((phone) => good({ phone }));
    let report = assess_records(list);
    // Each step: the edit, the codes after it, and the records whose judgement is kept as it was
    // (the same record, in or out of a duplicate group as before).
    const steps: [string, (l: AddressRecord[]) => AddressRecord[], string[][], number[]][] = [
      [
        "the second made a repeat of the first",
        (l) => [l[0], { ...l[1], phone: l[0].phone }, l[2]],
        [["duplicate"], ["duplicate"], []],
        [2],
      ],
      [
        "the first's repeat ignored",
        (l) => [{ ...l[0], quality_ignored: ["duplicate"] }, l[1], l[2]],
        [[], ["duplicate"], []],
        [1, 2],
      ],
      [
        "the third's phone broken",
        (l) => [l[0], l[1], { ...l[2], phone: "12" }],
        [[], ["duplicate"], ["phone_invalid"]],
        [0, 1],
      ],
      [
        "the repeat taken back",
        (l) => [l[0], { ...l[1], phone: "13800000002" }, l[2]],
        [[], [], ["phone_invalid"]],
        [2],
      ],
    ];
    for (const [title, edit, want, kept] of steps) {
      const next = edit(list);
      const nextReport = assess_records(next);
      expect([title, nextReport.records.map((r) => r.issues.map((i) => i.code))]).toEqual([title, want]);
      for (const at of kept) expect(nextReport.records[at], `${title} ${at}`).toBe(report.records[at]);
      list = next;
      report = nextReport;
    }
    expect(report.counts).toEqual({ phone_invalid: 1 });
  });

  it("groups repeats in the list's order among orders that repeat nothing", () => {
    const lone = (phone: string) => good({ phone });
    const second = [good({ phone: "13800000002" }), good({ phone: "13800000002" })];
    const expansion = [1, 2].map(() => good({ batch_id: "b1", source_text: source }));
    const twoBoxes = good({ batch_id: "b2", quantity: "2" });
    const list = [lone("13800000011"), second[0], ...expansion, lone("13800000012"), second[1], twoBoxes];
    const groups = duplicate_groups(list);
    expect(groups.map((g) => g.records.map((r) => r.id))).toEqual([
      second.map((r) => r.id),
      [...expansion, twoBoxes].map((r) => r.id),
    ]);
    expect(assess_records(list).counts.duplicate).toBe(5);
  });

  it("selects the surplus orders after the first by listed position", () => {
    const rows = [1, 2].map(() => good({ batch_id: "b1", source_text: source }));
    const later = good({ batch_id: "b2", quantity: "2" });
    const groups = duplicate_groups([later, ...rows]);
    expect(surplus_duplicates(groups, [rows[0].id, rows[1].id, later.id])).toEqual([later.id]);
    expect(surplus_duplicates(groups, [later.id, rows[1].id])).toEqual([rows[0].id, rows[1].id]);
    expect(surplus_duplicates(groups, [])).toEqual([]);
  });

  it("keys captured records without looking at their source", () => {
    const rows = [1, 2].map(() => good({ batch_id: "b1", source_text: "x" }));
    expect(duplicate_keys(rows)).toEqual(new Set([order_key(rows[0], 2)]));
    const mixed = [good({ batch_id: "b1", source_text: "x" }), good({ batch_id: "b1", source_text: "x", quantity: "2" })];
    expect(duplicate_keys(mixed)).toEqual(new Set([order_key(mixed[0]), order_key(mixed[1])]));
    expect(duplicate_keys([good({ phone: "" })]).size).toBe(0);
  });
});

describe("labels and filters", () => {
  it("labels codes and shows unknown codes as themselves", () => {
    expect([issue_label("duplicate"), issue_label("address_short"), issue_label("mystery")]).toEqual([
      "高度疑似重复", "详细地址过短", "mystery",
    ]);
  });

  it("offers only non-blocking ignorable codes for ignoring", () => {
    const ignorable = ["low_confidence", "duplicate", "address_short", "region_incomplete", "spec_missing"];
    expect(ignorable.every(is_ignorable)).toBe(true);
    expect(["recipient_missing", "region_ambiguous", "sender_missing", "x"].some(is_ignorable)).toBe(false);
  });

  const filters: [filter: string, fields: Partial<AddressRecord>, shown: boolean][] = [
    ["all", {}, true],
    ["problems", {}, false],
    ["problems", { spec_name: "" }, true],
    ["address_incomplete", { detail_address: "" }, true],
    ["address_incomplete", { city: "" }, true],
    ["address_incomplete", { district: "朝阳区", district_code: "110105" }, true],
    ["address_incomplete", { phone: "" }, false],
    ["phone_invalid", { phone: "" }, true],
    ["phone_invalid", { phone: "123" }, true],
    ["sender_missing", { sender_name: "" }, true],
    ["low_confidence", { sender_name: "" }, false],
  ];
  it.each(filters)("%s with %o → %s", (filter, fields, shown) => {
    const record = good(fields);
    const assessment = assess_records([record]).records[0];
    expect(matches_problem_filter(record, assessment, filter)).toBe(shown);
  });
});

describe("list_auditor", () => {
  it("answers what a fresh audit answers through a run of edits", () => {
    const source = "张三 13800138000 广东省深圳市南山区科技园科苑路15号 5斤苹果 2箱";
    const start = [
      good({ phone: "13800000001" }),
      good({ phone: "13800000002", quantity: "2" }),
      ...[1, 2].map(() => good({ batch_id: "b1", source_text: source })),
      good({ phone: "13800000003", recipient_name: "" }),
    ];
    const put = (at: number, fields: Partial<AddressRecord>) => (l: AddressRecord[]) =>
      l.map((r, i) => (i === at ? { ...r, ...fields } : r));
    // Each step changes the list the way the workbench does; every report is checked whole.
    const steps: [string, (l: AddressRecord[]) => AddressRecord[]][] = [
      ["a name filled in", put(4, { recipient_name: "李四" })],
      ["a phone broken", put(0, { phone: "12" })],
      ["a lone order made a repeat of another", put(0, { phone: "13800000002", quantity: "2" })],
      ["the repeat taken back", put(0, { phone: "13800000001", quantity: "1" })],
      ["a row of the expansion edited", put(2, { remark: "放门口" })],
      ["the expansion's rows given other phones", (l) => put(3, { phone: "13800000009" })(put(2, { phone: "13800000008" })(l))],
      ["a lone order made a repeat of an expansion row", put(1, { phone: "13800000008", quantity: "1" })],
      ["an issue ignored", put(4, { quality_ignored: ["spec_missing"], spec_name: "" })],
      ["two orders given one new identity at once", (l) => put(4, { phone: "13800000005", recipient_name: "张三" })(put(0, { phone: "13800000005" })(l))],
      ["a record dropped", (l) => l.slice(1)],
      ["a record put in place of another", (l) => [good({ phone: "13800000006" }), ...l.slice(1)]],
      ["nothing changed but the list", (l) => [...l]],
    ];
    const audit = list_auditor();
    let list = start;
    audit(list);
    for (const [title, edit] of steps) {
      list = edit(list);
      const report = audit(list);
      const fresh = assess_records(list);
      expect([title, report]).toEqual([title, fresh]);
      expect([title, assessments_by_id(report)]).toEqual([title, assessments_by_id(fresh)]);
    }
  });
});
