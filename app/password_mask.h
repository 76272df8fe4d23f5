// What log lines show in place of a password.
//
// A set password always shows as the same eight asterisks, so a log reveals
// neither the password nor its length; an empty one shows as empty, which
// tells a reader that no password is configured. Stateless, any thread.
#pragma once

// "" for an empty (or missing) password, "********" otherwise.
const char* PasswordMask(const char* password);
