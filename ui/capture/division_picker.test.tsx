import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { DivisionPicker, type DivisionPickerProps } from "./division_picker";
import { filter_picker_options, picker_list_placement, picker_options } from "./division_picker_model";
import type { CountyChoice } from "./region_edits";

describe("picker options", () => {
  it("offers every province in dataset order, 国外 last", () => {
    const provinces = picker_options("province");
    expect(provinces?.[0].name).toBe("北京市");
    expect(provinces?.at(-1)?.name).toBe("国外");
    expect(provinces).toHaveLength(35);
  });

  it("offers the children of the parent, or of the fallback parent at county level", () => {
    expect(picker_options("prefecture", "500000")?.map((d) => d.name)).toEqual(["重庆市", "重庆郊县"]);
    expect(picker_options("county", "", "410000")?.map((d) => d.name)).toEqual(["济源市"]);
    expect(picker_options("county", "441900")).toEqual([]);
    expect(picker_options("prefecture", "", "410000")).toBeNull();
    expect(picker_options("county")).toBeNull();
  });

  it("filters by name, short name, code and alias, ignoring case, unless the text is the current name", () => {
    const counties = picker_options("county", "110100") ?? [];
    const names = (query: string, current = "") => filter_picker_options(counties, query, current).map((d) => d.name);
    expect(names("朝阳")).toEqual(["朝阳区"]);
    expect(names("110108")).toEqual(["海淀区"]);
    expect(names("海淀区", "海淀区")).toHaveLength(counties.length);
    expect(names("火星")).toEqual([]);
    const hongKong = picker_options("prefecture", "810000") ?? [];
    expect(hongKong).toEqual([]);
  });

  it.each([
    ["below a narrow compact field", { top: 100, bottom: 130, left: 40, width: 120 }, 900, true, { top: 135, left: 40, width: 220, maxHeight: 300 }],
    ["below a wide field", { top: 100, bottom: 130, left: 40, width: 360 }, 900, false, { top: 135, left: 40, width: 360, maxHeight: 300 }],
    ["minimum width of the normal list", { top: 100, bottom: 130, left: 0, width: 100 }, 900, false, { width: 280 }],
    ["fitted to the space below", { top: 600, bottom: 630, left: 0, width: 300 }, 835, false, { maxHeight: 190 }],
    ["never below 130", { top: 100, bottom: 130, left: 0, width: 300 }, 250, false, { top: 135, maxHeight: 130 }],
    ["above when the room below is short", { top: 800, bottom: 830, left: 0, width: 300 }, 880, false, { bottom: 85, maxHeight: 300 }],
    ["above, fitted to the room there", { top: 200, bottom: 230, left: 0, width: 300 }, 300, false, { bottom: 105, maxHeight: 185 }],
  ])("places the list %s", (_label, field, viewport, compact, expected) => {
    const placement = picker_list_placement(field, viewport, compact);
    expect(placement).toMatchObject(expected);
    if ("bottom" in expected) expect(placement.top).toBeUndefined();
  });

  it.each([
    ["keeps a list that fits where the field starts", { left: 600, width: 120 }, 1000, 600],
    ["moves a list that would pass the right edge to end 10 px inside it", { left: 860, width: 100 }, 980, 690],
    ["never past the left edge in a window narrower than the list", { left: 20, width: 100 }, 200, 0],
  ])("%s", (_label, { left, width }, viewportWidth, wantLeft) => {
    const placement = picker_list_placement({ top: 100, bottom: 130, left, width }, 900, false, viewportWidth);
    expect(placement.left).toBe(wantLeft);
    expect(placement.width).toBe(280);
  });
});

function ControlledPicker(props: Partial<DivisionPickerProps> & { onChosen?: (c: CountyChoice) => void }) {
  const [current, setCurrent] = useState({ code: props.currentCode ?? "", name: props.currentName ?? "" });
  return (
    <>
      <DivisionPicker
        level="county"
        parentCode="110100"
        ariaLabel="区县"
        {...props}
        currentCode={current.code}
        currentName={current.name}
        onChoose={(choice) => {
          props.onChosen?.(choice);
          if (choice === null) setCurrent({ code: "", name: "" });
          else if (choice === "other") setCurrent({ code: "", name: "其他区" });
          else setCurrent({ code: choice.code, name: choice.name });
        }}
      />
      <button type="button">外面</button>
    </>
  );
}

const listStyle = () => {
  const { top, left, width } = screen.getByRole("listbox").style;
  return { top, left, width };
};

describe("DivisionPicker", () => {
  it("is disabled without a parent", () => {
    render(<ControlledPicker parentCode="" />);
    const field = screen.getByRole("combobox", { name: "区县" });
    expect((field as HTMLInputElement).disabled).toBe(true);
    expect(field.getAttribute("placeholder")).toBe("请先选择上级地区");
  });

  it("opens on focus with all options, filters while typing and reports the choice", async () => {
    const user = userEvent.setup();
    const chosen: CountyChoice[] = [];
    render(<ControlledPicker currentCode="110101" currentName="东城区" onChosen={(c) => chosen.push(c)} />);
    const field = screen.getByRole("combobox", { name: "区县" });
    expect(field.getAttribute("placeholder")).toBe("搜索正式名称 / 别名");

    await user.click(field);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(
      expect.arrayContaining(["清空当前选择", "东城区东城✓", "海淀区海淀"]),
    );
    expect(screen.getByRole("option", { name: /东城区/ }).getAttribute("aria-selected")).toBe("true");
    expect((field as HTMLInputElement).selectionStart).toBe(0);
    expect((field as HTMLInputElement).selectionEnd).toBe(3);

    await user.keyboard("海淀");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["清空当前选择", "海淀区海淀"]);
    await user.click(screen.getByRole("option", { name: /海淀区/ }));
    expect(chosen.map((c) => (c && c !== "other" ? c.code : c))).toEqual(["110108"]);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect((field as HTMLInputElement).value).toBe("海淀区");
  });

  it("clears the choice and shows no-match text", async () => {
    const user = userEvent.setup();
    const chosen: CountyChoice[] = [];
    render(<ControlledPicker currentCode="110101" currentName="东城区" onChosen={(c) => chosen.push(c)} />);
    const field = screen.getByRole("combobox", { name: "区县" });
    await user.click(field);
    await user.keyboard("火星");
    expect(screen.queryByText("没有匹配的数据库记录")).not.toBeNull();
    await user.click(screen.getByRole("option", { name: "清空当前选择" }));
    expect(chosen).toEqual([null]);
    expect((field as HTMLInputElement).value).toBe("");
    await user.click(field);
    expect(screen.queryByRole("option", { name: "清空当前选择" })).toBeNull();
  });

  it("offers 其他区 last under a prefecture without counties", async () => {
    const user = userEvent.setup();
    const chosen: CountyChoice[] = [];
    render(<ControlledPicker parentCode="441900" offerOtherDistrict onChosen={(c) => chosen.push(c)} />);
    await user.click(screen.getByRole("combobox", { name: "区县" }));
    expect(screen.queryByText("没有匹配的数据库记录")).not.toBeNull();
    const other = screen.getByRole("option", { name: /其他区/ });
    expect(other.textContent).toBe("其他区特殊选项，不写入行政区划数据库");
    await user.click(other);
    expect(chosen).toEqual(["other"]);
    expect((screen.getByRole("combobox", { name: "区县" }) as HTMLInputElement).value).toBe("其他区");
  });

  it("closes on Escape with focus kept and on a press outside, restoring the current name", async () => {
    const user = userEvent.setup();
    render(<ControlledPicker currentCode="110101" currentName="东城区" />);
    const field = screen.getByRole("combobox", { name: "区县" });
    await user.click(field);
    await user.keyboard("海");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(field);
    expect((field as HTMLInputElement).value).toBe("东城区");

    await user.keyboard("西");
    expect(screen.queryByRole("listbox")).not.toBeNull();
    await user.click(screen.getByRole("button", { name: "外面" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect((field as HTMLInputElement).value).toBe("东城区");
  });

  it("follows the field when the window scrolls or resizes", async () => {
    const user = userEvent.setup();
    render(<ControlledPicker compact />);
    const field = screen.getByRole("combobox", { name: "区县" });
    let bottom = 40;
    field.getBoundingClientRect = () => ({ top: bottom - 30, bottom, left: 12, width: 100, right: 112, height: 30, x: 12, y: bottom - 30, toJSON: () => ({}) });
    await user.click(field);
    expect(listStyle()).toMatchObject({ top: "45px", left: "12px", width: "220px" });
    bottom = 140;
    act(() => {
      fireEvent.scroll(window);
    });
    expect(listStyle().top).toBe("145px");
    bottom = 240;
    act(() => {
      fireEvent(window, new Event("resize"));
    });
    expect(listStyle().top).toBe("245px");
  });
});
