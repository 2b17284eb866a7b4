import { EXPORT_FROM_ORDER_CENTER, handleWorkbenchKey, type WorkbenchKeyboardOptions } from "./useWorkbenchKeyboard";

afterEach(() => {
  document.body.innerHTML = "";
});

function press(init: KeyboardEventInit, options: Partial<WorkbenchKeyboardOptions> = {}, focus?: string) {
  if (focus) {
    document.body.innerHTML = focus;
    (document.body.firstElementChild as HTMLElement).focus();
  }
  const calls: string[] = [];
  const o: WorkbenchKeyboardOptions = {
    onParserPage: true,
    guardPending: false,
    undo: () => calls.push("undo"),
    redo: () => calls.push("redo"),
    parse: () => calls.push("parse"),
    setMessage: (message) => calls.push(message),
    ...options,
  };
  handleWorkbenchKey(new KeyboardEvent("keydown", { cancelable: true, ...init }), o);
  return calls;
}

describe("the workbench's keys", () => {
  const cases: Array<[string, KeyboardEventInit, Partial<WorkbenchKeyboardOptions>, string | undefined, string[]]> = [
    ["Ctrl+Z undoes", { key: "z", ctrlKey: true }, {}, undefined, ["undo"]],
    ["Cmd+Shift+Z redoes", { key: "Z", metaKey: true, shiftKey: true }, {}, undefined, ["redo"]],
    ["Ctrl+Z in a text field is the field's own", { key: "z", ctrlKey: true }, {}, "<input type='text'>", []],
    ["Ctrl+Z on a check box undoes", { key: "z", ctrlKey: true }, {}, "<input type='checkbox'>", ["undo"]],
    ["Ctrl+Alt+Z does nothing", { key: "z", ctrlKey: true, altKey: true }, {}, undefined, []],
    ["Ctrl+Z elsewhere does nothing", { key: "z", ctrlKey: true }, { onParserPage: false }, undefined, []],
    ["Ctrl+Enter parses", { key: "Enter", ctrlKey: true }, {}, undefined, ["parse"]],
    ["Ctrl+Enter in a text area is the box's own", { key: "Enter", ctrlKey: true }, {}, "<textarea></textarea>", []],
    ["Ctrl+Enter waits for the guard", { key: "Enter", ctrlKey: true }, { guardPending: true }, undefined, []],
    ["Ctrl+E on any page", { key: "e", ctrlKey: true }, { onParserPage: false }, undefined, [EXPORT_FROM_ORDER_CENTER]],
  ];
  it.each(cases)("%s", (_name, init, options, focus, expected) => {
    expect(press(init, options, focus)).toEqual(expected);
  });

  it("leaves undo to an open dialog other than the record detail", () => {
    document.body.innerHTML = "<div role='dialog' aria-label='开始新任务'></div>";
    expect(press({ key: "z", ctrlKey: true })).toEqual([]);
    document.body.innerHTML = "<div role='dialog' aria-label='地址详情与追溯'></div>";
    expect(press({ key: "z", ctrlKey: true })).toEqual(["undo"]);
  });
});
