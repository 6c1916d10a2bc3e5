// Secrets that any text bound for a log may carry, masked: credentials written into URLs and the
// values of Authorization header lines.
#pragma once

#include <string>
#include <string_view>

// What replaces a secret.
inline constexpr std::string_view kSecretMask = "********";

// `text` with the user information of every URL ("scheme://user:pass@host" ->
// "scheme://********@host") and the rest of the line after every "Authorization:" or
// "Proxy-Authorization:" (any letter case, also quoted as in "\"Authorization\": ...") replaced by
// kSecretMask. Linear in the length of `text`; masking twice changes nothing more.
std::string MaskSecretsInText(std::string_view text);
