/*
 * Builds a configuration package in memory and later writes it to a chosen path. Preparation
 * strips the secret settings, checks the preferences, gathers team, SKUs and matching prices from
 * the database, and encodes the result; saving only writes the text already made. Since the
 * preferences are moved into the package near the end, whatever reads them has to run earlier.
 */
#include "team/config_export.h"

#include "common/command_error.h"
#include "platform/files.h"
#include "storage/sql.h"
#include "team/config_package.h"
#include "team/identity.h"
#include "warehouse/sku_store.h"

#include <unordered_set>

namespace parcelory::team_config {
namespace {

// Sizes are in bytes, not characters: at three UTF-8 bytes per Chinese character, a template name
// of 66 fits within 200 and one of 67 does not. The sets hold views into preferences, which must
// stay unchanged meanwhile.
void check_for_export(const Preferences& preferences) {
  const auto& profile = preferences.export_profile;
  if (preferences.senders.size() > 10'000 || preferences.rules.size() > 100 || profile.fields.size() > 100 ||
      profile.template_name.size() > 200)
    throw CommandError("配置数量或名称超出限制");
  std::unordered_set<std::string_view> senders;
  for (const auto& sender : preferences.senders) {
    // insert reports false for an id already present, so one expression covers both empty and
    // duplicate ids.
    bool ok = !sender.id.empty() && senders.insert(sender.id).second;
    for (const std::string* field :
         {&sender.id, &sender.customer_code, &sender.customer_alias, &sender.name, &sender.phone, &sender.province,
          &sender.city, &sender.district, &sender.township, &sender.detail_address, &sender.address})
      ok = ok && field->size() <= 4000;
    if (!ok) throw CommandError("客户 ID 重复、为空或字段过长");
  }
  std::unordered_set<std::string_view> rules;
  for (const auto& rule : preferences.rules)
    if (rule.id.empty() || !rules.insert(rule.id).second) throw CommandError("匹配规则 ID 重复或为空");
}

std::vector<warehouse::WarehouseSkuInput> all_skus(const storage::HistoryRepository& database) {
  std::vector<warehouse::WarehouseSkuInput> skus;
  for (const auto& sku : warehouse::list_skus(database)) {
    try {
      // Goes through JSON to turn a listed SKU into the package's input type; one SKU that does
      // not decode stops the export instead of being left out.
      skus.push_back(json::decode<warehouse::WarehouseSkuInput>(json::Json(sku)));
    } catch (const json::DecodeError&) {
      throw CommandError("仓库配置无效");
    }
  }
  return skus;
}

// Every price row, kept when its customer is one of those exported.
std::vector<Price> prices_of(storage::Connection& db, const std::vector<Sender>& senders) {
  std::unordered_set<std::string> exported;
  for (const auto& sender : senders) exported.insert(sender.id);
  storage::sql::Query select(db, "SELECT sender_id,sku_id,agent_price_cents,updated_at_ms FROM warehouse_sender_prices",
                             "无法读取客户价格");
  std::vector<Price> prices;
  while (select.step()) {
    const auto row = select.row("客户价格损坏");
    // Columns are read by position, so this order must follow the SELECT.
    Price price{row.text(0), row.text(1), row.integer(2), row.integer(3)};
    if (exported.contains(price.sender_id)) prices.push_back(std::move(price));
  }
  return prices;
}

}  // namespace

void remove_secret_settings(json::Json& ai_settings) {
  // Null or another non-object value is left alone; erasing an absent key below does nothing.
  if (!ai_settings.is_object()) return;
  for (const char* key : {"apiKey", "sessionKey", "accessToken", "token", "cookie", "secret", "privateKey", "key"})
    ai_settings.erase(key);
}

PreparedConfig prepare_config_export(const storage::HistoryRepository& database, const Clock& clock, IdSource& ids,
                                     Preferences preferences) {
  // Comes first so that the encoded package is made from the stripped settings.
  remove_secret_settings(preferences.ai_settings);
  check_for_export(preferences);
  auto db = database.connection();
  PreparedConfig prepared;
  auto& config = prepared.config;
  config.team = team_exchange::team(db);
  config.skus = all_skus(database);
  config.prices = prices_of(db, preferences.senders);
  config.format = "velto-config";
  config.format_version = 2;
  config.package_id = ids.new_id();
  config.created_at_ms = clock::since_epoch_ms(clock);
  config.preferences = std::move(preferences);
  prepared.text = write_package(config);
  // Measured on the encoded text, against the same limit that read_config_file applies.
  if (prepared.text.size() > kMaxConfigBytes) throw CommandError("配置包超过 32MB，请减少商品图片");
  return prepared;
}

std::string suggested_config_file_name(const PreparedConfig& prepared) {
  return "团队配置-" + prepared.config.package_id + "." + kConfigFileExtension;
}

std::string save_config_export(const PreparedConfig& prepared, const std::filesystem::path& path) {
  if (!path.is_absolute() || !path.has_filename()) throw CommandError("配置路径无效");
  // A true result means failure here, as with an error code.
  if (files::replace_file(path, prepared.text, {.mode = files::default_file_mode(), .sync = true}))
    throw CommandError("无法保存配置包");
  return storage::db::path_for_display(path);
}

}  // namespace parcelory::team_config
