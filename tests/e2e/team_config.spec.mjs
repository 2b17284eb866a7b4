// Exporting the team configuration through the host's bridge: the save dialog answers with a
// path, and the file written there holds the team, the preferences without their secrets, the
// warehouse SKUs and the prices, keys in their written order.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

const savePath = join(
  tmpdir(),
  `parcelory-e2e-config-${process.pid}.velto-config`,
);
export const hostArgs = ["--save-path", savePath];

test("team_config_export writes the package where the dialog says", async (ctx) => {
  rmSync(savePath, { force: true });
  const page = await ctx.openPage({ waitUntil: "commit" });
  const sender = {
    id: "s1",
    customerAlias: "甲",
    name: "张三",
    phone: "13800000001",
    province: "浙江省",
    city: "杭州市",
    district: "西湖区",
    township: "",
    detailAddress: "文三路 1 号",
    address: "浙江省杭州市西湖区文三路 1 号",
    enabled: true,
    createdAt: 1,
    updatedAt: 2,
  };
  const preferences = {
    senders: [sender],
    rules: [],
    exportProfile: {
      presetId: "standard",
      templateName: "标准快递",
      fields: [],
    },
    aiSettings: { apiKey: "sk-secret", model: "deepseek" },
  };
  const answer = await page.evaluate(
    (args) =>
      window.__PARCELORY_BRIDGE__
        .invoke("team_config_export", args)
        .then((ok) => ({ ok })),
    { preferences },
  );
  assert.deepEqual(answer, { ok: savePath });
  const text = readFileSync(savePath, "utf8");
  assert.ok(
    text.startsWith('{\n  "format": "velto-config",\n  "formatVersion": 2,'),
  );
  assert.ok(text.endsWith("}"));
  const written = JSON.parse(text);
  assert.deepEqual(Object.keys(written), [
    "format",
    "formatVersion",
    "packageId",
    "createdAtMs",
    "team",
    "preferences",
    "skus",
    "prices",
  ]);
  assert.equal(written.team.teamName, "我的团队");
  assert.deepEqual(written.preferences.senders, [
    { ...sender, customerCode: "" },
  ]);
  assert.deepEqual(written.preferences.aiSettings, { model: "deepseek" });
  assert.deepEqual(written.skus, []);
  assert.deepEqual(written.prices, []);
  rmSync(savePath, { force: true });
});
