import { create_address_record } from "../records/address_record";
import { presetProfile } from "./exportColumns";
import { exportFailureNotice, orderProfileByResultColumns, savedFileName, skuBindingSummary } from "./exportFlow";

afterEach(() => localStorage.clear());

describe("skuBindingSummary", () => {
  it("counts blank, deleted and disabled bindings apart", () => {
    const orders = ["", "  ", "gone", "off", "on", " on "].map((sku, i) =>
      create_address_record({ id: `o${i}`, warehouse_sku_id: sku }),
    );
    orders.push(create_address_record({ id: "none" }));
    const skus = [
      { id: "on", enabled: true },
      { id: "off", enabled: false },
    ];
    expect(skuBindingSummary(orders, skus)).toEqual({ unmatched: 3, missing: 1, disabled: 1, unbound: 4 });
  });
});

describe("orderProfileByResultColumns", () => {
  const keys = () => orderProfileByResultColumns(presetProfile("compatible")).fields.map((f) => f.key);

  it("keeps the profile's order without a stored results order", () => {
    expect(keys()).toEqual(presetProfile("compatible").fields.map((f) => f.key));
    localStorage.setItem("velto_results_columns_v2", "not json");
    expect(keys()).toEqual(presetProfile("compatible").fields.map((f) => f.key));
  });

  it("sorts by the stored order, township and the sender expanded, the rest after in profile order", () => {
    localStorage.setItem("velto_results_columns_v1", JSON.stringify({ order: ["township", "phone", "sender_name"] }));
    expect(keys().slice(0, 5)).toEqual([
      "detail_address",
      "phone",
      "sender_name",
      "sender_customer_alias",
      "recipient_name",
    ]);
    localStorage.setItem("velto_results_columns_v2", JSON.stringify({ order: ["quantity"] }));
    expect(keys().slice(0, 2)).toEqual(["quantity", "recipient_name"]);
  });
});

describe("export outcome texts", () => {
  it.each([
    ["C:\\exports\\订单.xlsx", "订单.xlsx"],
    ["/home/u/导出/a (2).xlsx", "a (2).xlsx"],
    ["/home/u/", "planned.xlsx"],
  ])("a file written to %s is recorded as %s", (path, name) => expect(savedFileName(path, "planned.xlsx")).toBe(name));

  it("names the stage without its ellipsis", () => {
    expect(exportFailureNotice("正在检查库存…", "库存不足")).toBe("导出失败（正在检查库存）：库存不足");
  });
});
