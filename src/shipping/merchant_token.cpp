/*
 * Reads the merchant token with a quiet attempt and a fallback, and derives the configured flag
 * and the cache context from that same read.
 */
#include "shipping/merchant_token.h"

#include "common/command_error.h"
#include "common/text.h"
#include "identity/secure_store.h"
#include "shipping/shipping_cache.h"

namespace parcelory::shipping {

std::optional<std::string> read_merchant_token(platform::SecretStore& secrets) {
  try {
    return identity::get_secret_quiet(secrets, kMerchantTokenAccount);
  } catch (const CommandError&) {
    // The quiet read's sentence speaks of API keys; the prompting read decides.
  }
  // Outside the try block, so this failure reaches the caller.
  return identity::get_secret(secrets, kMerchantTokenAccount);
}

bool token_configured(platform::SecretStore& secrets) {
  try {
    const auto token = read_merchant_token(secrets);
    // A stored value of only blanks gives false here.
    return token && !text::is_blank(*token);
  } catch (const CommandError&) {
    return false;
  }
}

std::string current_context(platform::SecretStore& secrets) {
  return shipping_cache::merchant_context_id(read_merchant_token(secrets));
}

}  // namespace parcelory::shipping
