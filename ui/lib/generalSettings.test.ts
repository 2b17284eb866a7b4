import {
  customerLabel,
  defaultSenderChoices,
  loadGeneralSettings,
  reconcileSenders,
  senderLabel,
  type SenderSummary,
} from "./generalSettings";

afterEach(() => localStorage.clear());

const store = (value: unknown) => localStorage.setItem("parcelory_general_v2", JSON.stringify(value));

describe("loadGeneralSettings", () => {
  it("gives the defaults with the first sender when nothing is stored", () => {
    expect(loadGeneralSettings("s1")).toEqual({
      defaultSenderId: "s1",
      defaultExportDirectory: "",
      filenamePattern: "{date}-{customer}-{boxes}箱",
      revealAfterExport: true,
      autoCompleteRegions: true,
      oneBoxPerRow: true,
    });
  });

  it.each<[string, unknown, Partial<Record<string, unknown>>]>([
    ["a record without autoCompleteRegions", { revealAfterExport: false }, { autoCompleteRegions: true, revealAfterExport: false }],
    ["an empty pattern", { filenamePattern: "" }, { filenamePattern: "{date}-{customer}-{boxes}箱" }],
    ["the former default pattern", { filenamePattern: "寄单匣_{date}_{count}条" }, { filenamePattern: "{date}-{customer}-{boxes}箱" }],
    ["a pattern of the user's own", { filenamePattern: " {sender}_{date} " }, { filenamePattern: " {sender}_{date} " }],
    ["an extra field", { defaultSenderId: "s9", teamNote: { a: 1 } }, { defaultSenderId: "s9", teamNote: { a: 1 } }],
    ["a known field of the wrong type", { oneBoxPerRow: "no" }, { oneBoxPerRow: true }],
    ["a value that is not an object", [1, 2], { defaultSenderId: "s1" }],
  ])("loads %s", (_name, stored, want) => {
    store(stored);
    expect(loadGeneralSettings("s1")).toMatchObject(want);
  });

  it("keeps unparsable storage at the defaults", () => {
    localStorage.setItem("parcelory_general_v2", "{oops");
    expect(loadGeneralSettings("s1").defaultSenderId).toBe("s1");
  });
});

const sender = (id: string, enabled = true, customerAlias = "", name = ""): SenderSummary => ({
  id,
  enabled,
  customerAlias,
  name,
});

describe("reconcileSenders", () => {
  it.each<[string, SenderSummary[], string, string, string, string]>([
    ["an empty list changes nothing", [], "x", "y", "x", "y"],
    ["valid choices stay", [sender("a"), sender("b")], "b", "a", "b", "a"],
    ["a default that names no sender moves to the first enabled one", [sender("a", false), sender("b")], "gone", "b", "b", "b"],
    ["with none enabled the first sender is the fallback", [sender("a", false), sender("b", false)], "gone", "b", "a", "a"],
    ["a disabled default stays the default", [sender("a", false), sender("b")], "a", "b", "a", "b"],
    ["a disabled batch sender moves to the default", [sender("a"), sender("b", false)], "a", "b", "a", "a"],
    ["a missing batch sender moves to the default", [sender("a"), sender("b")], "b", "gone", "b", "b"],
  ])("%s", (_name, senders, def, batch, wantDefault, wantBatch) => {
    expect(reconcileSenders(senders, def, batch)).toEqual({ defaultSenderId: wantDefault, batchSenderId: wantBatch });
  });
});

describe("sender choices", () => {
  it("offers enabled senders and the disabled current default, in list order", () => {
    const list = [sender("a"), sender("b", false), sender("c", false), sender("d")];
    expect(defaultSenderChoices(list, "c").map((s) => s.id)).toEqual(["a", "c", "d"]);
  });

  it.each([
    [sender("a", true, "老客户", "张三"), "老客户 · 张三"],
    [sender("a", true, "", "张三"), "张三"],
    [sender("a", true, "老客户", ""), "老客户"],
    [sender("a"), "未命名寄件人"],
  ])("labels %j as %s", (s, want) => {
    expect(senderLabel(s)).toBe(want);
  });

  it("labels a customer by code and nickname, name or a placeholder", () => {
    expect(customerLabel({ id: "1", enabled: true, customerCode: "A01", customerAlias: "代理一", name: "张三" })).toBe(
      "A01 · 代理一",
    );
    expect(customerLabel({ id: "1", enabled: true, customerCode: "", customerAlias: "", name: "张三" })).toBe("张三");
    expect(customerLabel({ id: "1", enabled: false, customerCode: "A02" })).toBe("A02 · 未命名客户");
  });
});
