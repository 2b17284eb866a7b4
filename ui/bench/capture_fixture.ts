// A paste of many chat orders in the shapes sellers receive, for the capture benchmarks.

const SURNAMES = ["张", "王", "李", "赵", "陈", "刘", "杨", "黄", "周", "吴", "徐", "孙", "马", "朱", "胡", "郭"];
const GIVEN = ["伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "涛", "明", "超"];
const PLACES = [
  "广东省深圳市南山区科技园科苑路", "浙江省杭州市西湖区文三路", "北京市海淀区中关村大街", "上海市浦东新区世纪大道",
  "江苏省南京市鼓楼区中山北路", "四川省成都市武侯区人民南路", "湖北省武汉市洪山区珞喻路", "广东东莞长安镇乌沙社区兴发路",
  "河南省济源市天坛路", "长春市朝阳区红旗街", "湖南长沙芙蓉区五一大道", "福建省厦门市思明区湖滨南路",
];
const ITEMS = ["5斤苹果 2箱", "10斤脐橙×3", "苹果 两件", "3箱 5斤沃柑", "10斤精品脐橙 80-85mm礼盒装 合计2箱", "一箱"];

/** The text of `count` orders, about 100 bytes each, in a few layouts. */
export function order_paste(count: number): string {
  const lines: string[] = [];
  for (let i = 0; i < count; i++) {
    const name = SURNAMES[i % SURNAMES.length] + GIVEN[(i * 7) % GIVEN.length];
    const phone = `1${3 + (i % 7)}${String(10000000 + ((i * 7919) % 90000000)).padStart(9, "0")}`;
    const address = `${PLACES[i % PLACES.length]}${(i % 300) + 1}号`;
    const item = ITEMS[i % ITEMS.length];
    if (i % 3 === 0) lines.push(`${name} ${phone} ${address} ${item}`);
    else if (i % 3 === 1) lines.push(`收件人：${name}\n电话：${phone.slice(0, 3)} ${phone.slice(3, 7)} ${phone.slice(7)}\n地址：${address}\n${item}`);
    else lines.push(`${address} ${name} ${phone}\n${item}`);
    lines.push("");
  }
  return lines.join("\n");
}
