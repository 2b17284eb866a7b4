#pragma once

// The merchant authorisation token of the e-waybill account: one item of the secret store, never
// written to the database and never handed to the interface. Every reader reads it anew, first
// without any prompt and, when that read fails for any reason, once more with prompts allowed; the
// second outcome stands. A missing item and a blank value both read as no token. Failures throw
// CommandError with the secret store's sentence.

#include "platform/secret_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace parcelory::shipping {

inline constexpr std::string_view kMerchantTokenAccount = "cainiao_merchant_token";

// The stored token exactly as stored, or nothing.
std::optional<std::string> read_merchant_token(platform::SecretStore& secrets);

// Whether a token is stored; false also when reading it fails.
bool token_configured(platform::SecretStore& secrets);

// The shipping cache's merchant context of the stored token ("" without one); throws the read's
// failure.
std::string current_context(platform::SecretStore& secrets);

}  // namespace parcelory::shipping
