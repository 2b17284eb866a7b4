#pragma once

// Large answers written into one reserved text: tens or hundreds of megabytes of fresh memory,
// which touched in 4 KiB pages costs more than the statements that fill it on machines with slow
// page faults.

#include <string>

namespace parcelory::platform {

// Asks for huge pages under the text's reserved memory; call it after reserving and before
// writing. Only whole 2 MiB stretches inside the buffer are advised; the system may ignore the
// advice, which changes nothing but the time.
void advise_huge_pages(std::string& text);

}  // namespace parcelory::platform
