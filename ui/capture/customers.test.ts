import { create_address_record } from "../records/address_record";
import { defaultCodeRule } from "./customer_codes";
import {
  type CustomerEntry,
  attachCustomer,
  attachSender,
  customSenderName,
  editedEntry,
  filterPickerEntries,
  isBlankEntry,
  newCustomerEntry,
  normaliseSenderList,
  pickerLabel,
  recordCustomerLabel,
  senderLabel,
} from "./customers";

const NOW = 1_700_000_000_000;
const entry = (fields: Partial<CustomerEntry>): CustomerEntry => ({ ...newCustomerEntry(NOW), ...fields });

describe("normalise the sender list", () => {
  it("drops what is not an entry and completes the rest", () => {
    expect(normaliseSenderList("not a list", defaultCodeRule(), NOW)).toEqual([]);
    const list = normaliseSenderList(
      [null, 3, ["x"], { id: "a", enabled: 0, createdAt: 0, name: 7 }],
      defaultCodeRule(),
      NOW,
    );
    expect(list).toEqual([
      {
        id: "a",
        customerCode: "A01",
        customerAlias: "",
        name: "7",
        phone: "",
        province: "",
        city: "",
        district: "",
        township: "",
        detailAddress: "",
        address: "",
        enabled: true,
        createdAt: NOW,
        updatedAt: NOW,
      },
    ]);
  });

  it.each([
    [
      "an address the resolver places is split into regions",
      { address: "浙江省杭州市西湖区文三路1号" },
      {
        province: "浙江省",
        city: "杭州市",
        district: "西湖区",
        detailAddress: "文三路1号",
        address: "浙江省杭州市西湖区文三路1号",
      },
    ],
    [
      "an address it cannot place becomes the detail",
      { address: "某某大厦1号" },
      { province: "", district: "", detailAddress: "某某大厦1号", address: "某某大厦1号" },
    ],
    [
      "the township is folded into the detail",
      { province: "浙江省", township: "西溪街道", detailAddress: "文三路1号" },
      { township: "", detailAddress: "西溪街道文三路1号", address: "浙江省西溪街道文三路1号" },
    ],
    [
      "a missing id is made; a stored false disables; a missing change time is the creation time",
      { id: "", enabled: false, createdAt: 5 },
      { enabled: false, createdAt: 5, updatedAt: 5 },
    ],
  ])("%s", (_name, stored, want) => {
    const [normalised] = normaliseSenderList([stored], defaultCodeRule(), NOW);
    expect(normalised).toMatchObject(want);
    expect(normalised.id).not.toBe("");
  });

  it("numbers uncoded entries after those that have codes", () => {
    const list = normaliseSenderList(
      [
        { id: "b", createdAt: 2 },
        { id: "a", customerCode: "A01" },
      ],
      defaultCodeRule(),
      NOW,
    );
    expect(list.map((e) => e.customerCode)).toEqual(["A02", "A01"]);
  });
});

describe("township join through the entry", () => {
  it.each([
    ["城关镇", "城关镇人民路1号", "城关镇人民路1号"],
    ["城关镇", "人民路1号", "城关镇人民路1号"],
    ["城关镇", "城关 镇人民路1号", "城关 镇人民路1号"],
    [" 城关镇 ", "  ", "城关镇"],
  ])("%s + %s", (township, detailAddress, want) => {
    expect(normaliseSenderList([{ id: "a", township, detailAddress }], defaultCodeRule(), NOW)[0].detailAddress).toBe(
      want,
    );
  });
});

describe("edited entries", () => {
  it("normalises a phone that holds a number, keeps one that does not, cleans the detail", () => {
    const edited = editedEntry(
      entry({ phone: "138-0013-8000", township: "西溪街道", detailAddress: "文三路，1号。", updatedAt: 1 }),
      NOW + 5,
    );
    expect(edited).toMatchObject({
      phone: "13800138000",
      township: "",
      detailAddress: "西溪街道文三路1号",
      updatedAt: NOW + 5,
    });
    expect(editedEntry(entry({ phone: "0571-1234" }), NOW).phone).toBe("0571-1234");
  });

  it("counts an entry blank only without name, phone, nickname and address", () => {
    expect(isBlankEntry(entry({ name: "  " }))).toBe(true);
    expect(isBlankEntry(entry({ detailAddress: "文三路" }))).toBe(false);
    expect(isBlankEntry(entry({ customerAlias: "老王" }))).toBe(false);
  });
});

describe("labels and picker", () => {
  it.each([
    ["no entry", null, "未指定寄件人"],
    ["nickname and name", entry({ customerAlias: "代理一", name: "张三" }), "代理一 · 张三"],
    ["name only", entry({ name: "张三" }), "张三"],
    ["neither", entry({}), "未命名寄件人"],
  ])("sender label: %s", (_name, value, want) => {
    expect(senderLabel(value)).toBe(want);
  });

  it.each([
    ["code and nickname", entry({ customerCode: " A01 ", customerAlias: "代理一", name: "张三" }), "A01 · 代理一"],
    ["no code, name only", entry({ name: "张三" }), "张三"],
    ["nothing", entry({ customerCode: "A02" }), "A02 · 未命名客户"],
  ])("picker label: %s", (_name, value, want) => {
    expect(pickerLabel(value)).toBe(want);
  });

  it("labels a record's customer", () => {
    const record = create_address_record({ id: "r" });
    expect(recordCustomerLabel(record)).toBe("未指定客户");
    expect(recordCustomerLabel({ ...record, customer_code: "A01", customer_name: "代理一" })).toBe("A01 · 代理一");
  });

  const list = [
    entry({ id: "1", customerCode: "A01", customerAlias: "Shop", name: "张三", phone: "13800138000" }),
    entry({ id: "2", customerCode: "A02", name: "李四", phone: "13912345678" }),
    entry({ id: "3", customerCode: "A03", name: "张五", enabled: false }),
  ];
  it.each([
    ["blank query lists every enabled entry", "  ", ["1", "2"]],
    ["code, case-insensitive", "a02", ["2"]],
    ["nickname, trimmed and lower-cased", " SHOP ", ["1"]],
    ["phone digits", "0013", ["1"]],
    ["a disabled entry never matches", "张五", []],
    ["name part", "张", ["1"]],
  ])("picker filter: %s", (_name, query, want) => {
    expect(filterPickerEntries(list, query).map((e) => e.id)).toEqual(want);
  });
});

describe("records", () => {
  const customer = entry({
    id: "c1",
    customerCode: "A01",
    name: "张三",
    phone: "13800138000",
    province: "浙江省",
    city: "杭州市",
    district: "西湖区",
    township: "西溪街道",
    detailAddress: "文三路1号",
  });

  it("attaches the customer by nickname, else name, and clears it without one", () => {
    const record = attachCustomer(create_address_record({ id: "r" }), customer);
    expect(record).toMatchObject({ customer_id: "c1", customer_code: "A01", customer_name: "张三" });
    expect(attachCustomer(record, { ...customer, customerAlias: "代理一" }).customer_name).toBe("代理一");
    expect(attachCustomer(record, null)).toMatchObject({ customer_id: "", customer_code: "", customer_name: "" });
  });

  it("attaches the sender with the township folded in, and a typed name unbinds it", () => {
    const record = attachSender(create_address_record({ id: "r" }), customer);
    expect(record).toMatchObject({
      sender_id: "c1",
      sender_township: "",
      sender_detail_address: "西溪街道文三路1号",
      sender_address: "浙江省杭州市西湖区西溪街道文三路1号",
    });
    expect(customSenderName(record, " 王五 ")).toMatchObject({
      sender_id: "",
      sender_customer_alias: "",
      sender_name: "王五",
      sender_phone: "13800138000",
    });
  });
});
