import { describe, expect, it } from "vitest";
import { employeeNumber, newOperator, operatorIdOf } from "./teamIdentity";

const team = {
  teamId: "2b1f0c9e-5d7a-4c3b-9e8f-0a1b2c3d4e5f",
  teamName: "果园团队",
  operators: [
    { operatorId: "op-1", operatorName: "李娜", employeeNo: " A001 " },
    { operatorId: "op-2", operatorName: "王强", employeeNo: "E-77aa88bb" },
  ],
};
const randomId = () => "c0ffee12-3456-4789-8abc-def012345678";

describe("newOperator", () => {
  it.each([
    ["a blank name", "　 ", "", randomId, "请填写员工姓名。"],
    ["a typed number that exists, compared trimmed", "赵六", " A001", randomId, "员工号已存在，请选择现有员工。"],
    [
      "a drawn number that exists",
      "赵六",
      "",
      () => "77aa88bb-0000-4000-8000-000000000000",
      "员工号已存在，请选择现有员工。",
    ],
    [
      "a name that exists, without a typed number",
      " 李娜 ",
      "",
      randomId,
      "已有同名员工，请优先选择现有员工；确为另一人时，请展开员工号填写不同编号。",
    ],
    ["a name that exists, with a number that exists", "李娜", "A001", randomId, "员工号已存在，请选择现有员工。"],
  ])("refuses %s", (_case, name, number, drawn, refusal) => {
    expect(newOperator(team, name, number, drawn)).toEqual({ refusal });
  });

  it.each([
    ["a new name gets E- and the first 8 characters of a new id", "赵六", "", "赵六", "E-c0ffee12"],
    ["a typed number is trimmed", " 赵六 ", "  B-07 ", "赵六", "B-07"],
    ["a name that exists is another person once a number is typed", "李娜", "A002", "李娜", "A002"],
  ])("accepts %s", (_case, name, number, operatorName, employeeNo) => {
    expect(newOperator(team, name, number, randomId)).toEqual({
      operator: { operatorId: operatorIdOf(team.teamId, employeeNo), operatorName, employeeNo },
    });
  });

  it("gives the operator id as the compact JSON text of the team id and the employee number", () => {
    expect(operatorIdOf(team.teamId, "E-c0ffee12")).toBe('["2b1f0c9e-5d7a-4c3b-9e8f-0a1b2c3d4e5f","E-c0ffee12"]');
    expect(operatorIdOf('团队"一', "号 7")).toBe('["团队\\"一","号 7"]');
  });

  it("draws a number from a real random id when none is typed", () => {
    expect(employeeNumber("")).toMatch(/^E-[0-9a-f]{8}$/);
    expect(employeeNumber(" ")).not.toBe(employeeNumber(" "));
  });
});
