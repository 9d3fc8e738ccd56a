// The "Log on as a service" right (SeServiceLogonRight) of the local security
// policy, which a user account needs before the manager starts a service as
// it: granted by install and grantLogonRight, and taken back by an install
// that fails after granting it.
#pragma once

#include "platform/platform.h"

namespace quendle {

// An account's SID as the lookup gives it, kept between a grant and the
// taking back.
struct AccountSid {
    BYTE bytes[SECURITY_MAX_SID_SIZE];
};

enum class LogonRight { Failed, Held, Granted };

// Whether `account` is a user, which needs the right: the built-in and
// virtual accounts (null is LocalSystem) have what they need, and an empty
// name names no user.
bool needsLogonRight(const char* account);
// Looks the user up (LookupAccountNameW), opens the policy with
// POLICY_LOOKUP_NAMES | POLICY_CREATE_ACCOUNT, reads the account's rights and
// adds the one when it is missing, then closes the policy: Held when the
// account had it, Granted when it has it now, Failed with the Windows code in
// the last error. `sid` gets the account's SID once it is looked up.
LogonRight grantLogonRightTo(const char* account, AccountSid& sid);
// Removes that one right from the account again, keeping the last error as it
// was: the install's rollback, so that it leaves nothing behind.
void takeBackLogonRight(AccountSid& sid);

}  // namespace quendle
