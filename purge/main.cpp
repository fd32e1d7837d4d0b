// vestra_k47: purges the table k417 in the current directory. Command-line arguments are accepted
// and ignored.
#include "platform/runtime/runtime.h"
#include "purge/purge_procedure.h"

int main(int /*argc*/, char** /*argv*/) {
  return vestra::Runtime::run(vestra::kMainRoutine, vestra::kModuleName, vestra::MAIN);
}
