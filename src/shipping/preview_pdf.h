#pragma once

// Preview PDFs that the cloud-print component renders and serves on this computer. The download
// accepts only what a local preview address can be (http or https on a loopback host, no user
// name or password), goes to it directly (no proxy, no redirect), and takes at most 32 MiB that
// begin like a PDF file, so it cannot be used to read anything else.

#include "shipping/cloud_print.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelory::shipping {

inline constexpr std::size_t kMaxPreviewPdfBytes = 33'554'432;
inline constexpr const char* kDefaultPdfName = "电子面单.pdf";

// The file's bytes, or throws the sentence that says why not.
std::string fetch_preview_pdf(const Settings& settings, std::string_view address);

// The name proposed in the save dialog: no characters that paths or other systems refuse, no dots
// or white space at the ends, ending in ".pdf".
std::string sanitize_pdf_name(std::string_view name);

// The bytes as a JSON array of numbers, written straight into text: a 32 MiB file would be a
// tree of 33 million values.
std::string byte_array_json(std::string_view bytes);

}  // namespace parcelory::shipping
