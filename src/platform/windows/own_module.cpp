// The Windows provider's handle of the library's own module: the address the
// image was loaded at, which the linker names __ImageBase.
#include "platform/platform.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quendle::platform {

HMODULE libraryModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

}  // namespace quendle::platform
