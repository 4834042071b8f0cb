// Fuzz target: arbitrary zip archives to the import, which unpacks each into a temporary folder.
#include "fuzz_import.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    import_setup((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    import_input("build.zip", data, size);
    return 0;
}
