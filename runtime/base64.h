// Base64 encoding (RFC 4648, standard alphabet, "=" padding, no line breaks),
// used for the SMTP login. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string Base64Encode(const uint8_t* bytes, size_t count);
