// The single-instance mutex's security on Windows. A copy started as administrator (Admin
// Approval Mode) runs with the user's full token while a normal start of the same user has the
// filtered one, whose Administrators group only denies: the mutex grants its creator full
// access and the user's own SID SYNCHRONIZE, so that such a start can still wait on it.
#pragma once

#include <windows.h>

#include <string>

namespace vorna::integration {

// The descriptor as SDDL: protected DACL, full mutex access for creator, SYNCHRONIZE for user.
// No CREATOR OWNER entries: they only act through inheritance.
std::wstring guard_mutex_sddl(PSID creator, PSID user);

// The descriptor for this process's token: its owner (the Administrators group when
// elevated, else the user) as creator, and its user. Empty when the token cannot be read.
std::wstring guard_mutex_sddl_for_this_process();

// CreateMutexW(initially owned) with that descriptor; GetLastError() as CreateMutexW leaves
// it. Without a descriptor (the token could not be read), with the default security.
HANDLE create_guard_mutex(const std::wstring& name);

// The process token's integrity level is above medium: the copy runs elevated, and User
// Interface Privilege Isolation would keep messages of normal starts from its windows.
bool runs_above_medium_integrity();

}  // namespace vorna::integration
