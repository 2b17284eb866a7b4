#pragma once

// Putting export spreadsheets on disk. The interface builds the bytes; these functions check the
// names and write them. The bytes go to a temporary file in the target's folder, flushed, and only
// then take the name, so the name holds a whole file or none even when the program is killed
// midway; the temporary files such a kill leaves are removed at the next write to that folder.
// The direct write never touches an existing entry: the file is linked to a name that is free (a
// link, dangling or not, counts as taken) and moves on to the next numbered name when another
// writer got there first. A full disk fails as "磁盘空间不足，文件未保存", any other failure as
// "文件保存失败，请检查目录权限".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::history {

// The highest number a numbered variant "订单 (n).xlsx" gets.
inline constexpr int kMaxNumberedVariant = 9999;

// "xlsx" or "xls" for a format given in any ASCII case with blanks around it; nothing otherwise.
std::optional<std::string> export_format(std::string_view format);

// The last component of `name` read as a path; nothing for an empty name, one that ends in "..",
// and one holding a NUL (no system call could name it).
std::optional<std::string> export_file_name(std::string_view name);

// The extension of a file name, ASCII letters lower-cased: the text after the last dot; empty when
// there is none or the only dot starts the name.
std::string lower_extension(std::string_view file_name);

// The first path in `directory` at which no entry exists (links not followed): the name itself,
// then "stem (2).ext" up to "stem (9999).ext", so a gap is filled first. Nothing when every one
// of them is taken.
std::optional<std::filesystem::path> collision_free_target(const std::filesystem::path& directory,
                                                           std::string_view file_name);

// Writes `bytes` as a new file in `directory` under `file_name` or its first free numbered
// variant and gives back its path. Fails with the user's text, leaving nothing behind.
std::filesystem::path write_new_export_file(const std::filesystem::path& directory, std::string_view file_name,
                                            std::string_view bytes);

// Replaces (or creates) the file the user chose in the save dialog.
void replace_export_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace parcelory::history
