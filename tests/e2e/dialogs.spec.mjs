// The page's built-in confirmation and alert go to the host's scripted native dialogs.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";

export const hostArgs = ["--message-answer", "Cancel", "--message-answer", "Ok"];

test("confirm is false on Cancel and true on Ok", async ({ openPage }) => {
  const page = await openPage();
  const answers = await page.evaluate(() => [window.confirm("删除这批订单？"), window.confirm("删除这批订单？")]);
  assert.deepEqual(answers, [false, true]);
});
