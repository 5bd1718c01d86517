#pragma once
// The programs' version, as the launcher's version resource gives it.
inline constexpr const char* kProgramVersion = "1.0.0.19";
