// The division picker in Chromium on the real division dataset: the test page chains the
// province, prefecture and county pickers of one record through the region edits and shows the
// record's region fields and every choice the pickers hand back.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";

export const hostArgs = ["--ui-dir", await buildTestPage("division-picker")];

// The dataset takes seconds to load and index, so the tests share one page and start over on it.
let shared = null;

async function withPickerPage(ctx, body) {
  if (!shared) {
    const context = await ctx.browser.newContext({ viewport: { width: 1000, height: 800 } });
    const page = await context.newPage();
    // Parsing and indexing the dataset delays the page's load event by seconds on a busy machine.
    await page.goto(`${ctx.host.origin}/`, { waitUntil: "commit" });
    await page.getByRole("button", { name: "重新开始" }).waitFor({ timeout: 50_000 });
    shared = page;
  }
  await shared.getByRole("button", { name: "重新开始" }).click();
  await shared.getByRole("combobox", { name: "省份" }).waitFor();
  await body(shared);
}

const field = (page, name) => page.getByRole("combobox", { name });
const list = (page) => page.getByRole("listbox");
const optionNames = (page) => list(page).locator(".division-option-name").allInnerTexts();
const optionTexts = (page) => list(page).getByRole("option").allInnerTexts();
const option = (page, name) =>
  list(page).getByRole("option").filter({ has: page.locator(".division-option-name").getByText(name, { exact: true }) });

async function choose(page, picker, typed, name) {
  await field(page, picker).click();
  if (typed) await page.keyboard.type(typed);
  await option(page, name).click();
  assert.equal(await list(page).count(), 0, "the list closes after a choice");
  assert.equal(await field(page, picker).inputValue(), name);
}

const REGION_FIELDS = ["province", "province_code", "city", "city_code", "district", "district_code", "township", "region_status"];

async function region(page) {
  const values = await Promise.all(REGION_FIELDS.map((name) => page.locator(`dd[data-field="${name}"]`).textContent()));
  return Object.fromEntries(REGION_FIELDS.map((name, i) => [name, values[i]]));
}

// The bottom-right corner of the page holds nothing, and no list reaches it.
const pressOutside = (page) => page.mouse.click(980, 780);

const handedBack = (page) =>
  page.locator(".handed-back li").evaluateAll((items) => items.map((li) => [li.dataset.level, li.dataset.name, li.dataset.code]));

const disabledWithoutParent = async (page, name) =>
  (await field(page, name).isDisabled()) && (await field(page, name).getAttribute("placeholder")) === "请先选择上级地区";

test("chooses a province, prefecture and county by name, code and alias and hands back names and codes", (ctx) =>
  withPickerPage(ctx, async (page) => {
    assert.ok(await disabledWithoutParent(page, "城市"));
    assert.ok(await disabledWithoutParent(page, "区县"));
    assert.equal(await field(page, "省份").getAttribute("placeholder"), "搜索正式名称 / 别名");

    await field(page, "省份").click();
    const provinces = await optionNames(page);
    assert.equal(provinces.length, 35);
    assert.deepEqual([provinces[0], provinces.at(-1)], ["北京市", "国外"]);
    const box = await field(page, "省份").boundingBox();
    const placed = await list(page).boundingBox();
    assert.deepEqual([placed.x, placed.y, placed.width], [box.x, box.y + box.height + 5, 280]);
    await page.keyboard.type("浙江");
    assert.deepEqual(await optionTexts(page), ["浙江省\n浙江"]);
    await option(page, "浙江省").click();
    assert.equal(await field(page, "省份").inputValue(), "浙江省");

    await choose(page, "城市", "330100", "杭州市");
    await field(page, "区县").click();
    assert.equal((await list(page).boundingBox()).width, 220, "the compact list is at least 220 px wide");
    await page.keyboard.type("西湖");
    assert.deepEqual(await optionNames(page), ["西湖区", "其他区"]);
    await option(page, "西湖区").click();

    assert.deepEqual(await region(page), {
      province: "浙江省", province_code: "330000", city: "杭州市", city_code: "330100",
      district: "西湖区", district_code: "330106", township: "", region_status: "exact",
    });
    assert.deepEqual(await handedBack(page), [
      ["province", "浙江省", "330000"],
      ["prefecture", "杭州市", "330100"],
      ["county", "西湖区", "330106"],
    ]);

    // Focusing the field by a press selects its name, so typing replaces it. Escape and a press
    // outside close the list and keep the current name; nothing is handed back.
    await pressOutside(page);
    await field(page, "区县").click();
    assert.equal(await option(page, "西湖区").getAttribute("aria-selected"), "true");
    await page.keyboard.type("余杭");
    assert.deepEqual(await optionNames(page), ["余杭区", "其他区"]);
    await page.keyboard.press("Escape");
    assert.equal(await list(page).count(), 0);
    assert.equal(await field(page, "区县").inputValue(), "西湖区");
    assert.ok(await field(page, "区县").evaluate((input) => document.activeElement === input));
    await field(page, "城市").click();
    await pressOutside(page);
    assert.equal(await list(page).count(), 0);
    assert.equal((await handedBack(page)).length, 3);

    // Clearing the province clears the levels below and disables their pickers again.
    await field(page, "省份").click();
    assert.equal((await optionTexts(page))[0], "清空当前选择");
    await list(page).getByRole("option", { name: "清空当前选择" }).click();
    assert.equal(await field(page, "省份").inputValue(), "");
    assert.deepEqual(await region(page), {
      province: "", province_code: "", city: "", city_code: "", district: "", district_code: "", township: "", region_status: "unknown",
    });
    assert.ok(await disabledWithoutParent(page, "城市"));
    assert.ok(await disabledWithoutParent(page, "区县"));
    assert.deepEqual((await handedBack(page)).at(-1), ["province", "", ""]);
  }));

test("offers a municipality its one prefecture and 重庆市 its two", (ctx) =>
  withPickerPage(ctx, async (page) => {
    await choose(page, "省份", "北京", "北京市");
    await field(page, "城市").click();
    assert.deepEqual(await optionNames(page), ["北京市"]);
    await option(page, "北京市").click();
    await choose(page, "区县", "朝阳", "朝阳区");
    assert.deepEqual(await region(page), {
      province: "北京市", province_code: "110000", city: "北京市", city_code: "110100",
      district: "朝阳区", district_code: "110105", township: "", region_status: "exact",
    });

    await choose(page, "省份", "重庆", "重庆市");
    assert.deepEqual(await region(page), {
      province: "重庆市", province_code: "500000", city: "", city_code: "", district: "", district_code: "", township: "", region_status: "partial",
    });
    assert.equal(await field(page, "城市").inputValue(), "");
    await field(page, "城市").click();
    assert.deepEqual(await optionTexts(page), ["重庆市", "重庆郊县"], "neither carries an alias");
    await option(page, "重庆郊县").click();
    await field(page, "区县").click();
    const counties = await optionNames(page);
    assert.deepEqual([counties[0], counties.length], ["城口县", 13]);
    await option(page, "巫溪县").click();
    assert.deepEqual(await region(page), {
      province: "重庆市", province_code: "500000", city: "重庆郊县", city_code: "500200",
      district: "巫溪县", district_code: "500238", township: "", region_status: "exact",
    });
    assert.deepEqual((await handedBack(page)).slice(-3), [
      ["province", "重庆市", "500000"],
      ["prefecture", "重庆郊县", "500200"],
      ["county", "巫溪县", "500238"],
    ]);
  }));

test("offers a county-level city under its province without a prefecture", (ctx) =>
  withPickerPage(ctx, async (page) => {
    await choose(page, "省份", "湖北", "湖北省");
    await field(page, "城市").click();
    await page.keyboard.type("仙桃");
    assert.equal(await list(page).locator(".division-picker-empty").innerText(), "没有匹配的数据库记录");
    await page.keyboard.press("Escape");

    await field(page, "区县").click();
    assert.deepEqual(await optionNames(page), ["仙桃市", "潜江市", "天门市", "神农架林区", "其他区"]);
    await option(page, "仙桃市").click();
    assert.deepEqual(await region(page), {
      province: "湖北省", province_code: "420000", city: "", city_code: "",
      district: "仙桃市", district_code: "429004", township: "", region_status: "exact",
    });
    assert.deepEqual((await handedBack(page)).at(-1), ["county", "仙桃市", "429004"]);
  }));

test("gives a prefecture without counties 其他区, which can be cleared and chosen again", (ctx) =>
  withPickerPage(ctx, async (page) => {
    await choose(page, "省份", "广东", "广东省");
    await choose(page, "城市", "东莞", "东莞市");
    assert.deepEqual(await region(page), {
      province: "广东省", province_code: "440000", city: "东莞市", city_code: "441900",
      district: "其他区", district_code: "", township: "", region_status: "exact",
    });
    assert.equal(await field(page, "区县").inputValue(), "其他区");

    await field(page, "区县").click();
    assert.deepEqual(await optionTexts(page), ["清空当前选择", "其他区\n特殊选项，不写入行政区划数据库"]);
    assert.equal(await list(page).locator(".division-picker-empty").innerText(), "没有匹配的数据库记录");
    assert.equal(await option(page, "其他区").getAttribute("aria-selected"), "true");
    await list(page).getByRole("option", { name: "清空当前选择" }).click();
    assert.deepEqual(await region(page), {
      province: "广东省", province_code: "440000", city: "东莞市", city_code: "441900",
      district: "", district_code: "", township: "", region_status: "partial",
    });

    await choose(page, "区县", "", "其他区");
    assert.deepEqual(await region(page), {
      province: "广东省", province_code: "440000", city: "东莞市", city_code: "441900",
      district: "其他区", district_code: "", township: "", region_status: "exact",
    });
    assert.deepEqual((await handedBack(page)).slice(-3), [
      ["prefecture", "东莞市", "441900"],
      ["county", "", ""],
      ["county", "other", ""],
    ]);
  }));
