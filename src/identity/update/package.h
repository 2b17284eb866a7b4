#pragma once

// Installing an update package on Linux. The package is a gzip-compressed tar archive of the whole
// application folder. It is unpacked into a staging folder beside the application folder (so both
// are on one file system), and the two folders are then exchanged in one atomic rename: a reader
// sees either the old or the new folder, never a half-replaced one. The old folder is kept beside
// it until the new version has started and confirmed itself.
//
// Unpacking refuses absolute paths, "..", devices, pipes and other special files, and links that
// lead out of the folder; it never writes through a link.

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace parcelory::identity::update {

// The program file inside the application folder.
inline constexpr std::string_view kProgramFileName = "parcelory";

class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unpacks the package into `target`, an existing empty folder. Throws PackageError.
void extract_package(std::string_view package, const std::filesystem::path& target);

// Unpacks the package and swaps it in for `install_dir`; the old folder becomes
// previous_version_dir(install_dir). Throws PackageError; on failure the application folder is as
// it was.
void install_package(const std::filesystem::path& install_dir, std::string_view package);

// Where the version before the last installation is kept: a hidden sibling of the folder.
std::filesystem::path previous_version_dir(const std::filesystem::path& install_dir);

// Removes the kept previous version and staging folders that an interrupted run left behind.
// Errors are ignored.
void discard_previous_version(const std::filesystem::path& install_dir);

}  // namespace parcelory::identity::update
