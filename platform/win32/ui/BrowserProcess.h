#pragma once
// Settings of the whole process that the hosted control reads when it is created: the
// document mode it renders pages in, and the feature controls that harden it.
#include "platform/Win32Names.h"

#include <string>
#include <urlmon.h>
#include <vector>

namespace platform::ui {

// Where Internet Explorer reads a program's document mode (under HKEY_CURRENT_USER),
// and the mode: IE11, edge mode (a page's own X-UA-Compatible still wins).
constexpr wchar_t kBrowserEmulationKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
constexpr DWORD kIe11EdgeMode = 11001;

// The running program's file name ("varnoq-downloader.exe"): the value's name.
std::wstring OwnExecutableName();

// Writes kIe11EdgeMode for this program; false when the value could not be written.
bool SetModernDocumentMode();

// The feature controls turned on for the process.
const std::vector<INTERNETFEATURELIST>& HardeningFeatures();

// Turns every hardening feature on for the process; false when one could not be.
bool HardenBrowserFeatures();

// Both, once per process, before the first control is created.
void PrepareBrowserProcess();

} // namespace platform::ui
