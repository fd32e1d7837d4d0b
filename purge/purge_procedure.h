#pragma once
// The purge procedure: the program's own logic, run once by the runtime.
namespace vestra {

class Runtime;

inline constexpr const char* kMainRoutine = "MAIN";
inline constexpr const char* kModuleName = "VESTRA_K47";

// Fixes the run settings, clears the screen, opens the table k417 under the alias es, marks as
// deleted every record whose C108 begins with "002" while showing a running count, packs the
// table and writes "Final ...".
void MAIN(Runtime& rt);

}  // namespace vestra
