import { DEFAULT_BRANDING, accentVariables, brandingKey, loadBranding, normalizeBranding, relativeLuminance } from "./branding";

const PNG_LOGO = "data:image/png;base64,iVBORw0KGgo=";

afterEach(() => localStorage.clear());

describe("normalizeBranding", () => {
  const name40 = "品".repeat(39) + "牌";
  it.each<[string, unknown, Partial<typeof DEFAULT_BRANDING>]>([
    ["nothing at all", undefined, DEFAULT_BRANDING],
    ["a number", 42, DEFAULT_BRANDING],
    ["an array", ["名字"], DEFAULT_BRANDING],
    ["fields of the wrong type", { name: 7, slogan: null, color: 0x276c63, logo: true }, DEFAULT_BRANDING],
    ["a name of blanks only, with U+3000", { name: " \u3000\t " }, { name: DEFAULT_BRANDING.name }],
    ["a name trimmed at both ends", { name: "  小店 " }, { name: "小店" }],
    ["a name of 45 characters keeps 40", { name: `${name40}多出五个字` }, { name: name40 }],
    ["a cut ending in a blank keeps the blank", { name: `${"a".repeat(39)} bcd` }, { name: `${"a".repeat(39)} ` }],
    // A cut through a surrogate pair drops the lone high half.
    ["a cut through an emoji drops its half", { name: `${"a".repeat(39)}😀z` }, { name: "a".repeat(39) }],
    ["an emoji that fits whole is kept", { name: `${"a".repeat(38)}😀z` }, { name: `${"a".repeat(38)}😀` }],
    ["an empty slogan stays empty", { slogan: "" }, { slogan: "" }],
    ["a slogan of blanks becomes empty", { slogan: "   " }, { slogan: "" }],
    ["a slogan of 81 characters keeps 80", { slogan: "标".repeat(81) }, { slogan: "标".repeat(80) }],
    ["a slogan cut through an emoji", { slogan: `${"s".repeat(79)}😀` }, { slogan: "s".repeat(79) }],
    ["an upper-case colour is kept as stored", { color: "#ABCDEF" }, { color: "#ABCDEF" }],
    ["three digits", { color: "#abc" }, { color: "#276c63" }],
    ["a colour name", { color: "teal" }, { color: "#276c63" }],
    ["no #", { color: "276c63" }, { color: "#276c63" }],
    ["a trailing line feed", { color: "#276c63\n" }, { color: "#276c63" }],
    ["a PNG logo", { logo: PNG_LOGO }, { logo: PNG_LOGO }],
    ["a JPEG logo in other case", { logo: "DATA:IMAGE/JPEG;BASE64,/9j/4AAQ" }, { logo: "DATA:IMAGE/JPEG;BASE64,/9j/4AAQ" }],
    ["a GIF logo", { logo: "data:image/gif;base64,R0lGODlh" }, { logo: "" }],
    ["a logo with a line break", { logo: "data:image/png;base64,iVBO\nRw0K" }, { logo: "" }],
    ["a logo with URL-safe characters", { logo: "data:image/png;base64,iV-BO_Rw" }, { logo: "" }],
    ["a logo without data", { logo: "data:image/png;base64," }, { logo: "" }],
    ["a logo address", { logo: "https://example.com/logo.png" }, { logo: "" }],
  ])("%s", (_name, value, want) => {
    expect(normalizeBranding(value)).toEqual({ ...DEFAULT_BRANDING, ...want });
  });

  it("keeps a logo of 250,000 characters and drops one of 250,001", () => {
    const longest = `data:image/png;base64,${"A".repeat(250_000 - 22)}`;
    expect(normalizeBranding({ logo: longest }).logo).toBe(longest);
    expect(normalizeBranding({ logo: `${longest}A` }).logo).toBe("");
  });

  it("writes the fields in the stored order", () => {
    expect(Object.keys(normalizeBranding({ logo: "", color: "#000000", slogan: "", name: "x", extra: 1 }))).toEqual([
      "name",
      "slogan",
      "color",
      "logo",
    ]);
  });
});

describe("loadBranding", () => {
  it.each<[string, string | null, string]>([
    ["a missing key", null, DEFAULT_BRANDING.name],
    ["text that is not JSON", "{name", DEFAULT_BRANDING.name],
    ["a number", "12", DEFAULT_BRANDING.name],
    ["a stored record", JSON.stringify({ name: "小店" }), "小店"],
  ])("%s", (_name, stored, wantName) => {
    if (stored !== null) localStorage.setItem(brandingKey("13900000001"), stored);
    expect(loadBranding("13900000001")).toEqual({ ...DEFAULT_BRANDING, name: wantName });
  });

  it("reads nothing without a phone", () => {
    localStorage.setItem(brandingKey(""), JSON.stringify({ name: "无主" }));
    const getItem = vi.spyOn(Storage.prototype, "getItem");
    expect(loadBranding("")).toEqual(DEFAULT_BRANDING);
    expect(getItem).not.toHaveBeenCalled();
    getItem.mockRestore();
  });
});

describe("accent variables", () => {
  it.each([
    ["#276c63", ["#276c63", "39,108,99", "rgb(233,240,239)", "rgb(21,59,54)", "#ffffff"]],
    ["#ffffff", ["#ffffff", "255,255,255", "rgb(255,255,255)", "rgb(140,140,140)", "#15191d"]],
    // 229.5 rounds up.
    ["#000000", ["#000000", "0,0,0", "rgb(230,230,230)", "rgb(0,0,0)", "#ffffff"]],
    ["#ff0000", ["#ff0000", "255,0,0", "rgb(255,230,230)", "rgb(140,0,0)", "#15191d"]],
    ["#ABCDEF", ["#ABCDEF", "171,205,239", "rgb(247,250,253)", "rgb(94,113,131)", "#15191d"]],
  ])("for %s", (color, values) => {
    expect(accentVariables(color)).toEqual([
      ["--accent", values[0]],
      ["--accent-rgb", values[1]],
      ["--accent-soft", values[2]],
      ["--accent-ink", values[3]],
      ["--accent-text", values[4]],
    ]);
  });

  it("measures luminance the sRGB way", () => {
    expect(relativeLuminance(255, 0, 0)).toBeCloseTo(0.2126, 10);
    expect(relativeLuminance(255, 255, 255)).toBeCloseTo(1, 10);
    // 10 / 255 lies below the linear threshold.
    expect(relativeLuminance(10, 10, 10)).toBeCloseTo(10 / 255 / 12.92, 10);
  });
});
