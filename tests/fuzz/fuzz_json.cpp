// Fuzz target: arbitrary build descriptions "flasher_args.json" to the import.
#include "fuzz_import.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    import_setup((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    import_input("flasher_args.json", data, size);
    return 0;
}
