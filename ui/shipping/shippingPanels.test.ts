import { describe, expect, it } from "vitest";
import { shapeLines, summaryLines } from "./shippingPanels";

describe("the status panels' lines", () => {
  it("summarises a reply, leaving out what it lacks", () => {
    expect(
      summaryLines({
        api: "TMS_WAYBILL_SUBSCRIPTION_QUERY",
        responseShape: null,
        ok: false,
        cpCodes: [],
        requestId: "",
      }),
    ).toEqual(["接口：TMS_WAYBILL_SUBSCRIPTION_QUERY", "HTTP：—", "结果：失败"]);
    expect(
      summaryLines({
        api: "CLOUDPRINT_STANDARD_TEMPLATES",
        responseShape: { httpStatus: 200 },
        ok: true,
        upstream: 0,
        recognised: 2,
        cpCodes: ["YTO", "ZTO"],
        requestId: "r-1",
      }),
    ).toEqual([
      "接口：CLOUDPRINT_STANDARD_TEMPLATES",
      "HTTP：200",
      "结果：成功",
      "上游记录：0",
      "识别记录：2",
      "CP：YTO / ZTO",
      "requestId：r-1",
    ]);
  });

  it("describes the response shape by names, kinds and counts only", () => {
    const shape = {
      msgType: "TMS_WAYBILL_SUBSCRIPTION_QUERY",
      httpStatus: 200,
      success: false,
      errorCode: "isv.invalid",
      errorMsgType: "encoded",
      errorMsgLength: 88,
      topLevelKeys: ["success", "errorCode", "data"],
      dataType: "array",
      subscriptionCount: 0,
    };
    expect(shapeLines(shape, { candidates: 3, normalised: 0, identityKind: "merchant_token" })).toEqual([
      "接口：TMS_WAYBILL_SUBSCRIPTION_QUERY",
      "HTTP：200",
      "上游 success：false",
      "上游 errorCode：有",
      "上游 errorMsg：不可直接展示的编码数据，长度 88",
      "顶层字段：success / errorCode / data",
      "data 类型：array",
      "subscription 条数：0",
      "上游候选记录：3",
      "归一化记录：0",
      "来源身份：merchant_token",
    ]);
    expect(shapeLines({ errorCode: "", errorMsgType: "missing" })).toEqual(["上游 errorCode：无"]);
  });
});
