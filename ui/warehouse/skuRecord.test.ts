import { MONEY_TEXT_ERROR } from "../lib/money";
import { COURIERS, isCourier, priceFromText, priceText } from "./skuRecord";

describe("SKU record helpers", () => {
  it("lists the seven couriers in selection order and nothing else", () => {
    expect(COURIERS).toEqual(["顺丰", "中通", "圆通", "申通", "极兔", "韵达", "邮政"]);
    expect(isCourier("顺丰")).toBe(true);
    expect(isCourier("顺丰 ")).toBe(false);
    expect(isCourier("")).toBe(false);
  });

  it.each([
    ["", null],
    [" 0 ", 0],
    ["12.5", 1250],
    ["90071992547409.91", 9007199254740991],
  ])("reads the price %j as %s cents", (text, want) => {
    expect(priceFromText(text)).toBe(want);
  });

  it.each(["90071992547409.92", "-1", "1.234", "¥5"])("refuses the price %j", (text) => {
    expect(() => priceFromText(text)).toThrow(MONEY_TEXT_ERROR);
  });

  it("shows a price that is not set apart from a price of 0", () => {
    expect(priceText(null)).toBe("未设置");
    expect(priceText(0)).toBe("¥0.00");
  });
});
