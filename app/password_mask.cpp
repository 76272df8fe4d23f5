/*
 * Maps a password to one of two constant strings, which callers must not free.
 */
#include "app/password_mask.h"

const char* PasswordMask(const char* password) {
  return password == nullptr || password[0] == '\0' ? "" : "********";
}
