import { defaultCodeRule } from "./customer_codes";
import { addEntry, applyCodeRule, applyParsedSender, changeEntry, deleteEntry, duplicateEntry } from "./customer_list";
import { type CustomerEntry, newCustomerEntry } from "./customers";
import type { ParsedSender } from "./sender_parser";

const rule = defaultCodeRule();
const entry = (id: string, fields: Partial<CustomerEntry> = {}): CustomerEntry => ({
  ...newCustomerEntry(1),
  id,
  ...fields,
});
const parsed: ParsedSender = {
  customerCode: "",
  customerAlias: "代理一",
  name: "张三",
  phone: "13800138000",
  province: "浙江省",
  city: "杭州市",
  district: "西湖区",
  township: "西溪街道",
  detailAddress: "文三路1号",
  address: "浙江省杭州市西湖区西溪街道文三路1号",
};

describe("customer list operations", () => {
  const list = [entry("a", { customerCode: "A01", name: "甲" }), entry("b", { customerCode: "A02", name: "乙" })];

  it("numbers a new entry unless it brings its own code", () => {
    expect(addEntry(list, entry("c"), rule)[2].customerCode).toBe("A03");
    expect(addEntry(list, entry("c", { customerCode: " VIP " }), rule)[2].customerCode).toBe("VIP");
  });

  it("copies an entry under a new id and number", () => {
    const copy = duplicateEntry(list, "a", rule, 99)[2];
    expect(copy).toMatchObject({ name: "甲", customerCode: "A03", createdAt: 99, updatedAt: 99 });
    expect(copy.id).not.toBe("a");
  });

  it.each([
    ["another entry's code is refused", "a", " a02 ", "客户编号“a02”已被其它客户使用，请更换。", "A01"],
    ["the entry's own code in another case is stored trimmed", "a", " a01 ", "", "a01"],
    ["a free code is stored trimmed", "b", " B7 ", "", "B7"],
  ])("%s", (_name, id, code, refusal, wantCode) => {
    const current = list.find((e) => e.id === id)!;
    const result = changeEntry(list, { ...current, customerCode: code }, 50);
    const next = result.ok ? result.list : list;
    expect(result.ok ? "" : result.message).toBe(refusal);
    expect(next.find((e) => e.id === id)?.customerCode).toBe(wantCode);
  });

  it.each([
    ["the last entry is kept", [entry("a")], "a", { defaultSenderId: "a", batchSenderId: "a" }, null],
    [
      "deleting the default moves it to the first remaining entry",
      [entry("a"), entry("b"), entry("c")],
      "a",
      { defaultSenderId: "a", batchSenderId: "c" },
      { ids: ["b", "c"], roles: { defaultSenderId: "b", batchSenderId: "c" } },
    ],
    [
      "deleting the batch customer moves it too",
      [entry("a"), entry("b"), entry("c")],
      "c",
      { defaultSenderId: "b", batchSenderId: "c" },
      { ids: ["a", "b"], roles: { defaultSenderId: "b", batchSenderId: "a" } },
    ],
    [
      "an unknown id changes nothing",
      [entry("a"), entry("b")],
      "x",
      { defaultSenderId: "a", batchSenderId: "a" },
      null,
    ],
  ])("%s", (_name, start, id, roles, want) => {
    const result = deleteEntry(start, id, roles);
    if (want === null) {
      expect(result).toBeNull();
      return;
    }
    expect({ ids: result?.list.map((e) => e.id), roles: result?.roles }).toEqual(want);
  });

  it("numbers only the uncoded entries when the rule changes", () => {
    const letters = { segments: [{ kind: "letter" as const, start: "K", separator: "" }] };
    expect(
      applyCodeRule([entry("a", { customerCode: "A01" }), entry("b")], letters).map((e) => e.customerCode),
    ).toEqual(["A01", "K"]);
  });

  it("fills the one blank entry, keeping its code", () => {
    const result = applyParsedSender([entry("a", { customerCode: "A01" })], parsed, rule, 7);
    expect(result.list).toHaveLength(1);
    expect(result.list[0]).toMatchObject({
      id: "a",
      customerCode: "A01",
      name: "张三",
      township: "",
      detailAddress: "西溪街道文三路1号",
      updatedAt: 7,
    });
    expect(result.message).toBe("代理一 · 张三 已识别，可在下方继续修改。");
  });

  it("appends a new entry when no entry or several are blank", () => {
    const filled = applyParsedSender(list, { ...parsed, customerAlias: "" }, rule);
    expect(filled.list.map((e) => e.customerCode)).toEqual(["A01", "A02", "A03"]);
    expect(filled.message).toBe("张三 已识别，可在下方继续修改。");
    expect(applyParsedSender([entry("x"), entry("y")], parsed, rule).list).toHaveLength(3);
  });
});
