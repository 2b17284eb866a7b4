import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../lib/fakeBridge";
import { NOT_IN_SHELL } from "../lib/bridge";
import {
  deletePrintTemplate,
  listPrintTemplates,
  pickTemplateImage,
  searchFormalOrders,
  templateAssetDataUrl,
  templateFromJson,
} from "./templateCommands";

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
});

describe("outside the desktop shell", () => {
  it("gives the stand-by values and refuses the others", async () => {
    expect(await listPrintTemplates()).toEqual([]);
    expect(await pickTemplateImage()).toBeNull();
    expect(await templateAssetDataUrl("/a.png")).toBe("");
    expect(await searchFormalOrders("张三")).toEqual([]);
    await expect(deletePrintTemplate("ctpl-1")).rejects.toThrow(NOT_IN_SHELL);
  });
});

describe("inside the shell", () => {
  it("lists the templates under templates, and none when the answer has none", async () => {
    bridge = installFakeBridge({ answers: { print_templates_list: { ok: { templates: [{ id: "ctpl-1", name: "甲", items: [{ id: "citem-1", type: "text", config: null }] }] } } } });
    const [template] = await listPrintTemplates();
    expect(template).toMatchObject({ id: "ctpl-1", name: "甲", paperWidthMm: 100, paperHeightMm: 180, enabled: true });
    expect(template.items[0]).toMatchObject({ id: "citem-1", type: "text", config: {}, width: 40 });
    bridge.answer("print_templates_list", { ok: {} });
    expect(await listPrintTemplates()).toEqual([]);
  });

  it("searches with the trimmed keyword and limit 30, and not at all for a blank one", async () => {
    bridge = installFakeBridge({ answers: { data_center_search_orders: { ok: [{ id: "r1" }] } } });
    expect(await searchFormalOrders("   ")).toEqual([]);
    expect(await searchFormalOrders("  张三 ")).toEqual([{ id: "r1" }]);
    expect(bridge.argsOf("data_center_search_orders")).toEqual([{ keyword: "张三", limit: 30 }]);
  });

  it("passes the picked picture's path, and null for a cancelled dialog", async () => {
    bridge = installFakeBridge({ answers: { print_template_pick_image: { ok: { path: "/d/print-template-assets/x.png", resourceId: "x.png" } } } });
    expect(await pickTemplateImage()).toEqual({ path: "/d/print-template-assets/x.png" });
    bridge.answer("print_template_pick_image", { ok: null });
    expect(await pickTemplateImage()).toBeNull();
  });
});

it("reads a stored template with defaults for what is missing", () => {
  expect(templateFromJson(null)).toEqual({
    id: "",
    name: "",
    templateType: "shipping_note",
    paperWidthMm: 100,
    paperHeightMm: 180,
    orientation: "portrait",
    isDefault: false,
    enabled: true,
    createdAtMs: undefined,
    updatedAtMs: undefined,
    items: [],
  });
});
