import { act, render } from "@testing-library/react";
import { DEFAULT_BRANDING, brandingKey, type BrandingRecord } from "./branding";
import { BRANDING_SAVE_FAILED, useBrandingState, type BrandingState } from "./useBrandingState";

const A = "13900000001";
const B = "13900000002";
const recordA: BrandingRecord = { name: "甲店", slogan: "甲的口号", color: "#ff0000", logo: "" };

// Every render's phone and active record, and the latest state.
let renders: Array<[phone: string, name: string]>;
let latest: BrandingState;
function Probe({ phone }: { phone: string }) {
  latest = useBrandingState(phone);
  renders.push([phone, latest.active.name]);
  return null;
}

const variable = (name: string) => document.documentElement.style.getPropertyValue(name);
const theme = () =>
  ["--accent", "--accent-rgb", "--accent-soft", "--accent-ink", "--accent-text"].map(variable);

beforeEach(() => {
  renders = [];
  document.title = "砚舟·寄单匣";
  localStorage.setItem(brandingKey(A), JSON.stringify(recordA));
});
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("the branding state", () => {
  it("applies the defaults while nobody is signed in, and offers no store", () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem");
    render(<Probe phone="" />);
    expect(latest.active).toEqual(DEFAULT_BRANDING);
    expect(latest.save).toBeUndefined();
    expect(getItem).not.toHaveBeenCalled();
    expect(theme()).toEqual(["#276c63", "39,108,99", "rgb(233,240,239)", "rgb(21,59,54)", "#ffffff"]);
    expect(document.title).toBe("砚舟·寄单匣");
  });

  it("follows the phone without ever showing one phone's branding under another", () => {
    const view = render(<Probe phone="" />);
    view.rerender(<Probe phone={A} />);
    expect(theme()[0]).toBe("#ff0000");
    expect(document.title).toBe("甲店");
    view.rerender(<Probe phone={B} />);
    view.rerender(<Probe phone="" />);
    view.rerender(<Probe phone={A} />);

    for (const [phone, name] of renders) {
      expect([phone, name]).toEqual([phone, phone === A ? "甲店" : DEFAULT_BRANDING.name]);
    }
    expect(latest.active).toEqual(recordA);
  });

  it("returns to the defaults and the default title on sign-out, and keeps the stored record", () => {
    const view = render(<Probe phone={A} />);
    view.rerender(<Probe phone="" />);
    expect(theme()[0]).toBe("#276c63");
    expect(document.title).toBe(DEFAULT_BRANDING.name);
    expect(JSON.parse(localStorage.getItem(brandingKey(A))!)).toEqual(recordA);
  });

  it("stores a normalised record under the phone's key and shows it at once", () => {
    render(<Probe phone={B} />);
    let stored: BrandingRecord | undefined;
    act(() => {
      stored = latest.save!({ name: "  乙店 ", slogan: "", color: "#00FF00", logo: "data:image/gif;base64,R0l" });
    });
    const want = { name: "乙店", slogan: "", color: "#00FF00", logo: "" };
    expect(stored).toEqual(want);
    expect(localStorage.getItem(brandingKey(B))).toBe(JSON.stringify(want));
    expect(latest.active).toEqual(want);
    expect(theme()[1]).toBe("0,255,0");
    expect(document.title).toBe("乙店");
    expect(localStorage.getItem(brandingKey(A))).toBe(JSON.stringify(recordA));
  });

  it("changes nothing when local storage refuses the record", () => {
    render(<Probe phone={A} />);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => latest.save!({ ...recordA, name: "新名字" })).toThrow(BRANDING_SAVE_FAILED);
    expect(latest.active).toEqual(recordA);
    expect(document.title).toBe("甲店");
  });

  it("re-applies the theme only when the colour or the name changes", () => {
    render(<Probe phone={A} />);
    const setProperty = vi.spyOn(CSSStyleDeclaration.prototype, "setProperty");
    act(() => void latest.save!({ ...recordA, slogan: "新口号", logo: "data:image/png;base64,iVBO" }));
    expect(setProperty).not.toHaveBeenCalled();
    act(() => void latest.save!({ ...recordA, slogan: "新口号", color: "#0000ff" }));
    expect(setProperty.mock.calls.map(([name]) => name)).toEqual([
      "--accent",
      "--accent-rgb",
      "--accent-soft",
      "--accent-ink",
      "--accent-text",
    ]);
  });

  it("removes its theme and title when discarded", () => {
    const view = render(<Probe phone={A} />);
    view.unmount();
    expect(theme()).toEqual(["", "", "", "", ""]);
    expect(document.title).toBe(DEFAULT_BRANDING.name);
  });
});
