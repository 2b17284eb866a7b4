/*
 * Turns address text, or a batch of local results, into chat messages, has a model answer them and
 * unpacks the answer into JSON rows. Both entry points check the text first, build the two
 * messages and then split by mode: own-key requests are posted from here over HTTP, and all others
 * go through the gateway call. Unpacking hands back either the rows or a sentence saying why there
 * are none. Both paths end in one payload builder, so the caller gets the same fields in either
 * mode and for either outcome.
 */
#include "capture/ai_recognition.h"

#include "common/command_error.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace parcelory::ai {
namespace {

// The model's instructions. They are part of the behaviour: a changed word changes the answers.
constexpr std::string_view kRecognitionSystem =
    "只输出合法 JSON 数组。保留详细地址中的括号、门牌和楼栋，不得将地址片段当作商品。";
constexpr std::string_view kCalibrationSystem = "只输出合法 JSON 数组，不要 Markdown。";
// Each entry becomes one line of the user message, and the address text follows the last one, so
// the entry that introduces the text has to stay at the end. Adjacent literals without a comma
// between them join into a single entry.
constexpr std::array<std::string_view, 5> kRecognitionLines{{
    "你是中国快递地址结构化助手。只返回 JSON 数组，不要 Markdown。",
    "字段固定为 source_text, original_address, recipient_name, phone, province, city, district, detail_address, "
    "spec_name, quantity, remark, sender_name, sender_phone, sender_province, sender_city, sender_district, "
    "sender_detail_address, sender_address, confidence。",
    "严格规则：先按每个 11 位手机号拆分收件人，每个对象的 phone 必须逐字复制对应手机号；每行只能有一种规格；quantity "
    "只能表示该规格的箱/件/份/盒/包件数，只能是 1 到 1000 的整数，无法确认时返回 1。斤、kg、KG、粒、mm "
    "后面的数字是重量或规格，手机号、门牌号、金额、日期也都不是件数，绝不能放入 quantity。规格与数量不得拆分：禁止输出 "
    "spec_name=精品果、quantity=10 "
    "这种把重量当数量的组合。正例：原文“2箱精品果10斤”→spec_name=精品果10斤、quantity=2；原文“精品果10斤 "
    "两箱”→spec_name=精品果10斤、quantity=2；原文“2箱精品果10斤”只返回 1 行；原文“4箱”→quantity=4 且不要自行展开成 4 "
    "行。反例：原文只写“精品果10斤”“10斤精品果”或“特级果10斤”→spec_name 必须完整包含重量（精品果10斤 / 10斤精品果 / "
    "特级果10斤），quantity 一律为 1，绝对不能因为数字是 10 就返回 10。original_address "
    "只保留去掉姓名、手机号、商品和数量后的原始地址文字；不得把一个收件人的商品套到另一个收件人。省市区使用完整名称，无"
    "法判断时留空，不要编造。地址只分省、市、区县、详细地址；乡、镇、街道必须完整保留在 detail_address（寄件地址为 "
    "sender_detail_address），禁止另设乡镇字段、删除原文乡镇或凭空补全乡镇街道。例如南昌县昌东镇紫阳大道99号应为 "
    "district=南昌县、detail_address=昌东镇紫阳大道99号。即使地址不完整，也必须返回能识别出的 "
    "phone、recipient_name、spec_name 和原文地址。",
    "detail_address "
    "只能包含区县以下的真实投递地址（乡、镇、街道、道路、门牌、小区、楼栋、公司、学校等），必须严格满足：已经放入 "
    "province / city / district 的省、市、区县名称不得再次出现在 detail_address（例如 province=广东省、city=深圳市 "
    "时，detail_address 里不能再出现“广东省”“深圳市”）；spec_name 与 quantity（商品规格与件数）不得进入 "
    "detail_address；“地址”“详细地址”“收货地址”“所在地区”等字段标签不得进入 detail_address；乡、镇、街道必须完整保留在 "
    "detail_address。原文“广东省深圳市宝安区石岩街道深圳市禾朗川技术有限公司总部 精品果10斤”必须返回 "
    "province=广东省、city=深圳市、district=宝安区、detail_address=石岩街道禾朗川技术有限公司总部、spec_name="
    "精品果10斤。",
    "文本如下：",
}};
// The place is appended directly after the closing colon, without a line break. The prompt asks
// for an empty array when the model is unsure and names no phone field, which is why region-only
// unpacking accepts no rows and looks for "district" in a lone object.
constexpr std::string_view kRegionPrompt =
    "你是中国行政区划辅助助手。输入只有地点，不含收寄件人。根据完整道路、门牌及机构校区提出省市区县建议。不得覆盖已明确"
    "的上级地区；同名道路、不同校区或不确定时返回空数组。只返回至多一个对象的 JSON 数组，字段 "
    "province,city,"
    "district。不生成乡镇字段，不猜测乡镇街道；区县以下文字属于详细地址，不得删除。没有搜索工具，不得声称联网查询或编造"
    "来源。地点：";
// The payload is appended after the last entry. The wording refers to record_id, source_text,
// local, quantity_locked and quantity_mode by name, so a renamed payload field has to be renamed
// here as well.
constexpr std::array<std::string_view, 4> kCalibrationLines{{
    "你是快递地址校准助手。下面是本地规则识别结果，每条都有 record_id、source_text 和 local "
    "字段。请逐条对照原文，只返回 JSON 数组；每个对象必须包含 "
    "record_id、changed_fields、reason、confidence，并可包含需要修改的字段 "
    "recipient_name、phone、province、city、district、detail_address、spec_name、quantity、remark。",
    "quantity 锁定规则（最高优先级）：只要某条记录的 quantity_locked 为 true 或 quantity_mode 为 "
    "“one_box_per_row”，该记录已经按“一箱一行”展开过，local.quantity 就是这一行的箱数（通常为 "
    "1），具有最终解释权。即使 source_text 里写着“2箱”“两份”“3件”“4盒”等数量描述，也绝对不能修改 quantity，绝对不能把 "
    "quantity 放进 changed_fields；其它字段照常校准。地址只分省、市、区县、详细地址，乡镇街道属于 "
    "detail_address，必须保留原文，不生成独立乡镇字段，也不为补全行政区划猜测乡镇街道。没有问题的记录返回 "
    "changed_fields=[]，不要改写字段。只能使用原文明确出现的信息，不要编造；手机号必须是对应原文中的 11 "
    "位号码；quantity 只能表示箱/件/份/盒/包件数且只能是 1 到 1000 的整数，无法确认时不要修改；斤、kg、KG、粒 "
    "后面的数字是重量，属于 spec_name 而不是 quantity，例如原文只有“精品果10斤”时 quantity 必须为 1、spec_name "
    "为“精品果10斤”，禁止把重量数字当成件数；不要调换 record_id，不要新增记录。",
    "detail_address 只能包含区县以下的真实投递地址（乡、镇、街道、道路、门牌、小区、楼栋、公司、学校等）：已经放入 "
    "province / city / district 的省、市、区县名称不得再次出现在 detail_address（例如 city=雅安市 时，detail_address "
    "里不能再出现“雅安市”，但“雅安日报”这类机构名必须保留）；spec_name 与 quantity 不得进入 "
    "detail_address；“地址”“详细地址”“收货地址”“所在地区”等字段标签不得进入 detail_address；乡、镇、街道必须完整保留在 "
    "detail_address。",
    "待校准数据：",
}};
constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::string_view kBuiltinModel = "deepseek-flash";
constexpr std::string_view kOwnKeyMode = "byok";
constexpr std::string_view kBuiltinMode = "builtin";

// The value at a path of member names and indices, or nullptr.
const json::Json* at(const json::Json& value, std::initializer_list<std::variant<const char*, std::size_t>> path) {
  // The walk copies nothing: the result points into the caller's value and is valid only while
  // that value lives unchanged.
  const json::Json* here = &value;
  for (const auto& step : path) {
    // A name step needs an object and an index step needs an array. Any other shape ends the walk
    // with nullptr, so a null or oddly shaped answer can be probed without an exception.
    if (const auto* name = std::get_if<const char*>(&step)) {
      if (!here->is_object()) return nullptr;
      const auto found = here->find(*name);
      if (found == here->end()) return nullptr;
      here = &*found;
    } else {
      const auto index = std::get<std::size_t>(step);
      if (!here->is_array() || index >= here->size()) return nullptr;
      here = &(*here)[index];
    }
  }
  return here;
}

const json::Json* first_choice(const json::Json& response, const char* member) {
  return at(response, {"choices", std::size_t{0}, member});
}

const json::Json* first_content(const json::Json& response) {
  return at(response, {"choices", std::size_t{0}, "message", "content"});
}

// "length" is the finish reason of the chat completion format for an answer that ran into its
// token limit. A missing or null reason counts as not truncated.
bool is_truncated(const json::Json& response) {
  const auto* reason = first_choice(response, "finish_reason");
  return reason && *reason == "length";
}

// A member that is missing or not a string gives "", so the payload's model and id are strings
// whatever the provider sent.
std::string string_member(const json::Json& response, const char* key) {
  const auto* found = at(response, {key});
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

// The fallback stands in for a missing member only. A member that is present with the value null
// is returned as null, so "usage": null does not become an empty object.
json::Json member_or(const json::Json& response, const char* key, json::Json fallback) {
  const auto* found = at(response, {key});
  return found ? *found : fallback;
}

// The parsed content of the first choice, or nothing when it is not JSON.
std::optional<json::Json> parsed_content(const std::string& content) {
  try {
    // The fence is removed first because a model may wrap its JSON in one although the prompt
    // forbids Markdown.
    return json::parse(strip_code_fence(content));
  } catch (const json::DecodeError&) {
    // The decode error becomes an empty result so that each caller can choose its own sentence for
    // it.
    return std::nullopt;
  }
}

struct RowTexts {
  std::string truncated;
  std::string missing;
  std::string unparsable;
};

// The shared steps of own-key and built-in recognition rows.
Rows recognition_rows(const json::Json& response, bool region_only, const RowTexts& texts) {
  // Truncation is tested before the content is parsed. JSON that was cut off would otherwise be
  // reported as badly formatted, and the user would not learn that a smaller batch helps.
  if (is_truncated(response)) return texts.truncated;
  const auto* content = first_content(response);
  if (!content || !content->is_string()) return texts.missing;
  auto parsed = parsed_content(content->get<std::string>());
  if (!parsed) return texts.unparsable;
  json::Json rows;
  if (parsed->is_array()) {
    rows = std::move(*parsed);
  } else if (parsed->is_object()) {
    // The first of these names that holds an array wins, even an empty one: {"records": null,
    // "rows": [], "data": [{}]} gives the empty "rows", and "data" is not looked at.
    for (const char* key : {"records", "rows", "addresses", "data"}) {
      if (const auto found = parsed->find(key); found != parsed->end() && found->is_array()) {
        rows = *found;
        break;
      }
    }
    // Null here means that no wrapper array was found, which is different from finding an empty
    // one. The object may then be a single row itself: {"phone": "1", "city": "x"} becomes an
    // array of one. Only the presence of the telling member is tested, not its value.
    if (rows.is_null()) {
      if (!parsed->contains(region_only ? "district" : "phone")) return std::string("AI 返回的对象缺少地址记录数组。");
      rows = json::Json::array({std::move(*parsed)});
    }
  } else {
    return std::string("AI 返回的不是地址记录。");
  }
  // In a region-only request an empty array is a regular answer, the one the prompt asks for in
  // doubtful cases.
  if (rows.empty() && !region_only) return std::string("AI_EMPTY: AI 返回了空结果；原文已保留。");
  const bool all_objects = std::all_of(rows.begin(), rows.end(), [](const json::Json& row) { return row.is_object(); });
  // One element that is not an object rejects the whole answer; nothing is dropped silently. 1000
  // rows still pass and 1001 do not.
  if (rows.size() > kMaxRows || !all_objects) return std::string("AI 返回记录数量或结构异常，请分批识别。");
  return rows;
}

// Replaces the key in every string and member name of a relayed value.
json::Json redact_json(const json::Json& value, const std::optional<std::string>& key) {
  if (value.is_string()) return redact(value.get<std::string>(), key);
  if (value.is_array()) {
    json::Json out = json::Json::array();
    for (const auto& item : value) out.push_back(redact_json(item, key));
    return out;
  }
  if (value.is_object()) {
    json::Json out = json::Json::object();
    for (const auto& [name, item] : value.items()) out[redact(name, key)] = redact_json(item, key);
    return out;
  }
  // Numbers, booleans and null are relayed as they are.
  return value;
}

// The limit counts bytes, not characters. A common Chinese character takes three bytes in UTF-8,
// so 100,000 bytes hold about 33,000 of them. Both entry points call this first, so refused text
// costs neither a key read nor a request.
void check_text(std::string_view text, std::string_view empty, std::string_view too_long) {
  if (text::is_blank(text)) throw CommandError(std::string(empty));
  if (text.size() > kMaxTextBytes) throw CommandError(std::string(too_long));
}

// What differs between an own-key recognition and an own-key calibration.
struct OwnKeyExchange {
  // Thrown when no response arrived. The next text is thrown when a response came but its body
  // could not be read, and status_label goes to error_for_status for a status outside 200 to 299.
  // The first two end the command; the third ends up in the payload's error.
  std::string_view transport_failed;
  std::string_view unreadable;
  std::string_view status_label;
  std::function<Rows(const json::Json&)> extract;
};

json::Json own_key_request(const OwnKey& own, const Request& request, const Prompts& prompts,
                           const OwnKeyExchange& exchange) {
  // The key is fetched before anything is built, so an exception from read_key leaves before a
  // request is sent.
  const std::string key = own.read_key();
  // Sorted keys, compact: the text the interface keeps is the text that was sent.
  const json::Json body = {{"model", request.model.value_or("")},
                           {"temperature", 0},
                           {"messages", json::Json::array({{{"role", "system"}, {"content", prompts.system}},
                                                           {{"role", "user"}, {"content", prompts.user}}})}};
  const std::string body_text = body.dump();
  const std::string url = completion_url(request.base_url.value_or(""));
  auto http = client(own.settings, url);
  // The messages carry customers' names, phones and addresses: never repeated to another host.
  const auto result = http->send({.method = "POST",
                                  .url = url,
                                  .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}},
                                  .body = body_text,
                                  .body_origin_only = true});
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  if (!response) throw CommandError(std::string(exchange.transport_failed));
  if (response->body_error) throw CommandError(std::string(exchange.unreadable));
  json::Json answer;  // null when the body is not JSON
  // A body that is not JSON is not thrown as an error. With status 200 the answer stays null, the
  // extractor finds no content in it and returns its "no content" sentence, and the raw body still
  // reaches the payload as outputContent.
  try {
    answer = json::parse(response->body);
  } catch (const json::DecodeError&) {}
  const bool accepted = response->status >= 200 && response->status <= 299;
  // The status decides before the body does: rows are extracted only for 200 to 299. For a 404 the
  // error comes from the status, even if the body happens to hold usable rows.
  const Rows rows =
      accepted ? exchange.extract(answer) : Rows(error_for_status(response->status, exchange.status_label));
  auto payload = result_payload(rows, body_text, response->body, answer, string_member(answer, "model"),
                                string_member(answer, "id"), kOwnKeyMode);
  // Redaction runs last and over the finished payload, so it also covers text the provider echoed
  // back and any field added to the payload later.
  return redact_json(payload, key);
}

// The label has two uses: it names the operation for the gateway and is spliced into the error
// sentences. Without a chosen model this path falls back to the built-in one, while the own-key
// path sends an empty model name.
json::Json builtin_request(const ai_gateway::Gateway& gateway, const Request& request, const Prompts& prompts,
                           std::string_view label, bool region_only) {
  const auto answer = call_builtin(gateway, {.phone = request.phone,
                                             .model = request.model.value_or(std::string(kBuiltinModel)),
                                             .operation = std::string(label),
                                             .system = prompts.system,
                                             .user = prompts.user,
                                             .client_rtt_ms = request.client_rtt_ms});
  return builtin_result(extract_rows(answer.response, label, region_only), answer.response, answer.request_id,
                        answer.messages);
}

}  // namespace

Prompts parse_prompts(std::string_view text, bool region_only) {
  if (region_only) return {std::string(kRecognitionSystem), std::string(kRegionPrompt) + std::string(text)};
  std::string user;
  // The line break after every entry, the last included, puts the appended address text on a line
  // of its own.
  for (const auto line : kRecognitionLines) user.append(line).push_back('\n');
  user.append(text);
  return {std::string(kRecognitionSystem), std::move(user)};
}

Prompts calibration_prompts(std::string_view payload) {
  std::string user;
  for (const auto line : kCalibrationLines) user.append(line).push_back('\n');
  user.append(payload);
  return {std::string(kCalibrationSystem), std::move(user)};
}

std::string strip_code_fence(std::string_view answer) {
  const std::string trimmed = text::trim(answer);
  // This view points into the local string, which therefore has to outlive it; the returned
  // strings are copies.
  std::string_view rest = trimmed;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // The position is taken after the byte-order marks are removed, because it is an offset into
  // what remains. The whole opening line is dropped with its language tag: "```json\n[1]\n```"
  // becomes "[1]\n```" and finally "[1]". Text without an opening fence, or with no line break
  // after it, is returned without further changes.
  const auto line_feed = rest.find('\n');
  if (!rest.starts_with("```") || line_feed == std::string_view::npos) return std::string(rest);
  std::string inner = text::trim(rest.substr(line_feed + 1));
  while (inner.ends_with("```")) inner.resize(inner.size() - 3);
  return text::trim(inner);
}

Rows extract_byok_rows(const json::Json& response, bool region_only) {
  return recognition_rows(response, region_only,
                          {"AI 输出被截断，请减少本次地址条数后重试。", "AI 没有返回结构化内容",
                           "AI 返回格式不正确，未修改现有记录；请重试或使用本地识别。"});
}

// The label completes each sentence: with "识别" a cut-off answer reads "识别输出被截断，请减少本批条数后重试。".
Rows extract_rows(const json::Json& response, std::string_view label, bool region_only) {
  const std::string name(label);
  return recognition_rows(response, region_only,
                          {name + "输出被截断，请减少本批条数后重试。", "AI 没有返回" + name + "内容",
                           "AI " + name + "返回格式不正确，请重试"});
}

// Calibration unpacks more narrowly than recognition: it takes an array, or an object whose
// "records" is an array, and does not wrap a lone object. An empty array is a valid result here
// and not an error.
Rows extract_byok_calibration(const json::Json& response) {
  if (is_truncated(response)) return std::string("AI 校准输出被截断，请减少本批条数");
  const auto* content = first_content(response);
  if (!content || !content->is_string()) return std::string("AI 没有返回校准内容");
  const auto parsed = parsed_content(content->get<std::string>());
  if (!parsed) return std::string("AI 校准返回格式不正确，请重试");
  json::Json rows;
  if (parsed->is_array()) {
    rows = *parsed;
  } else if (const auto* records = at(*parsed, {"records"}); records && records->is_array()) {
    rows = *records;
  } else {
    return std::string("AI 校准返回的不是记录数组");
  }
  if (rows.size() > kMaxRows) return std::string("AI 校准记录过多，请分批处理");
  return rows;
}

std::string redact(std::string_view text, const std::optional<std::string>& key) {
  // The guard against an empty key is needed for the loop to end: an empty string is found at
  // every position, so the search would never advance.
  if (!key || key->empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (auto found = text.find(*key); found != std::string_view::npos; found = text.find(*key, from)) {
    out.append(text.substr(from, found - from)).append(kRedacted);
    // The search goes on behind the match and never rereads the replacement. For the key "abc" in
    // "x abc y" the match is at 2, the search resumes at 5, and the result is "x [REDACTED] y".
    from = found + key->size();
  }
  out.append(text.substr(from));
  return out;
}

// Exactly one of "rows" and "error" is filled and the other is null. The response may itself be
// null, as after an unreadable answer; usage is then an empty object, and billing and timings are
// null.
json::Json result_payload(const Rows& rows, std::string input, std::string output, const json::Json& response,
                          std::string model, std::string request_id, std::string_view mode) {
  const auto* error = std::get_if<std::string>(&rows);
  return {{"rows", error ? json::Json(nullptr) : std::get<json::Json>(rows)},
          {"error", error ? json::Json(*error) : json::Json(nullptr)},
          {"inputContent", std::move(input)},
          {"outputContent", std::move(output)},
          {"usage", member_or(response, "usage", json::Json::object())},
          {"mode", std::string(mode)},
          {"requestId", std::move(request_id)},
          {"model", std::move(model)},
          {"billing", member_or(response, "billing", nullptr)},
          {"timings", member_or(response, "timings", nullptr)}};
}

json::Json builtin_result(const Rows& rows, const json::Json& response, const std::string& request_id,
                          const json::Json& messages) {
  // The output kept for a built-in call is the model's text alone, whereas the own-key path keeps
  // the whole response body.
  const auto* content = first_content(response);
  // The id inside the response takes precedence; the one returned with the call is used only when
  // the response has no string there.
  const auto* gateway_id = at(response, {"request_id"});
  return result_payload(rows, messages.dump(), content && content->is_string() ? content->get<std::string>() : "",
                        response, string_member(response, "model"),
                        gateway_id && gateway_id->is_string() ? gateway_id->get<std::string>() : request_id,
                        kBuiltinMode);
}

json::Json parse_address(const OwnKey& own, const ai_gateway::Gateway& gateway, const Request& request,
                         std::string_view text, bool region_only) {
  check_text(text, "地址原文不能为空", "地址原文过长，请分批识别");
  const auto prompts = parse_prompts(text, region_only);
  // Only the exact own-key mode uses the user's key. Any other value takes the gateway path, and
  // read_key is not called.
  if (request.mode != kOwnKeyMode)
    return builtin_request(gateway, request, prompts, region_only ? "地区辅助" : "识别", region_only);
  // The extractor refers to the local region_only flag, which works because own_key_request calls
  // it before returning.
  return own_key_request(own, request, prompts,
                         {.transport_failed = "AI 请求失败，请检查网络和 API 地址",
                          .unreadable = "AI 返回内容读取失败",
                          .status_label = "AI 请求失败",
                          .extract = [&](const json::Json& answer) { return extract_byok_rows(answer, region_only); }});
}

json::Json calibrate_addresses(const OwnKey& own, const ai_gateway::Gateway& gateway, const Request& request,
                               std::string_view payload) {
  check_text(payload, "AI 校准内容不能为空", "本批校准内容过长，请减少每批条数");
  const auto prompts = calibration_prompts(payload);
  // Built-in calibration uses the recognition unpacking, so here an empty array is an error and a
  // lone object needs a "phone" member, unlike in own-key calibration.
  if (request.mode != kOwnKeyMode) return builtin_request(gateway, request, prompts, "校准", false);
  return own_key_request(own, request, prompts,
                         {.transport_failed = "AI 校准请求失败，请检查网络和 API 地址",
                          .unreadable = "AI 校准返回内容读取失败",
                          .status_label = "AI 校准失败",
                          .extract = [](const json::Json& answer) { return extract_byok_calibration(answer); }});
}

}  // namespace parcelory::ai
