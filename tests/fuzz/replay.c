/* Runs a fuzz target's entry point once on every file named on the command line, or on every
 * file of a named folder: the seed corpora and saved crash inputs as an ordinary test, without
 * the fuzzing engine. */
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
__attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static int replay_file(const char *path) {
    FILE *file = fopen(path, "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0) {
        fprintf(stderr, "cannot read %s\n", path);
        if (file != NULL)
            fclose(file);
        return 1;
    }
    long length = ftell(file);
    rewind(file);
    size_t size = length > 0 ? (size_t)length : 0;
    /* Exactly the input's size, so a read past its end is reported. */
    uint8_t *input = malloc(size ? size : 1);
    int failed = input == NULL || fread(input, 1, size, file) != size;
    fclose(file);
    if (failed) {
        fprintf(stderr, "cannot read %s\n", path);
        free(input);
        return 1;
    }
    LLVMFuzzerTestOneInput(input, size);
    free(input);
    return 0;
}

static int replay_path(const char *path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        fprintf(stderr, "no such file or folder: %s\n", path);
        return 1;
    }
    if (!S_ISDIR(info.st_mode))
        return replay_file(path);

    DIR *dir = opendir(path);
    if (dir == NULL)
        return 1;
    int failures = 0;
    int files = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.')
            continue;
        size_t length = strlen(path) + strlen(entry->d_name) + 2;
        char *child = malloc(length);
        if (child == NULL) {
            ++failures;
            continue;
        }
        snprintf(child, length, "%s/%s", path, entry->d_name);
        failures += replay_file(child);
        ++files;
        free(child);
    }
    closedir(dir);
    if (files == 0) {
        fprintf(stderr, "no inputs in %s\n", path);
        return 1;
    }
    return failures;
}

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize != NULL)
        LLVMFuzzerInitialize(&argc, &argv);
    int failures = 0;
    for (int i = 1; i < argc; ++i)
        failures += replay_path(argv[i]);
    return failures == 0 ? 0 : 1;
}
