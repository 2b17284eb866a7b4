import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { CustomerPicker, customer_list_placement } from "./CustomerPicker";
import { fireEvent } from "@testing-library/react";
import type { PickerEntry } from "./customers";

afterEach(cleanup);

const CUSTOMERS: PickerEntry[] = [
  { id: "a", customerCode: "K01", customerAlias: "果园", name: "王芳", phone: "13800000001", enabled: true },
  { id: "b", customerCode: "K02", customerAlias: "", name: "李雷", phone: "13900000002", enabled: true },
  { id: "c", customerCode: "K03", customerAlias: "停用户", name: "赵六", phone: "13700000003", enabled: false },
];

function picker(valueId: string, log: string[]) {
  render(
    <CustomerPicker
      compact
      ariaLabel="本批次所属客户"
      customers={CUSTOMERS}
      valueId={valueId}
      onChoose={(entry) => log.push(entry.id)}
      onCancel={() => log.push("cancel")}
    />,
  );
  return screen.getByRole("combobox", { name: "本批次所属客户" }) as HTMLInputElement;
}

describe("the customer picker", () => {
  it("places its list under the field, at least as wide as its form, fitted to the space below", () => {
    const cases = [
      { field: { bottom: 100, left: 20, width: 180 }, height: 800, compact: true, want: [105, 20, 250, 260] },
      { field: { bottom: 100, left: 20, width: 180 }, height: 800, compact: false, want: [105, 20, 320, 260] },
      { field: { bottom: 100, left: 0, width: 400 }, height: 300, compact: true, want: [105, 0, 400, 190] },
      { field: { bottom: 700, left: 0, width: 200 }, height: 720, compact: true, want: [705, 0, 250, 120] },
    ];
    for (const c of cases) {
      const p = customer_list_placement(c.field, c.height, c.compact);
      expect([p.top, p.left, p.width, p.maxHeight]).toEqual(c.want);
    }
  });

  it("shows the chosen label, lists enabled entries, filters by code, name and phone and chooses", async () => {
    const user = userEvent.setup();
    const log: string[] = [];
    const field = picker("a", log);
    expect(field.value).toBe("K01 · 果园");
    await user.click(field);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["K01 · 果园", "K02 · 李雷"]);
    await user.keyboard("{Control>}a{/Control}1390");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["K02 · 李雷"]);
    await user.keyboard("{Enter}");
    expect(log).toEqual(["b"]);
    expect(screen.queryByRole("listbox")).toBeNull();

    await user.click(field);
    await user.keyboard("{Control>}a{/Control}赵六");
    expect(screen.getByText("没有匹配的寄件人")).toBeTruthy();
    await user.keyboard("{Enter}");
    await user.keyboard("{Escape}");
    expect(log).toEqual(["b", "cancel"]);
    expect(field.value).toBe("K01 · 果园");

    await user.click(screen.getByRole("button", { name: "展开寄件人列表" }));
    await user.click(screen.getByRole("option", { name: "K02 · 李雷" }));
    expect(log).toEqual(["b", "cancel", "b"]);
  });

  it("in the custom-sender form offers a typed name and commits it on Enter or on leaving", async () => {
    const user = userEvent.setup();
    const log: string[] = [];
    render(
      <CustomerPicker
        compact
        ariaLabel="选择寄件人"
        customers={CUSTOMERS}
        valueId=""
        onChoose={(entry) => log.push(`choose ${entry.id}`)}
        onCancel={() => log.push("cancel")}
        custom={{ label: "老王", onCommit: (text) => log.push(`custom ${text}`) }}
      />,
    );
    const field = screen.getByRole("combobox", { name: "选择寄件人" }) as HTMLInputElement;
    expect(field.value).toBe("老王");
    expect(field.placeholder).toBe("直接输入寄件人姓名，或搜索客户昵称 / 姓名 / 手机号");
    await user.click(field);
    expect(screen.getByText("直接输入姓名后回车即保存为自定义寄件人；点击列表项才会绑定已有寄件人档案。")).toBeTruthy();
    // The current label is no offer.
    expect(screen.queryByText(/作为自定义寄件人/)).toBeNull();
    await user.keyboard("{Control>}a{/Control} 王 ");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["使用“王”作为自定义寄件人", "K01 · 果园"]);
    // Enter keeps the typed name even with one entry matching; a click binds the entry.
    await user.keyboard("{Enter}");
    expect(log).toEqual(["custom 王"]);

    await user.click(field);
    await user.keyboard("{Control>}a{/Control}李");
    await user.click(screen.getByRole("option", { name: "K02 · 李雷" }));
    expect(log).toEqual(["custom 王", "choose b"]);

    await user.click(field);
    await user.keyboard("{Control>}a{/Control}张三");
    fireEvent.blur(field);
    expect(log).toEqual(["custom 王", "choose b", "custom 张三"]);

    // Leaving without typing, or with the label itself, cancels.
    await user.click(field);
    await user.click(document.body);
    await user.click(field);
    await user.keyboard("{Control>}a{/Control}老王");
    await user.click(document.body);
    expect(log).toEqual(["custom 王", "choose b", "custom 张三", "cancel", "cancel"]);
  });

  it("closes on a press outside and puts the chosen label back", async () => {
    const user = userEvent.setup();
    const field = picker("", []);
    expect(field.value).toBe("");
    await user.click(field);
    await user.keyboard("果");
    await user.click(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(field.value).toBe("");
  });
});
