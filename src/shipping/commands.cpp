#include "shipping/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "common/command_error.h"
#include "platform/shell_services.h"
#include "shipping/print_templates.h"
#include "storage/db.h"

#include <filesystem>
#include <string>

namespace parcelory::shipping {
namespace {

// -- document templates --

// The folder that holds history.db and the template pictures.
std::filesystem::path app_data_root(const app::Application& app) { return app.database().path().parent_path(); }

app::CommandResult print_templates_list_command(app::CommandContext& call) {
  return app::JsonText(call.app.runtime().blocking("读取单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::list_text(db);
  }));
}

json::Json print_template_save_command(app::CommandContext& call) {
  const auto input = call.args.required<print_templates::PrintTemplateSaveInput>("input");
  return call.app.runtime().blocking("保存单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::save(db, input, call.app.ids(), call.app.clock());
  });
}

json::Json print_template_duplicate_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  const auto name = call.args.required<std::string>("name");
  return call.app.runtime().blocking("复制单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::duplicate(db, id, name, call.app.ids(), call.app.clock());
  });
}

json::Json print_template_delete_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  return call.app.runtime().blocking("删除单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::delete_template_and_assets(db, id, app_data_root(call.app));
  });
}

json::Json print_template_set_default_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  call.app.runtime().blocking("设置默认模板", [&] {
    auto db = call.app.database().connection();
    print_templates::set_default(db, id, call.app.clock());
  });
  return nullptr;
}

json::Json print_template_asset_data_url_command(app::CommandContext& call) {
  const auto path = call.args.required<std::string>("path");
  const auto root = app_data_root(call.app);
  return call.app.runtime().blocking("读取模板图片", [&] { return print_templates::asset_data_url(root, path); });
}

// The dialog waits for the user in this command's own task; only the copy goes to the pool.
json::Json print_template_pick_image_command(app::CommandContext& call) {
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  const auto picked =
      dialogs->open_files({"选择图片 / Logo", std::nullopt, {{"图片", {"png", "jpg", "jpeg", "webp"}}}});
  if (!picked || picked->empty()) return nullptr;
  const auto& path = picked->front();
  if (!path.is_absolute() || !path.has_filename()) throw CommandError("所选图片路径无效");
  const auto root = app_data_root(call.app);
  return call.app.runtime().blocking("导入模板图片",
                                     [&] { return print_templates::store_image_file(root, path, call.app.ids()); });
}

// -- end of document templates --

}  // namespace

void register_shipping_commands(app::CommandRegistry& registry) {
  // -- document templates --
  registry.add_async("print_templates_list", print_templates_list_command);
  registry.add_async("print_template_save", print_template_save_command);
  registry.add_async("print_template_duplicate", print_template_duplicate_command);
  registry.add_async("print_template_delete", print_template_delete_command);
  registry.add_async("print_template_set_default", print_template_set_default_command);
  registry.add_async("print_template_asset_data_url", print_template_asset_data_url_command);
  registry.add_async("print_template_pick_image", print_template_pick_image_command);
  // -- end of document templates --
}

}  // namespace parcelory::shipping
