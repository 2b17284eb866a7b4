import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import {
  buildDiscardRequest,
  buildWaybillRequest,
  choosePrinter,
  resolveTemplate,
  resolveWaybillContext,
} from "./waybillContext";
import { normalizeSubscription, type StandardTemplate } from "./waybillRecords";
import { bindTemplatePrinter, writeDefaultPrinter, writeDefaultTemplate } from "./waybillSettings";

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  window.localStorage.clear();
});

const address = { province: "浙江省", city: "杭州市", district: "西湖区", detail: "文三路 1 号" };
const zto = (extra: object = {}) =>
  normalizeSubscription({ cpCode: "ZTO", sender: { name: "王五", mobile: "13800000000", address }, ...extra });
const tpl = (cpCode: string, type: string, url: string): StandardTemplate => ({
  cpCode,
  standardWaybillType: type,
  templateUrl: url,
});

describe("resolving the template", () => {
  it.each([
    ["no subscription", null, [], "no-subscription", null],
    ["no template of the courier", zto(), [tpl("YTO", "1", "u1")], "no-template", null],
    ["one candidate", zto(), [tpl("zto", "6", "u1"), tpl("YTO", "1", "u2")], null, "u1"],
    [
      "the subscription's type",
      zto({ standardWaybillType: "1" }),
      [tpl("ZTO", "6", "u1"), tpl("ZTO", "1", "u2")],
      null,
      "u2",
    ],
    [
      "two of the same type",
      zto({ standardWaybillType: "1" }),
      [tpl("ZTO", "1", "u1"), tpl("ZTO", "1", "u2")],
      "ambiguous",
      null,
    ],
    ["two without a type", zto(), [tpl("ZTO", "1", "u1"), tpl("ZTO", "6", "u2")], "ambiguous", null],
  ])("%s", (_name, subscription, templates, reason, url) => {
    const result = resolveTemplate(subscription, templates);
    if (reason === null) expect(result).toEqual({ ok: true, template: expect.objectContaining({ templateUrl: url }) });
    else expect(result).toMatchObject({ ok: false, reason });
  });

  it("names the candidates' types when ambiguous and lets the stored default of the courier win", () => {
    const candidates = [tpl("ZTO", "1", "u1"), tpl("ZTO", "1", "u2")];
    expect(resolveTemplate(zto(), [tpl("ZTO", "1", "u1"), tpl("ZTO", "6", "u2")])).toMatchObject({
      message:
        "中通快递 存在多个标准模板（快递标准面单（两联）、快递一联单），无法确定当前订购关系应使用哪一种，已停止取号。请先在「标准模板」里设为默认模板。",
    });
    writeDefaultTemplate({ cpCode: "YTO", standardWaybillType: "1", templateUrl: "u2" });
    expect(resolveTemplate(zto({ standardWaybillType: "1" }), candidates)).toMatchObject({
      message: "中通快递 在同一种标准面单类型下存在多个模板，无法自动确定，请手动选择默认模板。",
    });
    writeDefaultTemplate({ cpCode: "ZTO", standardWaybillType: "1", templateUrl: "u2" });
    expect(resolveTemplate(zto({ standardWaybillType: "1" }), candidates)).toMatchObject({
      ok: true,
      template: { templateUrl: "u2" },
    });
  });
});

describe("choosing a printer", () => {
  it.each([
    ["bound printer present", ["甲", "乙"], "甲"],
    ["bound printer missing from the list", ["乙", "丙"], "乙"],
    ["empty list takes the bound printer", [], "甲"],
    ["none usable but the component's", ["丙"], "丙"],
    ["nothing usable", ["丁"], ""],
  ])("%s", (_name, printers, chosen) => {
    bindTemplatePrinter("ZTO", "u1", "甲");
    writeDefaultPrinter("乙");
    expect(choosePrinter({ cpCode: "zto", templateUrl: "u1", printers, componentDefault: "丙" })).toBe(chosen);
  });
});

describe("the waybill request", () => {
  const order = {
    id: "r1",
    recipient_name: "李四",
    phone: "13900000000",
    province: "江苏省",
    city: "南京市",
    district: "玄武区",
    detail_address: "中山路 2 号",
    quantity: 0,
    spec_name: "",
    sender_name: " 店主 ",
    sender_phone: "13700000000",
    waybill_cp_code: "ZTO",
    tracking_number: "ZT100",
  };

  it("refuses a sender without district and a template without address", () => {
    const noDistrict = normalizeSubscription({ cpCode: "ZTO", sender: { address: { ...address, district: "" } } });
    expect(() => buildWaybillRequest(order, noDistrict, tpl("ZTO", "1", "u1"))).toThrow(
      "订购关系的发货地址不完整（缺少省/市/区/详细地址），不能取号。请到菜鸟后台核对发货地址后重新查询订购关系。",
    );
    expect(() => buildWaybillRequest(order, zto(), tpl("ZTO", "1", " "))).toThrow(
      "未解析到标准模板地址，不能取号。请先刷新标准模板。",
    );
  });

  it("counts a formal order's quantity written as text, and 1 for one that is not a number", () => {
    const countOf = (quantity: number | string | undefined) =>
      buildWaybillRequest({ ...order, quantity }, zto(), tpl("ZTO", "1", "u1")).tradeOrderInfoDtos[0].packageInfo
        .items[0].count;
    expect([3, "3", " 2 ", "", "两箱", 0, undefined].map(countOf)).toEqual([3, 3, 2, 1, 1, 1, 1]);
  });

  it("falls back to the order's sender and a count of 1 for a zero quantity", () => {
    const request = buildWaybillRequest(order, zto({ sender: { mobile: "", address } }), tpl("ZTO", "1", "u1"));
    expect(request.sender).toEqual({
      name: "店主",
      mobile: "13700000000",
      phone: "13700000000",
      address: { ...address, town: "" },
    });
    expect(request.tradeOrderInfoDtos).toEqual([
      {
        objectId: "r1",
        orderInfo: { orderChannelsType: "OTHERS", tradeOrderList: ["r1"] },
        packageInfo: { id: "r1", items: [{ count: 1, name: "商品" }], volume: "", weight: "" },
        recipient: {
          name: "李四",
          mobile: "13900000000",
          phone: "13900000000",
          address: { province: "江苏省", city: "南京市", district: "玄武区", detail: "中山路 2 号", town: "" },
        },
        templateUrl: "u1",
        userId: 1,
      },
    ]);
    expect(buildDiscardRequest(order)).toEqual({ cpCode: "ZTO", waybillCode: "ZT100", waybillObjectId: "r1" });
  });
});

describe("resolving the waybill context", () => {
  it("answers from the cache without any request", async () => {
    bridge = installFakeBridge();
    const result = await resolveWaybillContext("", "zto", null, {
      subscriptions: [zto()],
      templates: [tpl("ZTO", "1", "u1")],
    });
    expect(result).toMatchObject({ ok: true, context: { template: { templateUrl: "u1" } } });
    expect(bridge.names).toEqual([]);
  });

  it("queries when the courier is not subscribed, with the reply's texts", async () => {
    bridge = installFakeBridge({
      answers: { cainiao_query_subscriptions: { ok: { subscriptions: [{ cpCode: "YTO" }] } } },
    });
    expect(await resolveWaybillContext("138", "ZTO")).toEqual({
      ok: false,
      message: "未在订购关系中找到物流公司 中通快递，请重新查询订购关系。",
    });
    bridge.answer("cainiao_query_subscriptions", { ok: { subscriptions: [], hint_message: "请重新授权" } });
    expect(await resolveWaybillContext("138", "ZTO")).toEqual({ ok: false, message: "请重新授权" });
    bridge.answer("cainiao_query_subscriptions", { ok: {} });
    expect(await resolveWaybillContext("138", "ZTO")).toEqual({ ok: false, message: "未查询到可用电子面单订购关系。" });
    expect(bridge.argsOf("cainiao_query_subscriptions")[0]).toEqual({ phone: "138", cpCode: "" });
  });

  it("fetches the templates of a found subscription and fails with the resolution's text", async () => {
    bridge = installFakeBridge({
      answers: {
        cainiao_query_subscriptions: { ok: { subscriptions: [{ cpCode: "ZTO", standardWaybillType: "1" }] } },
        cainiao_standard_templates: {
          ok: { templates: [{ cpCode: "ZTO", templateUrl: "u9", standardWaybillType: "1" }] },
        },
      },
    });
    expect(await resolveWaybillContext("", "ZTO")).toMatchObject({
      ok: true,
      context: { template: { templateUrl: "u9" } },
    });
    expect(bridge.argsOf("cainiao_standard_templates")[0]).toEqual({
      phone: "",
      cpCode: "ZTO",
      standardWaybillType: "1",
    });
    bridge.answer("cainiao_standard_templates", { ok: { templates: [] } });
    expect(await resolveWaybillContext("", "ZTO")).toEqual({
      ok: false,
      message: "未获取到 中通快递 的可用标准模板，请先刷新标准模板。",
    });
  });
});
